// The Markdown preview's rendering of a generated 1 MiB document, measured in the real app's web
// view, against cmark-gfm rendering the same text in the same run.
//   first  - the rendering shown after `ovek doc.md` starts (the blocks near the view), and until the
//            frame that first shows its beginning;
//   steady - the rendering after a one-character edit to a paragraph shown in the middle of the text, as the preview records it ("ovek-preview-render":
//            parse, highlight, sanitise and DOM update, without the wait for typing to pause), and
//            until the next frame after it (style, layout and paint of the new content);
//   splits - where the time goes: a second instance of the model and the renderer bundled into the
//            page, its steps timed, every block's HTML put into a hidden copy of the preview and laid out.
// Run with `make bench-preview` (needs the app built); BENCH_RUNS sets the number of edits (median
// and best reported). Starts its own X server when there is no display.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from '../../e2e/lib/harness.mjs';
import { ownDisplay } from '../lib/display.mjs';
import { recordRow } from '../lib/rows.mjs';
import { markdownDocument } from './markdown_document.mjs';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const fromUi = createRequire(join(ui, 'package.json'));
const runs = Number(process.env.BENCH_RUNS ?? 5);
const measureName = 'ovek-preview-render';
const pageTimeout = 180000;

/** The step-timing renderer of page_splits.mjs as one script for the page. */
async function pageScript() {
  const result = await fromUi('esbuild').build({
    entryPoints: [fileURLToPath(new URL('./page_splits.mjs', import.meta.url))],
    bundle: true,
    format: 'iife',
    globalName: 'ovekPreviewSplits',
    platform: 'browser',
    target: 'es2022',
    write: false,
    logLevel: 'warning',
    // The app's worker is never started here (the splits highlight in the page), and the generated
    // document has neither formulas nor diagrams: their libraries are left out.
    plugins: [
      {
        name: 'left-out',
        setup(build) {
          build.onResolve({ filter: /\?worker$|^(katex|mermaid)(\/|$)/ }, (args) => ({ path: args.path, namespace: 'left-out' }));
          build.onLoad({ filter: /.*/, namespace: 'left-out' }, () => ({ contents: 'export default class {}', loader: 'js' }));
        },
      },
    ],
  });
  return `${result.outputFiles[0].text}\nwindow.ovekPreviewSplits = ovekPreviewSplits;`;
}

function cmarkGfm(source) {
  const result = spawnSync('cmark-gfm', ['--to', 'html', '-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '-e', 'tasklist'], {
    input: source,
    maxBuffer: 64 * 1024 * 1024,
  });
  if (result.error || result.status !== 0) throw new Error(`cmark-gfm failed: ${result.error?.message ?? result.stderr}`);
  return result.stdout;
}

function bestOf(count, fn) {
  let best = Infinity;
  for (let run = 0; run < count; run++) {
    const start = performance.now();
    fn();
    best = Math.min(best, performance.now() - start);
  }
  return best;
}

const latestMeasure = (browser) =>
  browser.execute((name) => performance.getEntriesByName(name).map(({ startTime, duration }) => ({ startTime, duration })).at(-1) ?? null, measureName);

// The page may stay busy for longer than one driver request may last: work started in the page
// leaves its answer in window.__ovekPreviewBench, fetched until it is there.
async function pageResult(browser, what) {
  return waitFor(() => browser.execute(() => window.__ovekPreviewBench ?? null).catch(() => null), { timeout: pageTimeout, interval: 100, what });
}

// Adds one character at the end of the given line and answers the preview's recorded rendering and the time
// of the first frame after the preview's content changed.
async function editOnce(browser, line) {
  const before = await latestMeasure(browser);
  await browser.execute((line) => {
    window.__ovekPreviewBench = undefined;
    const content = document.querySelector('[data-testid="markdown-preview"]').shadowRoot.querySelector('.ovek-preview');
    const observer = new MutationObserver(() => {
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__ovekPreviewBench = { shownAt: performance.now() })));
    });
    observer.observe(content, { childList: true, subtree: true });
    const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
    const column = editor.getModel().getLineMaxColumn(line);
    const at = { startLineNumber: line, startColumn: column, endLineNumber: line, endColumn: column };
    editor.executeEdits('bench', [{ range: at, text: 'x' }]);
  }, line);
  const { shownAt } = await pageResult(browser, 'the edited preview to show');
  // A rendering may show the edited block in a step before it ends; its entry comes at the end.
  const measure = await waitFor(
    async () => {
      const latest = await latestMeasure(browser);
      return latest && latest.startTime !== before?.startTime ? latest : null;
    },
    { timeout: pageTimeout, what: 'the preview to record the rendering of the edit' },
  );
  return { render: measure.duration, shown: shownAt - measure.startTime };
}

// The first pass renders the document whole, the second after a one-character edit at its end.
async function pageSplits(browser, script, source) {
  await browser.execute(script);
  const results = [];
  for (const text of [source, `${source}x`]) {
    await browser.execute(
      (text, fresh) => {
        window.__ovekPreviewBench = undefined;
        const width = document.querySelector('[data-testid="markdown-preview"]').clientWidth;
        if (fresh) window.__ovekSplitRender = window.ovekPreviewSplits.makeRenderer(width);
        window.__ovekSplitRender(text, 'light').then((splits) => (window.__ovekPreviewBench = splits));
      },
      text,
      text === source,
    );
    results.push(await pageResult(browser, 'the timed rendering in the page'));
  }
  return results;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const source = markdownDocument(1024 * 1024);
const script = await pageScript();
const xvfb = await ownDisplay();
let first;
let firstContent;
let edits = [];
let splits;
try {
  const app = await launchApp({ files: ['doc.md'], fileText: () => source });
  try {
    const { browser } = app;
    // Notes the first frame in which the preview shows any of the document.
    await browser.execute(() => {
      const watch = () => {
        const content = document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot?.querySelector('.ovek-preview');
        if (content?.querySelector('[data-ovek-block]')) window.__ovekFirstContent = performance.now();
        else requestAnimationFrame(watch);
      };
      watch();
    });
    first = await waitFor(() => latestMeasure(browser).catch(() => null), { timeout: pageTimeout, interval: 50, what: 'the first preview rendering' });
    firstContent = (await browser.execute(() => window.__ovekFirstContent ?? null)) - first.startTime;
    // The preview renders only what is near its view: scrolled to its end, it shows the document's
    // last blocks (no spacer left below them) and holds few elements.
    const end = await browser.execute(async () => {
      const host = document.querySelector('[data-testid="markdown-preview"]');
      const content = host.shadowRoot.querySelector('.ovek-preview');
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      for (let i = 0; i < 3; i++) {
        host.scrollTop = host.scrollHeight;
        await frames();
      }
      const shown = {
        below: content.lastElementChild.style.height,
        headings: content.querySelectorAll('h2, h3').length,
        elements: content.getElementsByTagName('*').length,
      };
      host.scrollTop = 0;
      await frames();
      return shown;
    });
    if (end.below !== '0px' || end.headings === 0 || end.elements > 5000) {
      throw new Error(`the preview scrolled to its end does not show the end of the document alone: ${JSON.stringify(end)}`);
    }
    // The edits go near the middle line: the editor shows it, and the preview follows there.
    await browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      editor.revealLineInCenter(Math.ceil(editor.getModel().getLineCount() / 2));
    });
    await sleep(1000);
    // The edited line is a paragraph the preview shows (one the preview renders, as a reader's edit is).
    const line = await browser.execute(() => {
      const host = document.querySelector('[data-testid="markdown-preview"]');
      const view = host.getBoundingClientRect();
      const paragraph = [...host.shadowRoot.querySelectorAll('[data-ovek-block] > p')].find((p) => {
        const box = p.getBoundingClientRect();
        return box.top >= view.top && box.top < view.bottom;
      });
      if (!paragraph) throw new Error(`no paragraph in the preview's view: ${host.shadowRoot.querySelector('.ovek-preview').innerHTML.slice(0, 300)}`);
      const model = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.getModel();
      const [match] = model.findMatches(paragraph.textContent.slice(0, 40), false, false, true, null, false);
      return match.range.startLineNumber;
    });
    for (let i = 0; i < runs; i++) edits.push(await editOnce(browser, line));
    splits = await pageSplits(browser, script, source);
  } finally {
    await app.close();
  }
} finally {
  xvfb?.kill();
}
let cmarkOut = '';
const cmark = bestOf(runs, () => {
  cmarkOut = cmarkGfm(source);
});

const steady = median(edits.map((e) => e.render));
const steadyShown = median(edits.map((e) => e.shown));
console.log(`Markdown preview in the app's web view: ${(source.length / 1048576).toFixed(2)} MiB document, ${runs} one-character edits`);
console.log(`  first rendering (the blocks near the view)       ${ms(first.duration)}, its beginning shown after ${ms(firstContent)}`);
console.log(`  after an edit, recorded by the preview           median ${ms(steady)}, best ${ms(Math.min(...edits.map((e) => e.render)))}`);
console.log(`  after an edit, until the next frame              median ${ms(steadyShown)}, best ${ms(Math.min(...edits.map((e) => e.shown)))}`);
console.log(`  cmark-gfm, same text (no highlighting, no sanitiser, no DOM), best of ${runs}: ${ms(cmark)}, ${cmarkOut.length} HTML bytes`);
console.log(`  ratio ours / cmark-gfm: ${(steady / cmark).toFixed(1)} (recorded), ${(steadyShown / cmark).toFixed(1)} (until the next frame)`);
recordRow({
  measure: 'preview after a one-character edit, 1 MiB document, until the next frame',
  ours: ms(steadyShown),
  peer: `cmark-gfm ${ms(cmark)}`,
  ratio: `${(steadyShown / cmark).toFixed(1)}×`,
  target: '—',
});
console.log('where the time goes (a second renderer instance in the page: whole document, then after an edit):');
for (const key of ['parse', 'inline', 'highlight', 'html', 'render', 'sanitize', 'show', 'layout']) {
  console.log(`  ${key.padEnd(10)} ${ms(splits[0][key]).padStart(11)} ${ms(splits[1][key]).padStart(11)}`);
}
console.log(`  ${splits[1].blocks} blocks, ${splits[1].elements} elements`);
