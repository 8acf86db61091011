import { readFile } from 'node:fs/promises';
import { processTree } from './memory.mjs';

// The CPU time a process tree has used, sampled at an interval: { t, ticks } with the epoch ms
// and the tree's user and system time so far in clock ticks. A process that ends keeps counting
// what it used until its last sample; one first seen counts all it used before.
export function sampleTreeCpu(root, intervalMs = 100) {
  const samples = [];
  const seen = new Map();
  let total = 0;
  let stopped = false;
  const sample = async () => {
    const t = Date.now();
    for (const pid of await processTree(root)) {
      const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => null);
      if (stat === null) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ticks = Number(fields[11]) + Number(fields[12]);
      total += ticks - (seen.get(pid) ?? 0);
      seen.set(pid, ticks);
    }
    samples.push({ t, ticks: total });
  };
  const running = (async () => {
    while (!stopped) {
      const started = Date.now();
      await sample();
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, intervalMs - (Date.now() - started))));
    }
  })();
  return {
    samples,
    async stop() {
      stopped = true;
      await running;
    },
  };
}
