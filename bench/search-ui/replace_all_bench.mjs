// Replace all from the search panel, in the real app under WebDriver: a 3-letter word with 4
// matches in each of 2,000 files (8,000 matches), replaced through the panel's own calls (one
// replace_in_files call for every file without a tab, its progress streamed on a channel, then a
// new search). Reports the time from the confirmation to the fresh results and the frames the page
// painted meanwhile (requestAnimationFrame callbacks, with the longest gap between two), against
// GNU sed rewriting the same files in one process.
// Run with `make bench-search-ui`; BENCH_RUNS sets the number of runs (median reported).
import { execFile } from 'node:child_process';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchApp, run, visibleWindows, waitFor } from '../../e2e/lib/harness.mjs';
import { recordRow } from '../lib/rows.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const fileCount = 2000;
const folders = 20;

const fileText = (n) => `# Note ${n}\n\nThe cat sat next to another cat.\n\nOne cat, then a last cat.\n`;
const filePaths = (ws) => Array.from({ length: fileCount }, (_, n) => join(ws, `d${String(n % folders).padStart(2, '0')}`, `f${String(n).padStart(4, '0')}.md`));

async function writeCorpus(ws) {
  for (let d = 0; d < folders; d++) await mkdir(join(ws, `d${String(d).padStart(2, '0')}`), { recursive: true });
  await Promise.all(filePaths(ws).map((path, n) => writeFile(path, fileText(n))));
}

async function checkReplaced(ws) {
  for (const [n, path] of filePaths(ws).entries()) {
    const text = await readFile(path, 'utf8');
    if (text !== fileText(n).replaceAll('cat', 'dog')) throw new Error(`${path} was not replaced as expected: ${JSON.stringify(text)}`);
  }
}

async function pressKeys(app, keys) {
  const [id] = await visibleWindows(app.env);
  await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
  await run('xdotool', ['key', '--clearmodifiers', keys], { env: app.env });
}

async function replaceAllInApp() {
  let ws;
  const app = await launchApp({
    windowManager: true,
    async prepare(dirs) {
      ws = join(dirs.docs, 'ws');
      await writeCorpus(ws);
      await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
    },
  });
  try {
    const { browser } = app;
    const counter = () => browser.execute(() => document.querySelector('[data-testid="search-counter"]')?.textContent.trim());
    await browser.$('[data-testid="recent-folders"] button').click();
    await browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 20000 });
    await pressKeys(app, 'shift+ctrl+f');
    await browser.$('[data-testid="search-query"]').waitForExist({ timeout: 20000 });
    await browser.$('[data-testid="search-query"]').setValue('cat');
    await browser.keys('Enter');
    await waitFor(async () => (await counter()) === `1/${fileCount * 4}`, { timeout: 60000, what: 'the search to list every match' });
    await browser.$('button[aria-label="Find and replace"]').click();
    await browser.$('[data-testid="search-replace"]').setValue('dog');
    await browser.$('[data-testid="search-replace-all"]').click();
    await browser.$('[data-testid="replace-all-confirm"]').waitForDisplayed({ timeout: 10000 });

    await browser.setTimeout({ script: 600000 });
    const outcome = await browser.executeAsync((done) => {
      const frames = [];
      let watching = true;
      const frame = (time) => {
        frames.push(time);
        if (watching) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const started = performance.now();
      document.querySelector('[data-testid="replace-all-confirm"]').click();
      // Done once the new search has answered: the counter reads 0/0 and the replace buttons are free again.
      const check = () => {
        const counterText = document.querySelector('[data-testid="search-counter"]')?.textContent.trim();
        const spinner = document.querySelector('[data-testid="search-spinner"]');
        const noResults = document.querySelector('[data-testid="search-no-results"]');
        if (counterText === '0/0' && !spinner && noResults) {
          const elapsed = performance.now() - started;
          watching = false;
          const gaps = frames.slice(1).map((t, i) => t - frames[i]);
          done({ elapsed, frames: frames.length, longestGap: Math.max(0, ...gaps) });
        } else {
          setTimeout(check, 20);
        }
      };
      setTimeout(check, 20);
    });
    await checkReplaced(ws);
    return outcome;
  } finally {
    await app.close();
  }
}

async function replaceAllWithSed() {
  const ws = join(tmpdir(), `ovek-bench-sed-${process.pid}`);
  await writeCorpus(ws);
  const started = performance.now();
  await promisify(execFile)('sed', ['-i', 's/\\bcat\\b/dog/g', ...filePaths(ws)], { maxBuffer: 1 << 20 });
  const elapsed = performance.now() - started;
  await checkReplaced(ws);
  await rm(ws, { recursive: true, force: true });
  return elapsed;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const inApp = [];
const withSed = [];
for (let i = 0; i < runs; i++) {
  inApp.push(await replaceAllInApp());
  withSed.push(await replaceAllWithSed());
}
const elapsed = median(inApp.map((o) => o.elapsed));
const frames = median(inApp.map((o) => o.frames));
const longestGap = median(inApp.map((o) => o.longestGap));
const sed = median(withSed);
console.log(`replace all: ${fileCount * 4} matches of "cat" in ${fileCount} files, median of ${runs} runs`);
console.log(`  search panel (one replace_in_files call, then a new search): ${Math.round(elapsed)} ms`);
console.log(`  frames painted meanwhile: ${frames} (${((frames * 1000) / elapsed).toFixed(1)} per second), longest gap ${Math.round(longestGap)} ms`);
console.log(`  GNU sed -i, one process for all files: ${Math.round(sed)} ms`);
for (const [i, o] of inApp.entries()) console.log(`  run ${i + 1}: ${Math.round(o.elapsed)} ms, ${o.frames} frames, longest gap ${Math.round(o.longestGap)} ms`);
recordRow({
  measure: `Replace All, ${(fileCount * 4).toLocaleString('en')} matches in ${fileCount.toLocaleString('en')} files, to fresh results`,
  ours: `${Math.round(elapsed)} ms, longest gap ${Math.round(longestGap)} ms`,
  peer: `sed -i ${Math.round(sed)} ms`,
  ratio: elapsed / sed,
  target: '≤ 1.0 s, no frame gap over 100 ms',
});
