import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, windowGeometry } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));
afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe('the main window on start', () => {
  const cases = [
    { name: 'with no saved state it has the default size', windowState: undefined, size: [1100, 760] },
    {
      name: 'a state saved while hidden still opens visible, at the saved size',
      windowState: { width: 900, height: 600, x: 40, y: 30, maximized: false, visible: false, decorated: true, fullscreen: false },
      size: [900, 600],
    },
    { name: 'a saved state without a position opens at the saved size', windowState: { width: 1280, height: 700 }, size: [1280, 700] },
    {
      name: 'a damaged state (a width that is text) still starts, at the default size',
      windowState: { width: 'big', height: 700, x: 'left', maximized: 'yes' },
      size: [1100, 760],
    },
  ];
  for (const { name, windowState, size } of cases) {
    test(name, async () => {
      app = await launchApp({ windowState });
      const ids = await visibleWindows(app.env);
      assert.equal(ids.length, 1, 'exactly one Ovek window is visible');
      const { WIDTH, HEIGHT } = await windowGeometry(app.env, ids[0]);
      assert.deepEqual([WIDTH, HEIGHT], size);
      assert.equal(await app.browser.execute(() => document.visibilityState), 'visible');
    });
  }
});

describe('the window title', () => {
  test('the page sets it, and a title that is not text is refused', async () => {
    app = await launchApp();
    const [id] = await visibleWindows(app.env);
    const title = async () => (await run('xdotool', ['getwindowname', id], { env: app.env })).stdout.trim();

    assert.deepEqual(await app.invoke('plugin:window|set_title', { title: '• notes.md — trips — Ovek' }), { value: null });
    assert.equal(await title(), '• notes.md — trips — Ovek');
    const refused = await app.invoke('plugin:window|set_title', { title: 5 });
    assert.deepEqual(refused, { rejected: '`title` must be a text', type: 'string' });
    assert.equal(await title(), '• notes.md — trips — Ovek');
  });
});

describe('the page memory', () => {
  test('on request the web view process collects what the page no longer holds', async () => {
    app = await launchApp();
    // Dropped in a task of their own: a collection keeps what the running task still reaches.
    await app.browser.execute(() => {
      window.droppedObjects = Array.from({ length: 20 }, () => new WeakRef({ payload: new Array(1000).fill(0) }));
    });
    assert.deepEqual(await app.invoke('plugin:window|release_memory'), { value: null });
    const left = await app.browser.execute(() => window.droppedObjects.filter((ref) => ref.deref() !== undefined).length);
    assert.equal(left, 0, 'every dropped object was collected');
  });
});
