import { readdir, readFile } from 'node:fs/promises';
import { processTree } from './memory.mjs';

// The CPU time a process tree has used, sampled at an interval: { t, cpuMs } with the epoch ms and
// the tree's CPU time so far in ms. Read per thread from the scheduler's nanosecond count, not
// from the 10 ms clock ticks of /proc/PID/stat: two ticks can stand for 11 ms of work or for 29.
// A thread that ends keeps counting what it used until its last sample; one first seen counts all
// it used before.
export function sampleTreeCpu(root, intervalMs = 100) {
  const samples = [];
  const seen = new Map();
  let totalNs = 0;
  let stopped = false;
  const sample = async () => {
    const t = Date.now();
    for (const pid of await processTree(root)) {
      const threads = await readdir(`/proc/${pid}/task`).catch(() => []);
      for (const tid of threads) {
        const schedstat = await readFile(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').catch(() => null);
        if (schedstat === null) continue;
        const ns = Number(schedstat.split(' ')[0]);
        totalNs += ns - (seen.get(tid) ?? 0);
        seen.set(tid, ns);
      }
    }
    samples.push({ t, cpuMs: totalNs / 1e6 });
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
