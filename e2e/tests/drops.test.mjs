import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor, windowGeometry } from '../lib/harness.mjs';

const dragSource = new URL('../lib/drag-source.py', import.meta.url).pathname;
const sourceAt = [1400, 1000];

let app;
afterEach(saveArtifactsOnFailure(() => app));

// Drags the addresses from a small window of another program onto the middle of Ovek's window,
// with real pointer events as a user would.
async function dropOnWindow(uris) {
  const source = spawn('/usr/bin/python3', [dragSource, ...sourceAt.map(String), ...uris], {
    env: app.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ended = new Promise((resolve) => source.once('exit', resolve));
  try {
    await new Promise((resolve, reject) => {
      source.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
      source.once('exit', () => reject(new Error('the drag source ended before it was shown')));
    });
    const [id] = await visibleWindows(app.env);
    const window = await windowGeometry(app.env, id);
    const target = [window.X + Math.round(window.WIDTH / 2), window.Y + Math.round(window.HEIGHT / 2)];
    const start = [sourceAt[0] + 40, sourceAt[1] + 40];
    const xdotool = (...args) => run('xdotool', args.map(String), { env: app.env });
    await xdotool('mousemove', '--sync', ...start);
    await xdotool('mousedown', 1);
    for (let step = 1; step <= 12; step += 1) {
      const x = Math.round(start[0] + ((target[0] - start[0]) * step) / 12);
      const y = Math.round(start[1] + ((target[1] - start[1]) * step) / 12);
      await xdotool('mousemove', '--sync', x, y);
    }
    // A user's pointer rests over the window a moment before letting go: the window answers the
    // drag's position messages first, and a release before that answer cancels the drop.
    for (const nudge of [1, 2, 3]) {
      await xdotool('mousemove', '--sync', target[0] + nudge, target[1] + nudge);
      await sleep(150);
    }
    await xdotool('mouseup', 1);
    await Promise.race([ended, waitFor(() => source.exitCode !== null, { what: 'the drag to end' })]);
  } finally {
    source.kill();
  }
}

describe('files dropped from other programs', () => {
  before(async () => {
    app = await launchApp({ files: ['a.md'] });
  });
  after(() => app?.close());

  test('a file dropped on the window opens, and the page never sees the drop', async () => {
    const docs = app.dirs.docs;
    await writeFile(join(docs, 'dropped.md'), '# dropped\n');
    await app.browser.execute(() => {
      window.__e2eDomDrops = 0;
      document.addEventListener('drop', () => (window.__e2eDomDrops += 1), true);
    });

    await dropOnWindow([pathToFileURL(join(docs, 'dropped.md')).href]);

    const dropped = join(docs, 'dropped.md');
    await waitFor(() => app.browser.execute((path) => [...document.querySelectorAll('[data-testid="tab"]')].some((tab) => tab.getAttribute('title') === path), dropped), {
      what: 'the dropped file open in a tab',
    });
    assert.equal(await app.browser.execute(() => window.__e2eDomDrops), 0);
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [] });
  });

  test('addresses other than local files are not handed on', async () => {
    await app.browser.execute(() => {
      window.__e2eOpenRequests = [];
      window.__OVEK_IPC__.listen('ovek://open-request', (payload) => window.__e2eOpenRequests.push(payload));
    });

    await dropOnWindow(['https://example.com/notes.md', 'file://elsewhere/notes.md']);

    assert.deepEqual(await app.browser.execute(() => window.__e2eOpenRequests), []);
  });
});
