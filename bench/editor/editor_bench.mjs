// Editor start-up and large-document figures, measured in the real app under WebDriver:
//   open   - from issuing the open of a 2 MiB Markdown file (a click in the file tree) until the
//            editor shows its text and the preview has rendered it, with the editor already loaded
//            (warm) and as the first document of the session (cold);
//   launch - from the start of the `ovek doc.md` process with a 1 MiB document until its text is
//            painted in the editor, and the memory of the app with all its WebKit helper processes
//            (RSS and PSS summed, from /proc) 5 seconds later; in split view, and in the editor
//            view alone to tell the editor's share from the preview's.
// Run with `make bench-editor`; BENCH_RUNS sets the number of runs (median reported).
import { readFile, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { markdownDocument } from '../../e2e/lib/documents.mjs';
import { launchApp } from '../../e2e/lib/harness.mjs';
import { ownDisplay } from '../lib/display.mjs';
import { patiently } from '../lib/patiently.mjs';
import { memoryOf } from '../lib/memory.mjs';
import { recordRow } from '../lib/rows.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
// One word: the editor draws spaces as no-break spaces.
const marker = 'Section';
const clockTicks = 100;

// Watches the page once per frame until the editor (and, when asked, the preview) shows the
// marker, and answers the wall-clock times of both, or null for one that did not appear in time.
// The page may be busy for longer than one driver request may last, so the watcher keeps its
// findings in the page and they are fetched until they are complete.
async function watchForText(browser, { preview, clickPath = null, timeout = 300000 }) {
  await browser.execute(
    (text, path) => {
      const seen = { editor: null, preview: null, clicked: null, immediately: false };
      window.__ovekBench = seen;
      const shows = (selector, root = document) => root?.querySelector(selector)?.textContent.includes(text) ?? false;
      let first = true;
      const check = () => {
        const now = Date.now();
        if (seen.editor === null && shows('[data-testid="code-editor"] .view-lines')) seen.editor = now;
        if (seen.preview === null && shows('.ovek-preview', document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot)) seen.preview = now;
        if (first && seen.editor !== null) seen.immediately = true;
        first = false;
        if (seen.editor === null || seen.preview === null) requestAnimationFrame(check);
      };
      if (path !== null) {
        seen.clicked = Date.now();
        document.querySelector(`[data-testid="tree-row"][data-path="${path}"]`).click();
      }
      requestAnimationFrame(check);
    },
    marker,
    clickPath,
  );
  const deadline = Date.now() + timeout;
  for (;;) {
    const seen = await browser.execute(() => window.__ovekBench).catch(() => null);
    if (seen && seen.editor !== null && (!preview || seen.preview !== null)) return seen;
    if (Date.now() > deadline) return seen ?? { editor: null, preview: null, clicked: null, immediately: false };
    await sleep(100);
  }
}

async function processStartEpochMs(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number((await readFile('/proc/uptime', 'utf8')).split(' ')[0]);
  const bootEpochMs = Date.now() - uptime * 1000;
  return bootEpochMs + (startTicks / clockTicks) * 1000;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (value === null ? 'n/a' : `${Math.round(value)} ms`);
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

async function launchWithDocument(viewMode) {
  const text = markdownDocument(1024 * 1024);
  const settings = JSON.stringify({ 'ovek-settings': { viewMode } });
  const app = await launchApp({ files: ['doc.md'], fileText: () => text, configFiles: { 'settings.json': settings } });
  try {
    const seen = await watchForText(app.browser, { preview: false });
    const pid = Number(await readFile(join(app.dirs.root, 'app.pid'), 'utf8'));
    const started = await processStartEpochMs(pid);
    const navigation = await patiently(() => app.browser.execute(() => performance.timeOrigin));
    await sleep(5000);
    const memory = await memoryOf(pid);
    return {
      fromProcessStart: seen.editor - started,
      fromNavigation: seen.editor - navigation,
      immediately: seen.immediately,
      rssKiB: memory.reduce((sum, p) => sum + p.rssKiB, 0),
      pssKiB: memory.reduce((sum, p) => sum + p.pssKiB, 0),
      processes: memory,
    };
  } finally {
    await app.close();
  }
}

async function openLargeDocument() {
  let ws;
  const app = await launchApp({
    async prepare(dirs) {
      ws = join(dirs.docs, 'ws');
      await mkdir(ws);
      await writeFile(join(ws, 'big-1.md'), markdownDocument(2 * 1024 * 1024));
      await writeFile(join(ws, 'big-2.md'), markdownDocument(2 * 1024 * 1024));
      await writeFile(join(ws, 'start.md'), '# start\n');
      await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
    },
  });
  try {
    await app.browser.$('[data-testid="recent-folders"] button').click();
    await app.browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 20000 });
    const cold = await watchForText(app.browser, { preview: true, clickPath: join(ws, 'big-1.md') });
    await patiently(() => app.browser.$(`[data-testid="tree-row"][data-path="${join(ws, 'start.md')}"]`).click());
    await patiently(() =>
      app.browser.waitUntil(
        () => app.browser.execute(() => document.querySelector('[data-testid="code-editor"] .view-lines')?.textContent.includes('start')),
        { timeout: 20000 },
      ),
    );
    await sleep(3000);
    const warm = await watchForText(app.browser, { preview: true, clickPath: join(ws, 'big-2.md') });
    const since = (seen, key) => (seen[key] === null ? null : seen[key] - seen.clicked);
    return {
      coldEditor: since(cold, 'editor'),
      coldPreview: since(cold, 'preview'),
      warmEditor: since(warm, 'editor'),
      warmPreview: since(warm, 'preview'),
    };
  } finally {
    await app.close();
  }
}

const xvfb = await ownDisplay();
try {
  const launches = [];
  const editorOnly = [];
  const opens = [];
  for (let i = 0; i < runs; i++) {
    launches.push(await launchWithDocument('split'));
    editorOnly.push(await launchWithDocument('editor'));
    opens.push(await openLargeDocument());
  }
  const pick = (list, key) => {
    const values = list.map((entry) => entry[key]);
    return values.includes(null) ? null : median(values);
  };
  console.log(`editor benchmarks, median of ${runs} runs`);
  console.log(`open 2 MiB Markdown, editor loaded:   editor ${ms(pick(opens, 'warmEditor'))}, preview ${ms(pick(opens, 'warmPreview'))}`);
  console.log(`open 2 MiB Markdown, first document:  editor ${ms(pick(opens, 'coldEditor'))}, preview ${ms(pick(opens, 'coldPreview'))}`);
  recordRow({
    measure: 'open a 2 MiB document: editor, preview shown (first document; editor loaded)',
    ours: `${ms(pick(opens, 'coldEditor'))}, ${ms(pick(opens, 'coldPreview'))}; ${ms(pick(opens, 'warmEditor'))}, ${ms(pick(opens, 'warmPreview'))}`,
    peer: '—',
    ratio: '—',
    target: '—',
  });
  for (const [label, list] of [['split view', launches], ['editor view', editorOnly]]) {
    console.log(`launch with 1 MiB doc.md (${label}), text painted: ${ms(pick(list, 'fromProcessStart'))} after the process started, ${ms(pick(list, 'fromNavigation'))} after the page load began`);
    if (list.some((l) => l.immediately)) console.log('  (in some runs the text was already painted when the page could first be asked: those figures are upper bounds)');
    console.log(`  memory 5 s later: RSS ${mib(pick(list, 'rssKiB'))}, PSS ${mib(pick(list, 'pssKiB'))}`);
    recordRow({
      measure: `launch with 1 MiB document, ${label} (automation build): text in the editor; memory 5 s later`,
      ours: `${ms(pick(list, 'fromProcessStart'))}; RSS ${mib(pick(list, 'rssKiB'))}, PSS ${mib(pick(list, 'pssKiB'))}`,
      peer: '—',
      ratio: '—',
      target: '—',
    });
    for (const p of list.at(-1).processes) console.log(`  ${String(p.pid).padStart(7)} ${p.comm.padEnd(22)} RSS ${mib(p.rssKiB).padStart(10)}  PSS ${mib(p.pssKiB).padStart(10)}`);
  }
} finally {
  xvfb?.kill();
}
