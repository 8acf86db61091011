import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { watch } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, readSettings, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

const handle = '[role="separator"][aria-label="Resize sidebar"]';


function sidebarWidth() {
  return app.browser.execute((selector) => {
    const column = document.querySelector('[data-testid="sidebar-column"]');
    return { drawn: column?.getBoundingClientRect().width, value: Number(document.querySelector(selector)?.getAttribute('aria-valuenow')) };
  }, handle);
}

function waitForStoredWidth(width) {
  return waitFor(async () => (await readSettings(app.dirs))?.sidebarWidth === width, { what: `sidebarWidth ${width} in settings.json` });
}

// Counts the saves of settings.json: the key-value store replaces the file with one rename each time.
function countSaves(dirs) {
  let saves = 0;
  const watcher = watch(join(dirs.config, 'ovek'), (_, name) => {
    if (name === 'settings.json') saves += 1;
  });
  return { count: () => saves, stop: () => watcher.close() };
}

describe('a folder opened from the welcome page', () => {
  let folder;
  before(async () => {
    app = await launchApp({
      async prepare(dirs) {
        folder = join(dirs.home, 'projects', 'notes');
        await mkdir(folder, { recursive: true });
        await writeFile(join(folder, 'todo.md'), '# Todo\n');
        const record = { recentFolders: [folder] };
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': record }));
      },
    });
  });
  after(() => app?.close());

  test('the recent folder shows its parent under the home folder as "~" and opens to the empty page', async () => {
    const row = app.browser.$('[data-testid="recent-folders"] button');
    await row.waitForExist({ timeout: 10000 });
    const hint = () => app.browser.execute(() => document.querySelector('[data-testid="recent-folders"] [data-testid="folder-hint"]').textContent);
    await waitFor(async () => (await hint()) === '~/projects', { what: 'the folder hint' });
    assert.equal(await row.getAttribute('title'), folder);
    await row.click();
    await app.browser.$('[data-testid="empty-page"]').waitForExist({ timeout: 10000 });
    assert.equal(await app.browser.execute(() => location.hash), '#/empty');
    assert.equal(await app.browser.execute(() => document.querySelector('[data-testid="folder-name"]').textContent), 'notes');
    assert.deepEqual(await sidebarWidth(), { drawn: 240, value: 240 });
    await waitFor(async () => (await readSettings(app.dirs))?.recentFolders?.[0] === folder, { what: 'the opened folder in settings.json' });
  });

  test('with the divider focused, each arrow key moves it by 16 and is written', async () => {
    await app.browser.execute((selector) => document.querySelector(selector).focus(), handle);
    for (let i = 0; i < 5; i++) await app.browser.keys('ArrowRight');
    assert.deepEqual(await sidebarWidth(), { drawn: 320, value: 320 });
    await waitForStoredWidth(320);
    await app.browser.keys('ArrowLeft');
    assert.deepEqual(await sidebarWidth(), { drawn: 304, value: 304 });
    await waitForStoredWidth(304);
  });

  test('dragging the divider stops at 180 and 480 and writes the width once, on release', async () => {
    const start = await app.browser.execute((selector) => {
      const rect = document.querySelector(selector).getBoundingClientRect();
      return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
    }, handle);
    const saves = countSaves(app.dirs);
    try {
      const pointer = app.browser.action('pointer', { parameters: { pointerType: 'mouse' } });
      await pointer.move({ x: start.x, y: start.y, origin: 'viewport' }).down().move({ x: 20, y: start.y, origin: 'viewport', duration: 100 }).perform(true);
      assert.deepEqual(await sidebarWidth(), { drawn: 180, value: 180 });
      const selectable = () =>
        app.browser.execute(() => getComputedStyle(document.querySelector('[data-testid="workspace-page"]')).getPropertyValue('-webkit-user-select'));
      assert.equal(await selectable(), 'none');
      await app.browser
        .action('pointer', { parameters: { pointerType: 'mouse' } })
        .move({ x: 900, y: start.y, origin: 'viewport', duration: 100 })
        .perform(true);
      assert.deepEqual(await sidebarWidth(), { drawn: 480, value: 480 });
      // Longer than the store's autosave delay: nothing may have been written while dragging.
      await sleep(400);
      assert.equal(saves.count(), 0);
      assert.equal((await readSettings(app.dirs)).sidebarWidth, 304);

      await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).up().perform();
      await waitForStoredWidth(480);
      await sleep(400);
      assert.equal(saves.count(), 1);
    } finally {
      saves.stop();
      await app.browser.releaseActions();
    }
    assert.equal(await app.browser.$(handle).getAttribute('data-dragging'), null);
    assert.notEqual(await app.browser.execute(() => getComputedStyle(document.querySelector('[data-testid="workspace-page"]')).getPropertyValue('-webkit-user-select')), 'none');
  });

  test('a double-click on the divider brings the sidebar back to 240', async () => {
    await app.browser.$(handle).doubleClick();
    assert.deepEqual(await sidebarWidth(), { drawn: 240, value: 240 });
    await waitForStoredWidth(240);
  });
});

describe('a single file given at launch', () => {
  before(async () => {
    app = await launchApp({ files: ['a.md'] });
  });
  after(() => app?.close());

  const shown = () =>
    app.browser.execute(() => ({
      sidebar: document.querySelector('[data-testid="sidebar-column"]') !== null,
      button: document.querySelector('[aria-label="Toggle sidebar"]') !== null,
      divider: document.querySelector('[role="separator"]') !== null,
      switch: document.querySelector('[data-testid="sidebar-views"]') !== null,
      fileTree: document.querySelector('[data-testid="file-tree"]') !== null,
      outline: [...document.querySelectorAll('[data-testid="outline"] [role="treeitem"]')].map((item) => item.getAttribute('aria-label')),
      crumbs: [...document.querySelectorAll('[data-testid="crumb"]')].map((crumb) => crumb.textContent.trim()),
      status: [...document.querySelector('[role="contentinfo"]').children].map((item) => item.textContent.trim()),
    }));

  test('has a sidebar with the outline only, which the sidebar button hides', async () => {
    await app.browser.$('[data-testid="editor-page"]').waitForExist({ timeout: 10000 });
    await waitFor(async () => (await shown()).outline.length > 0, { what: 'the outline of a.md' });
    assert.deepEqual(await shown(), {
      sidebar: true,
      button: true,
      divider: true,
      switch: false,
      fileTree: false,
      outline: ['a.md'],
      crumbs: ['a.md'],
      status: ['Saved', 'Ln 1, Col 1', '7 chars / 2 lines', 'Markdown'],
    });

    await app.browser.$('[aria-label="Toggle sidebar"]').click();
    await waitFor(async () => !(await shown()).sidebar, { what: 'the sidebar to hide' });
    assert.equal((await shown()).divider, false);
    await waitFor(async () => (await readSettings(app.dirs))?.sidebarVisible === false, { what: 'sidebarVisible false in settings.json' });
  });
});
