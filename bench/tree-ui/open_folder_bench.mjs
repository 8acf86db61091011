// Opening a giant folder in the real app under WebDriver: a generated tree of 100,000 files (and
// one of 500,000) opened from the welcome page's recent folders, timed from the click to the first
// frame painted after the tree's rows are in the page, with the frames painted meanwhile (the
// longest gap says whether the window kept answering). The stages are timed apart on the same
// app: the core's answer (time to its first byte), its size and transfer, the parse in the page,
// and the folder watch's scan (inotify watches added, read from the app's /proc entry). Against
// `find` over the same tree in the same run. A folder of ten files is opened the same way first:
// what opening any folder costs the page (its workspace view's first start) apart from the tree.
// Run with `make bench-tree-ui`; BENCH_RUNS sets the number of runs (median reported);
// BENCH_BINARY runs another automation build (an older one, for a before/after figure);
// BENCH_FILES=100000 runs one size only.
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { access, readdir, readFile, readlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchApp, waitFor } from '../../e2e/lib/harness.mjs';
import { ownDisplay } from '../lib/display.mjs';
import { recordRow } from '../lib/rows.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const extensions = ['md', 'txt', 'json', 'png', 'rs', 'yaml', 'pdf', 'c', 'toml', 'svg'];
const sizes = [
  { files: 10, top: 1, each: 1 },
  { files: 100000, top: 100, each: 100 },
  { files: 500000, top: 100, each: 500 },
].filter(({ files }) => !process.env.BENCH_FILES || files === 10 || String(files) === process.env.BENCH_FILES);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`;

// The shape the core's own listing benchmark uses: top folders of folders of ten files each,
// kept between runs (a marker names a finished tree).
async function ensureTree({ files, top, each }) {
  const root = join(tmpdir(), `ovek-bench-open-${files}`);
  const done = join(root, '.generated');
  if (await access(done).then(() => true, () => false)) return root;
  console.log(`generating ${files.toLocaleString('en')} files in ${root}...`);
  for (let t = 0; t < top; t++) {
    for (let f = 0; f < each; f++) {
      const folder = join(root, `Section ${t}`, `part-${f}`);
      mkdirSync(folder, { recursive: true });
      for (let n = 0; n < 10; n++) writeFileSync(join(folder, `Note_${n}.${extensions[n]}`), 'x');
    }
  }
  writeFileSync(done, '');
  return root;
}

async function timeFind(root) {
  const started = performance.now();
  await promisify(execFile)('sh', ['-c', `find '${root}' > /dev/null`]);
  return performance.now() - started;
}

// Watches the app's inotify descriptors hold, summed over its descriptors.
async function inotifyWatches(pid) {
  let count = 0;
  for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
    const target = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => '');
    if (target !== 'anon_inode:inotify') continue;
    const info = await readFile(`/proc/${pid}/fdinfo/${fd}`, 'utf8').catch(() => '');
    count += info.split('\n').filter((line) => line.startsWith('inotify wd:')).length;
  }
  return count;
}

async function openInApp(root, folders) {
  const app = await launchApp({
    async prepare(dirs) {
      await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [root] } }));
      return process.env.BENCH_BINARY;
    },
  });
  try {
    const { browser } = app;
    const pid = Number(await readFile(join(app.dirs.root, 'app.pid'), 'utf8'));
    await browser.$('[data-testid="recent-folders"] button').waitForExist({ timeout: 20000 });
    await browser.setTimeout({ script: 600000 });

    // The watch's scan runs beside the page: its end is read from here while the page times the tree.
    const clickedAt = Date.now();
    let scanned = null;
    const scan = (async () => {
      await waitFor(async () => (await inotifyWatches(pid)) >= folders, { timeout: 300000, interval: 20, what: 'the folder watch to cover every folder' });
      scanned = Date.now() - clickedAt;
    })();
    const shown = await browser.executeAsync((done) => {
      const frames = [];
      let drawnAt = null;
      const started = performance.now();
      const frame = (time) => {
        frames.push(time);
        if (drawnAt === null && document.querySelector('[data-testid="tree-row"]')) drawnAt = time;
        // A second of frames after the tree is drawn, for what still runs after it.
        if (drawnAt === null || time - drawnAt < 1000) {
          requestAnimationFrame(frame);
          return;
        }
        const gaps = frames.slice(1).map((t, i) => t - frames[i]);
        done({ elapsed: drawnAt - started, longestGap: Math.max(0, ...gaps), rows: document.querySelectorAll('[data-testid="tree-row"]').length });
      };
      requestAnimationFrame(frame);
      document.querySelector('[data-testid="recent-folders"] button').click();
    });
    await scan;

    // The stages, one call each as the page makes it: first byte (the core's work and the queue),
    // the body's transfer, and the parse.
    const stages = await browser.executeAsync(async (path, done) => {
      const call = async (name, args) => {
        const started = performance.now();
        const response = await fetch(`ovek-app://localhost/__ipc/${name}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
        const headers = performance.now();
        const text = await response.text();
        const received = performance.now();
        JSON.parse(text);
        const parsed = performance.now();
        return { core: headers - started, transfer: received - headers, parse: parsed - received, bytes: new TextEncoder().encode(text).length };
      };
      done({
        open: await call('set_root_dir', { path, showHidden: false }),
        relist: await call('list_tree', { showHidden: false, expanded: [] }),
      });
    }, root);
    return { ...shown, scanned, stages };
  } finally {
    await app.close();
  }
}

const xvfb = await ownDisplay();
try {
  for (const size of sizes) {
    const root = await ensureTree(size);
    const folders = 1 + size.top + size.top * size.each;
    const inApp = [];
    const withFind = [];
    for (let i = 0; i < runs; i++) {
      inApp.push(await openInApp(root, folders));
      withFind.push(await timeFind(root));
    }
    const elapsed = median(inApp.map((o) => o.elapsed));
    const find = median(withFind);
    const stage = (which, key) => median(inApp.map((o) => o.stages[which][key]));
    const label = size.files.toLocaleString('en');
    console.log(`open a folder of ${label} files (${folders.toLocaleString('en')} folders), median of ${runs} runs`);
    console.log(`  click → tree drawn and painted: ${ms(elapsed)}; longest frame gap ${ms(median(inApp.map((o) => o.longestGap)))}; ${inApp[0].rows} rows in the page`);
    for (const which of ['open', 'relist']) {
      console.log(
        `  ${which === 'open' ? 'set_root_dir' : 'list_tree   '}: core ${ms(stage(which, 'core'))}, answer ${stage(which, 'bytes').toLocaleString('en')} bytes, transfer ${ms(stage(which, 'transfer'))}, parse ${ms(stage(which, 'parse'))}`,
      );
    }
    console.log(`  page (store, rows, first paint): ${ms(elapsed - stage('open', 'core') - stage('open', 'transfer') - stage('open', 'parse'))}`);
    console.log(`  folder watch's scan (every folder watched, from the click): ${ms(median(inApp.map((o) => o.scanned)))}`);
    console.log(`  find over the same tree: ${ms(find)}; ratio ${(elapsed / find).toFixed(2)}`);
    for (const [i, o] of inApp.entries()) console.log(`  run ${i + 1}: ${ms(o.elapsed)}, longest gap ${ms(o.longestGap)}, watch scan ${ms(o.scanned)}`);
    if (size.files === 100000) {
      recordRow({
        measure: 'open a folder of 100,000 files → tree shown',
        ours: ms(elapsed),
        peer: `find ${ms(find)}`,
        ratio: Number((elapsed / find).toFixed(2)),
        target: '≤ 1.5 s, window answering',
      });
    }
  }
} finally {
  xvfb?.kill();
}
