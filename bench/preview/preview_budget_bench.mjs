// What the Markdown preview costs the app with bench/preview's 1 MiB document, `ovek doc.md`:
//   memory     - RSS of the app's process tree (the app and its WebKit processes) in split view,
//                over the same document in the editor view alone: steady, 30 s after the editor
//                shows the text (the highlighting worker stops after 10 s with nothing to do, and
//                its memory goes back some seconds later); and once the page has settled (no long
//                task for 3 s, and at least 5 s after the text showed), while the code highlighter
//                may still run;
//   long tasks - page tasks of over 50 ms (seen as gaps in a 10 ms interval timer) that end
//                later than 2 s after the editor shows the text, over the 20 s after it;
//   jumps      - clicks on headings spread over the document in the sidebar's outline: whether
//                the frame after each click shows that heading rendered in the preview.
// Run with `make bench-preview` (needs the app built); BENCH_RUNS sets the number of launches per
// view (median reported). Starts its own X server when there is no display.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, waitFor } from '../../e2e/lib/harness.mjs';
import { ownDisplay } from '../lib/display.mjs';
import { patiently } from '../lib/patiently.mjs';
import { memoryOf } from '../lib/memory.mjs';
import { recordRow } from '../lib/rows.mjs';
import { markdownDocument } from './markdown_document.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const longTaskMs = 50;
const graceMs = 2000;
const watchedMs = 20000;
// Past the highlighting worker's stop after 10 s with nothing to do, and the release of its memory.
const steadyMs = 30000;
const jumps = 10;

// Installed as soon as the page can be reached: notes when the editor first paints text, and every
// gap of a 10 ms interval timer longer than a long task, with its start.
function installWatch(browser) {
  return browser.execute((longTask) => {
    const watch = { textShown: null, gaps: [] };
    window.__ovekBudget = watch;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      if (now - last > longTask + 10) watch.gaps.push({ start: last, duration: now - last });
      last = now;
    }, 10);
    const check = () => {
      if (document.querySelector('[data-testid="code-editor"] .view-lines')?.textContent) watch.textShown = performance.now();
      else requestAnimationFrame(check);
    };
    check();
  }, longTaskMs);
}

// The page can be too busy to answer a driver request in time while the document loads.
const ask = (browser, script) => patiently(() => browser.execute(script), { attempts: 20, pauseMs: 250 });
const readWatch = (browser) => ask(browser, () => window.__ovekBudget);

async function launch(viewMode, source) {
  const settings = JSON.stringify({ 'ovek-settings': { viewMode } });
  const app = await launchApp({ files: ['doc.md'], fileText: () => source, configFiles: { 'settings.json': settings } });
  try {
    await installWatch(app.browser);
    const { textShown } = await waitFor(async () => ((await readWatch(app.browser))?.textShown ? readWatch(app.browser) : null), {
      timeout: 120000,
      interval: 100,
      what: 'the editor to show the text',
    });
    // Settled: no long task for 3 s, not earlier than 5 s after the text showed.
    const settled = await waitFor(
      async () => {
        const watch = await readWatch(app.browser);
        const now = await ask(app.browser, () => performance.now());
        const lastGapEnd = Math.max(textShown, ...watch.gaps.map((gap) => gap.start + gap.duration));
        return now - textShown >= 5000 && now - lastGapEnd >= 3000 ? now : null;
      },
      { timeout: 120000, interval: 250, what: 'the page to settle' },
    );
    const pid = Number(await readFile(join(app.dirs.root, 'app.pid'), 'utf8'));
    const treeRss = async () => (await memoryOf(pid)).reduce((sum, p) => sum + p.rssKiB, 0);
    const settledRssKiB = await treeRss();
    const remaining = textShown + steadyMs - settled;
    if (remaining > 0) await sleep(remaining);
    const rssKiB = await treeRss();
    const { gaps } = await readWatch(app.browser);
    const late = gaps.filter((gap) => gap.start + gap.duration > textShown + graceMs && gap.start < textShown + watchedMs);
    const jumped = viewMode === 'split' ? await jumpAround(app.browser) : null;
    return { rssKiB, settledRssKiB, settledAfter: settled - textShown, late, jumped };
  } finally {
    await app.close();
  }
}

// Jumps to headings spread over the document and checks, in the first frame after each jump,
// that the preview holds the heading's element within its visible part.
async function jumpAround(browser) {
  return browser.executeAsync((count, done) => {
    const host = document.querySelector('[data-testid="markdown-preview"]');
    const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
    const lines = editor.getModel().getLinesContent();
    const headings = [];
    let order = 0;
    let fenced = false;
    lines.forEach((line, index) => {
      if (line.startsWith('```')) fenced = !fenced;
      if (fenced || !/^#{1,6} /.test(line)) return;
      const match = /^## (.*)$/.exec(line);
      if (match) headings.push({ line: index, text: match[1], index: order });
      order += 1;
    });
    const picks = Array.from({ length: count }, (_, i) => headings[Math.floor(((i + 0.5) * headings.length) / count)]);
    const results = [];
    const next = () => {
      const target = picks[results.length];
      if (!target) {
        done(results);
        return;
      }
      // The outline puts only the rows near its view in the page: it is scrolled to the target's row first.
      const outline = document.querySelector('[data-testid="outline"]');
      if (outline) outline.scrollTop = target.index * 24 - outline.clientHeight / 2;
      setTimeout(() => requestAnimationFrame(() => jump(target)), 100);
    };
    const jump = (target) => {
      const item = [...document.querySelectorAll('[data-testid="outline"] [data-testid="outline-row"]')].find((row) => row.title === target.text);
      if (!item) {
        results.push(null);
        setTimeout(next);
        return;
      }
      item.click();
      requestAnimationFrame(() => {
        const box = host.getBoundingClientRect();
        const shown = [...host.shadowRoot.querySelectorAll('h2')].some((h) => {
          const r = h.getBoundingClientRect();
          return h.textContent === target.text && r.bottom > box.top && r.top < box.bottom;
        });
        results.push(shown);
        setTimeout(next, 200);
      });
    };
    next();
  }, jumps);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

const source = markdownDocument(1024 * 1024);
const xvfb = await ownDisplay();
try {
  const split = [];
  const editorOnly = [];
  for (let i = 0; i < runs; i++) {
    split.push(await launch('split', source));
    editorOnly.push(await launch('editor', source));
  }
  console.log(`Markdown preview budgets: ${(source.length / 1048576).toFixed(2)} MiB document, ${runs} launches per view`);
  for (const [label, key, budget] of [['steady, 30 s after the text showed', 'rssKiB', ' (budget 60 MiB)'], ['once settled', 'settledRssKiB', '']]) {
    const splitRss = median(split.map((r) => r[key]));
    const editorRss = median(editorOnly.map((r) => r[key]));
    console.log(`  memory ${label} (RSS of the process tree, median): split view ${mib(splitRss)}, editor view ${mib(editorRss)}, the preview adds ${mib(splitRss - editorRss)}${budget}`);
    recordRow({
      measure: `preview's memory, 1 MiB document, ${label} (automation build)`,
      ours: `${splitRss >= editorRss ? '+' : '−'}${mib(Math.abs(splitRss - editorRss))} (split view ${mib(splitRss)})`,
      peer: `editor view alone ${mib(editorRss)}`,
      ratio: `${(splitRss / editorRss).toFixed(2)}×`,
      target: budget === '' ? '—' : '≤ 60 MiB more',
    });
  }
  console.log(`  split view settled ${Math.round(median(split.map((r) => r.settledAfter)))} ms after the text showed (median)`);
  for (const [label, list] of [['split view', split], ['editor view', editorOnly]]) {
    const late = list.map((r) => r.late);
    const longest = Math.max(0, ...late.flat().map((gap) => gap.duration));
    console.log(`  ${label}: long tasks later than 2 s after the text showed, per launch: ${late.map((l) => l.length).join(', ')}; longest ${Math.round(longest)} ms (budget: none)`);
    recordRow({
      measure: `long tasks 2–20 s after the text showed, 1 MiB document, ${label}`,
      ours: `${late.map((l) => l.length).join(', ')} per launch, longest ${Math.round(longest)} ms`,
      peer: '—',
      ratio: '—',
      target: 'none',
    });
  }
  const jumped = split.flatMap((r) => r.jumped ?? []);
  if (jumped.includes(null)) console.log('  jumps to a heading: no outline to jump from');
  else console.log(`  jumps to a heading rendered in the next frame: ${jumped.filter(Boolean).length} of ${jumped.length}`);
} finally {
  xvfb?.kill();
}
