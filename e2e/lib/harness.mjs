import { execFile, spawn } from 'node:child_process';
import { closeSync, openSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, realpath, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';
import { startSessionBus, userEnvironment } from './user-session.mjs';

// The automation build: the only program whose web view WebDriver may drive.
export const binary = fileURLToPath(new URL('../../build/automation/ovek', import.meta.url));
const recordExit = fileURLToPath(new URL('./record-exit.sh', import.meta.url));
const artifacts = fileURLToPath(new URL('../artifacts/', import.meta.url));

const running = new Set();
// A test process that dies mid-run must not leave drivers and buses behind.
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

function start(command, args, options) {
  const child = spawn(command, args, options);
  running.add(child);
  child.once('exit', () => running.delete(child));
  return child;
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await gone;
  clearTimeout(timer);
}

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

// The settings the app saved for a user, or undefined while there are none: the file is created
// empty before its first text is written, so a read can also catch it in between.
export async function readSettings(dirs) {
  const text = await readFile(join(dirs.config, 'ovek', 'settings.json'), 'utf8').catch(() => '');
  return text === '' ? undefined : JSON.parse(text)['ovek-settings'];
}

// Runs a program to its end; a non-zero exit is an answer, not an error.
export function run(command, args, { env, cwd, timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, cwd, timeout, killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      if (error && typeof error.code !== 'number') {
        reject(new Error(`${command} ${args.join(' ')} did not finish: ${error.message}\n${stderr}`));
        return;
      }
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function readText(file) {
  try {
    return await readFile(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return undefined;
    throw error;
  }
}

function artifactName(name) {
  return join(artifacts, name.replace(/[^\w.-]+/g, '_'));
}

// A fresh user: own home, XDG folders and session bus, and nothing from the
// environment of whoever runs the suite but PATH and DISPLAY.
async function freshUser({ windowState, configFiles = {}, env = {} } = {}) {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run the suite through e2e/run.sh');
  const root = await realpath(await mkdtemp(join(tmpdir(), 'ovek-e2e-')));
  const dirs = {
    root,
    home: join(root, 'home'),
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    runtime: join(root, 'runtime'),
    docs: join(root, 'docs'),
  };
  for (const name of ['home', 'config', 'data', 'cache', 'docs']) await mkdir(dirs[name]);
  await mkdir(dirs.runtime, { mode: 0o700 });
  await mkdir(join(dirs.config, 'ovek'));
  if (windowState) await writeFile(join(dirs.config, 'ovek', '.window-state.json'), JSON.stringify({ main: windowState }));
  // Files of the app's config folder as a test wants them before the start (settings.json, ...).
  for (const [name, text] of Object.entries(configFiles)) await writeFile(join(dirs.config, 'ovek', name), text);

  const { bus, address } = await startSessionBus(dirs.runtime, start);

  return {
    dirs,
    env: { ...userEnvironment(dirs, { display: process.env.DISPLAY, runtime: dirs.runtime, address }), ...env },
    async dispose() {
      await stop(bus);
      // A web view helper that outlived the app can still be writing its caches here.
      await rm(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

export async function readWindowState(dirs) {
  const text = await readText(join(dirs.config, 'ovek', '.window-state.json'));
  return text === undefined ? undefined : JSON.parse(text);
}

// The app started straight from a command line, without the driver.
export async function runDirect({ args = [], prepare, timeout = 15000 } = {}) {
  const user = await freshUser();
  try {
    if (prepare) await prepare(user.dirs);
    return await run(binary, args, { env: user.env, cwd: user.dirs.docs, timeout });
  } finally {
    await user.dispose();
  }
}

// Starts the app under WebKitWebDriver for a fresh user. `files` are created
// in dirs.docs, the app's working folder, with `fileText(name)` as their text,
// and handed over by relative name;
// `prepare(dirs)` runs before the start, for fixtures that need the user's paths;
// it may answer the path of another binary to start (an installed-style copy, say).
export async function launchApp({ files = [], fileText = (name) => `# ${name}\n`, windowState, configFiles, env, windowManager = false, prepare } = {}) {
  const user = await freshUser({ windowState, configFiles, env });
  const { dirs } = user;
  const children = [];
  const logFile = join(dirs.root, 'session.log');
  let browser;
  let closing;

  const appStatus = async () => {
    const text = await readText(join(dirs.root, 'app.status'));
    return text === undefined ? undefined : Number(text);
  };
  const exitStatus = async (timeout = 10000) => {
    await waitFor(async () => (await appStatus()) !== undefined, { timeout, interval: 100, what: 'the app to exit' });
    return appStatus();
  };
  const saveLog = async (name) => {
    await mkdir(artifacts, { recursive: true });
    await copyFile(logFile, `${artifactName(name)}.log`).catch(() => {});
  };
  const teardown = async () => {
    const pid = Number(await readText(join(dirs.root, 'app.pid')));
    if (pid && (await appStatus()) === undefined) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch (error) {
        if (error.code !== 'ESRCH') throw error;
      }
    }
    for (const child of children.reverse()) await stop(child);
    await user.dispose();
  };

  try {
    const appBinary = (prepare && (await prepare(dirs))) || binary;
    for (const name of files) await writeFile(join(dirs.docs, name), fileText(name));
    const log = openSync(logFile, 'w');
    try {
      if (windowManager) {
        children.push(start('openbox', [], { env: user.env, stdio: ['ignore', log, log] }));
        await waitFor(
          async () => (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: user.env })).stdout.includes('window id'),
          { what: 'the window manager' },
        );
      }
      const port = await freePort();
      children.push(
        start('WebKitWebDriver', [`--port=${port}`], {
          env: { ...user.env, E2E_RECORD_DIR: dirs.root, E2E_BINARY: appBinary },
          cwd: dirs.docs,
          stdio: ['ignore', log, log],
        }),
      );
      await waitFor(
        () => fetch(`http://127.0.0.1:${port}/status`).then((response) => response.ok, () => false),
        { what: 'WebKitWebDriver to listen' },
      );

      const session = remote({
        hostname: '127.0.0.1',
        port,
        logLevel: 'silent',
        connectionRetryCount: 0,
        connectionRetryTimeout: 30000,
        capabilities: {
          'webkitgtk:browserOptions': { binary: '/bin/sh', args: [recordExit, ...files] },
          'wdio:enforceWebDriverClassic': true,
        },
      });
      session.catch(() => {});
      // An app that dies at start would leave the session request hanging.
      const starting = new AbortController();
      const earlyExit = (async () => {
        while (!starting.signal.aborted) {
          const status = await appStatus();
          if (status !== undefined) throw new Error('the app ended before the driver session started');
          await sleep(100);
        }
      })();
      try {
        browser = await Promise.race([session, earlyExit]);
      } finally {
        starting.abort();
      }
    } finally {
      closeSync(log);
    }
    await browser.waitUntil(
      () => browser.execute(() => !document.querySelector('#ovek-splash') && document.querySelector('app-root')?.children.length > 0),
      { timeout: 15000, timeoutMsg: 'the root view did not replace the splash' },
    );
  } catch (error) {
    const status = await appStatus();
    await saveLog('launch-failure');
    if (browser) await browser.deleteSession().catch(() => {});
    await teardown();
    if (status === undefined) throw error;
    throw new Error(`the app exited with status ${status} while it was being launched (${error.message})`, { cause: error });
  }

  return {
    browser,
    env: user.env,
    dirs,
    // The app's exit status once it has ended, waiting at most `timeout` ms.
    exitStatus,
    invoke: (name, args) => invoke(browser, name, args),
    async saveArtifacts(name) {
      await mkdir(artifacts, { recursive: true });
      await browser
        .saveScreenshot(`${artifactName(name)}.png`)
        .catch(() => run('import', ['-window', 'root', `${artifactName(name)}.png`], { env: user.env }))
        .catch(() => {});
      await saveLog(name);
    },
    // Ends the driver session and answers the app's exit status, or
    // undefined if the app had to be killed. Closing again answers the same.
    close() {
      closing ??= (async () => {
        try {
          await browser.deleteSession().catch(() => {});
          return await exitStatus().catch(() => undefined);
        } finally {
          await teardown();
        }
      })();
      return closing;
    },
  };
}

// Calls a command through the page's bridge: { value } when it resolves,
// { rejected, type } with the reason exactly as the page saw it otherwise.
export async function invoke(browser, name, args) {
  const outcome = await browser.executeAsync(
    (command, commandArgs, done) => {
      window.__OVEK_IPC__.invoke(command, commandArgs ?? undefined).then(
        (value) => done({ value: JSON.stringify(value) }),
        (reason) => done({ rejected: reason, type: typeof reason }),
      );
    },
    name,
    args ?? null,
  );
  return 'value' in outcome ? { value: JSON.parse(outcome.value) } : outcome;
}

// An afterEach hook: a failed test leaves a screenshot and the session's log
// (driver, app and window manager output) in e2e/artifacts.
export function saveArtifactsOnFailure(currentApp) {
  return async (t) => {
    const app = currentApp();
    if (!t.passed && app) await app.saveArtifacts(t.name);
  };
}

// The ids of Ovek's mapped main windows, once there is one: found by the
// window class, since the title follows the open document. Dialogs, tooltips
// and the drag icon share the class but are not normal windows.
export function visibleWindows(env) {
  return waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', '^Ovek$'], { env });
    const ids = [];
    for (const id of stdout.split('\n').filter(Boolean)) {
      const type = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { env });
      if (type.stdout.includes('_NET_WM_WINDOW_TYPE_NORMAL')) ids.push(id);
    }
    return ids.length > 0 && ids;
  }, { what: 'a visible Ovek window' });
}

export async function windowGeometry(env, id) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env });
  return Object.fromEntries(
    stdout
      .trim()
      .split('\n')
      .map((line) => line.split('='))
      .map(([key, value]) => [key, Number(value)]),
  );
}

// A second `ovek` in the running app's session, as a file manager starts it.
export function runSecondInstance(app, args) {
  return run(binary, args, { env: app.env, cwd: app.dirs.docs });
}
