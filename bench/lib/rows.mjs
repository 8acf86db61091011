import { appendFileSync } from 'node:fs';

// One row of the summary `make bench` prints at its end: our figure beside the peer's from the same
// run and the budget it is held to. Rows go to the file named by OVEK_BENCH_ROWS, one JSON object
// a line; a benchmark run on its own (no such file) only prints its own report.
export function recordRow({ measure, ours, peer, ratio, target }) {
  const file = process.env.OVEK_BENCH_ROWS;
  if (!file) return;
  appendFileSync(file, `${JSON.stringify({ measure, ours, peer, ratio, target })}\n`);
}
