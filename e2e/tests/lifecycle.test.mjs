import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFile } from 'node:fs/promises';
import { launchApp, readWindowState, run, runDirect, saveArtifactsOnFailure, visibleWindows } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));
afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe('how the app ends', () => {
  const ways = [
    {
      name: 'the page calls quit_app',
      windowManager: false,
      async leave() {
        // The app may be gone before the driver passes the answer back, so
        // only the exit status and the saved state tell how it went.
        await app.browser
          .execute(() => {
            window.__OVEK_IPC__.invoke('quit_app');
          })
          .catch(() => {});
      },
    },
    {
      // Only a window manager turns a close request into WM_DELETE_WINDOW.
      name: 'the window manager asks the window to close with nothing unsaved',
      windowManager: true,
      async leave() {
        const [id] = await visibleWindows(app.env);
        await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
        await run('xdotool', ['key', '--clearmodifiers', 'alt+F4'], { env: app.env });
      },
    },
  ];
  for (const { name, windowManager, leave } of ways) {
    test(`${name}: status 0, window size saved`, async () => {
      app = await launchApp({ windowManager });
      assert.equal(await readWindowState(app.dirs), undefined);
      await leave();
      assert.equal(await app.exitStatus(), 0);
      const saved = await readWindowState(app.dirs);
      assert.deepEqual([saved?.main?.width, saved?.main?.height], [1100, 760]);
    });
  }

  test('ending the driver session ends the app with status 0', async () => {
    app = await launchApp();
    assert.equal(await app.close(), 0);
  });

  test('a login item that cannot be registered stops the start with status 1 and one line on stderr', async () => {
    let autostart;
    const { status, stderr } = await runDirect({
      async prepare(dirs) {
        autostart = join(dirs.config, 'autostart');
        await writeFile(autostart, 'not a folder\n');
      },
    });
    assert.equal(status, 1);
    const lines = stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, `stderr: ${stderr}`);
    assert.ok(lines[0].includes(autostart), `the line names ${autostart}: ${lines[0]}`);
  });
});
