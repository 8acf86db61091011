// Start-up, memory and idle figures of the installed release build, each beside reference programs
// run on the same document in the same run: a native text view (zenity --text-info, a GTK text
// view) and a bare web view (bare_web_view: one WebKit view showing the text in a <pre>, with the
// app's GL choices: the floor of the app's platform). Every launch gets an X server of its own (no window manager), a fresh
// home and XDG folders and its own session bus, with the document on the command line.
//   text on screen - from exec to the first screen frame showing the document's first heading:
//                    the screen is grabbed after each damage the X server reports, at most every
//                    10 ms (screen_frames), and the frames are read with OCR afterwards, by
//                    bisection (the heading stays once shown);
//   memory         - RSS and PSS of the process tree 5 s after the screen settled (no change
//                    bigger than a caret for 2 s, with the text shown); also the app at its
//                    welcome page, with no document, beside the bare web view showing one line;
//   busy           - from the text on screen until the tree's CPU stays under 2 % of one core over
//                    every 1 s from then on (sampled every 100 ms from each thread's scheduler
//                    time, watched until the end of idle);
//   idle           - the tree's CPU over 30 s from the memory reading on.
// Run with `make bench-startup`; BENCH_RUNS sets the number of runs (medians reported).
import { spawn } from 'node:child_process';
import { closeSync, openSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { startSessionBus, userEnvironment } from '../../e2e/lib/user-session.mjs';
import { markdownDocument } from '../preview/markdown_document.mjs';
import { sampleTreeCpu } from '../lib/cpu.mjs';
import { startXvfb } from '../lib/display.mjs';
import { memoryOf, processTree } from '../lib/memory.mjs';
import { recordRow } from '../lib/rows.mjs';
import { busyUntil, cpuPercent, firstShowing, lastScreenChange, median } from './analysis.mjs';
import { frameShows, watchScreen } from './screen.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const app = process.env.OVEK_BENCH_APP ?? fileURLToPath(new URL('../../build-release/bench-prefix/bin/ovek', import.meta.url));
const tools = process.env.OVEK_BENCH_TOOLS ?? fileURLToPath(new URL('../../build-release/', import.meta.url));
const screen = '1280x800x24';
// The document's first line is "# Field notes"; no word of its body or of any interface is "Field".
const word = 'Field';
const quietMs = 2000;
const memoryAfterMs = 5000;
const idleMs = 30000;
const launchTimeoutMs = 180000;
const largeBytes = 1024 * 1024;
const smallBytes = 10 * 1024;

const programs = {
  ours: (doc) => [app, doc ? [doc] : []],
  native: (doc) => ['zenity', ['--text-info', `--filename=${doc}`]],
  bare: (doc) => [join(tools, 'bare_web_view'), doc ? [doc] : []],
};
const labels = { ours: 'Ovek', native: 'native text view', bare: 'bare web view' };

// A user of its own: home, XDG folders and a session bus that starts no services.
async function freshUser(display) {
  const root = await realpath(await mkdtemp(join(tmpdir(), 'ovek-bench-startup-')));
  const dirs = { root, home: join(root, 'home'), config: join(root, 'config'), data: join(root, 'data'), cache: join(root, 'cache'), docs: join(root, 'docs'), frames: join(root, 'frames') };
  for (const name of ['home', 'config', 'data', 'cache', 'docs', 'frames']) await mkdir(dirs[name]);
  const runtime = join(root, 'runtime');
  await mkdir(runtime, { mode: 0o700 });
  const { bus, address } = await startSessionBus(runtime);
  const env = userEnvironment(dirs, { display, runtime, address });
  return { dirs, env, bus };
}

async function ended(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) return true;
  return Promise.race([new Promise((resolve) => child.once('exit', () => resolve(true))), sleep(timeoutMs).then(() => false)]);
}

// Ends a launched program and every process it started, each by its id.
async function endTree(child) {
  const pids = await processTree(child.pid);
  child.kill('SIGTERM');
  if (!(await ended(child, 3000))) child.kill('SIGKILL');
  for (const pid of pids.slice(1)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch (error) {
      if (error.code !== 'ESRCH') throw error;
    }
  }
}

async function launch(program, documentBytes, { idle }) {
  const { display, xvfb } = await startXvfb({ screen });
  const user = await freshUser(display);
  const { dirs } = user;
  const logPath = join(dirs.root, 'program.log');
  let child = null;
  let sampler = null;
  let watcher = null;
  try {
    if (documentBytes > 0) await writeFile(join(dirs.docs, 'doc.md'), markdownDocument(documentBytes));
    watcher = await watchScreen(join(tools, 'screen_frames'), display, dirs.frames);
    const [command, args] = programs[program](documentBytes > 0 ? 'doc.md' : null);
    const log = openSync(logPath, 'w');
    const started = Date.now();
    child = spawn(command, args, { env: user.env, cwd: dirs.docs, stdio: ['ignore', log, log] });
    closeSync(log);
    let failure = null;
    child.once('error', (error) => (failure = error));
    sampler = sampleTreeCpu(child.pid);
    const ocrChecked = new Map();
    const scratch = join(dirs.root, 'ocr.pgm');
    const shows = async (frame) => {
      if (!ocrChecked.has(frame.path)) ocrChecked.set(frame.path, await frameShows(frame, word, { scratch }));
      return ocrChecked.get(frame.path);
    };

    // Settled: no change bigger than a caret for quietMs, showing the text when there is a document.
    let settled = null;
    while (settled === null) {
      if (failure !== null) throw failure;
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${command} ended early`);
      if (Date.now() - started > launchTimeoutMs) throw new Error(`${command} did not settle within ${launchTimeoutMs} ms`);
      const last = lastScreenChange(watcher.frames, started);
      if (last !== null && Date.now() - last >= quietMs) {
        const frame = watcher.frames.at(-1);
        if (documentBytes === 0 || (await shows(frame))) settled = last + quietMs;
      }
      await sleep(100);
    }
    watcher.stopGrabbing();
    await sleep(Math.max(0, settled + memoryAfterMs - Date.now()));
    const memory = await memoryOf(child.pid);
    let idlePercent = null;
    if (idle) {
      const from = Date.now();
      await sleep(idleMs);
      idlePercent = cpuPercent(sampler.samples, from, Date.now());
    }
    await sampler.stop();
    await endTree(child);
    child = null;

    const result = {
      settledMs: settled - started,
      rssKiB: memory.reduce((sum, p) => sum + p.rssKiB, 0),
      pssKiB: memory.reduce((sum, p) => sum + p.pssKiB, 0),
      processes: memory.length,
      idlePercent,
      visibleMs: null,
      busyMs: null,
      stillBusy: false,
    };
    if (documentBytes > 0) {
      const shown = await firstShowing(watcher.frames.filter((f) => f.t >= started), shows);
      if (shown === null) throw new Error('no frame since the start shows the text');
      result.visibleMs = shown.t - started;
      if (idle) {
        const busy = busyUntil(sampler.samples, shown.t);
        result.busyMs = busy.until === null ? 0 : Math.max(0, busy.until - shown.t);
        result.stillBusy = busy.stillBusy;
      }
    }
    return result;
  } catch (error) {
    const log = await readFile(logPath, 'utf8').catch(() => '');
    throw new Error(`${labels[program]}: ${error.message}\n${log.slice(-2000)}`, { cause: error });
  } finally {
    await sampler?.stop();
    if (child) await endTree(child);
    await watcher?.stop();
    user.bus.kill('SIGTERM');
    xvfb.kill('SIGTERM');
    await rm(dirs.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

const ms = (value) => (value === null ? 'n/a' : `${Math.round(value)} ms`);
const seconds = (value) => (value === null ? 'n/a' : `${(value / 1000).toFixed(2)} s`);
const mib = (kib) => (kib === null ? 'n/a' : `${(kib / 1024).toFixed(0)} MiB`);
const percent = (value) => (value === null ? 'n/a' : `${value.toFixed(2)} %`);
const ratio = (ours, peer) => (ours === null || peer === null || peer === 0 ? 'n/a' : `${(ours / peer).toFixed(2)}×`);

function describe(result) {
  const parts = [`settled ${ms(result.settledMs)}`, `RSS ${mib(result.rssKiB)}`, `PSS ${mib(result.pssKiB)} (${result.processes} processes)`];
  if (result.visibleMs !== null) parts.unshift(`text on screen ${ms(result.visibleMs)}`);
  if (result.busyMs !== null) parts.push(`busy ${seconds(result.busyMs)}${result.stillBusy ? ' (still busy at the end)' : ''}`);
  if (result.idlePercent !== null) parts.push(`idle CPU ${percent(result.idlePercent)}`);
  return parts.join(', ');
}

const plan = [
  ['ours', largeBytes, true],
  ['native', largeBytes, true],
  ['bare', largeBytes, false],
  ['ours', smallBytes, false],
  ['native', smallBytes, false],
  ['bare', smallBytes, false],
  ['ours', 0, false],
  ['bare', 0, false],
];
const results = new Map(plan.map(([program, bytes]) => [`${program} ${bytes}`, []]));
const documentLabel = (bytes) => (bytes === 0 ? 'no document' : bytes === largeBytes ? '1 MiB document' : '10 KiB document');

console.log(`start-up benchmark: ${app}, ${runs} runs, screen ${screen}`);
for (let run = 1; run <= runs; run++) {
  for (const [program, bytes, idle] of plan) {
    const result = await launch(program, bytes, { idle });
    results.get(`${program} ${bytes}`).push(result);
    console.log(`  run ${run}, ${labels[program]}, ${documentLabel(bytes)}: ${describe(result)}`);
  }
}

const pick = (program, bytes, key) => median(results.get(`${program} ${bytes}`).map((r) => r[key]));
console.log(`medians of ${runs} runs`);
for (const [bytes, target, factor] of [
  [largeBytes, '≤ 1.0× native text view', 1.0],
  [smallBytes, '≤ 0.8× native text view', 0.8],
]) {
  const ours = pick('ours', bytes, 'visibleMs');
  const native = pick('native', bytes, 'visibleMs');
  const bare = pick('bare', bytes, 'visibleMs');
  console.log(`  exec → text on screen, ${documentLabel(bytes)}: Ovek ${ms(ours)}, native text view ${ms(native)} (${ratio(ours, native)}), bare web view ${ms(bare)} (${ratio(ours, bare)}); target ${target}`);
  recordRow({
    measure: `exec → text on screen, ${documentLabel(bytes)}`,
    ours: ms(ours),
    peer: `native text view ${ms(native)}; bare web view ${ms(bare)}`,
    ratio: `${ratio(ours, native)}; ${ratio(ours, bare)}`,
    target: `${target}${ours !== null && native !== null && ours > factor * native ? ' (over)' : ''}`,
  });
}
{
  const ours = pick('ours', largeBytes, 'rssKiB');
  const native = pick('native', largeBytes, 'rssKiB');
  const bare = pick('bare', largeBytes, 'rssKiB');
  const pss = (program) => mib(pick(program, largeBytes, 'pssKiB'));
  console.log(`  memory settled, 1 MiB document, RSS (PSS): Ovek ${mib(ours)} (${pss('ours')}), native text view ${mib(native)} (${pss('native')}), bare web view ${mib(bare)} (${pss('bare')}); target ≤ 450 MiB`);
  recordRow({
    measure: 'memory settled, 1 MiB document, process tree RSS (PSS)',
    ours: `${mib(ours)} (${pss('ours')})`,
    peer: `native text view ${mib(native)} (${pss('native')}); bare web view ${mib(bare)} (${pss('bare')})`,
    ratio: `${ratio(ours, native)}; ${ratio(ours, bare)}`,
    target: `≤ 450 MiB${ours !== null && ours > 450 * 1024 ? ' (over)' : ''}`,
  });
  const welcome = pick('ours', 0, 'rssKiB');
  const blank = pick('bare', 0, 'rssKiB');
  console.log(`  memory settled, welcome page, RSS (PSS): Ovek ${mib(welcome)} (${mib(pick('ours', 0, 'pssKiB'))}), bare web view with one line ${mib(blank)} (${mib(pick('bare', 0, 'pssKiB'))}); target ≤ 300 MiB`);
  recordRow({
    measure: 'memory settled, welcome page, process tree RSS (PSS)',
    ours: `${mib(welcome)} (${mib(pick('ours', 0, 'pssKiB'))})`,
    peer: `bare web view with one line ${mib(blank)} (${mib(pick('bare', 0, 'pssKiB'))})`,
    ratio: ratio(welcome, blank),
    target: `≤ 300 MiB${welcome !== null && welcome > 300 * 1024 ? ' (over)' : ''}`,
  });
}
{
  const ours = pick('ours', largeBytes, 'busyMs');
  const native = pick('native', largeBytes, 'busyMs');
  const stillBusy = results.get(`ours ${largeBytes}`).some((r) => r.stillBusy);
  console.log(`  busy after the text shows, 1 MiB document: Ovek ${seconds(ours)}${stillBusy ? ' (still busy at the end in some runs)' : ''}, native text view ${seconds(native)}; target ≤ 2 s`);
  recordRow({
    measure: 'busy after the text shows, 1 MiB document',
    ours: `${seconds(ours)}${stillBusy ? ' or more' : ''}`,
    peer: `native text view ${seconds(native)}`,
    ratio: ratio(ours, native),
    target: `≤ 2 s${ours !== null && ours > 2000 ? ' (over)' : ''}`,
  });
  const idleOurs = pick('ours', largeBytes, 'idlePercent');
  const idleNative = pick('native', largeBytes, 'idlePercent');
  console.log(`  idle CPU over 30 s, 1 MiB document: Ovek ${percent(idleOurs)}, native text view ${percent(idleNative)}; target ≤ 0.2 %`);
  recordRow({
    measure: 'idle CPU over 30 s, 1 MiB document',
    ours: percent(idleOurs),
    peer: `native text view ${percent(idleNative)}`,
    ratio: ratio(idleOurs, idleNative),
    target: `≤ 0.2 %${idleOurs !== null && idleOurs > 0.2 ? ' (over)' : ''}`,
  });
}
