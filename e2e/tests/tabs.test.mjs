import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { access, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor, windowGeometry } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

const exists = (path) => access(path).then(() => true, () => false);

// One launch walks from a single file through a folder's tabs to the Trash.
describe('tabs and closing', () => {
  let ws;
  const tabTitles = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => tab.getAttribute('title')));
  const activeTab = () => app.browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.getAttribute('title'));
  const tab = (path) => app.browser.$(`[data-testid="tab"][title="${path}"]`);
  const closeButton = (path) => app.browser.$(`[data-testid="tab"][title="${path}"] + [data-testid="tab-close"]`);
  const waitForTabs = (expected) =>
    waitFor(async () => JSON.stringify(await tabTitles()) === JSON.stringify(expected), { what: `the tabs ${expected.join(', ')}` });
  const route = () => app.browser.execute(() => window.location.hash);

  async function openFromTree(name) {
    const row = await app.browser.$(`[data-testid="tree-row"][data-path="${join(ws, name)}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    await waitFor(async () => (await activeTab()) === join(ws, name), { what: `${name} to become the active tab` });
  }

  async function chooseFromMenu(menu, text) {
    const item = await app.browser.$(`[data-testid="${menu}"]`).$(`[role="menuitem"]=${text}`);
    await item.waitForClickable({ timeout: 5000 });
    await item.click();
  }

  before(async () => {
    // The folder is listed among the recent folders, so the welcome page can open it.
    app = await launchApp({
      files: ['single.md'],
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(join(ws, 'd'), { recursive: true });
        for (const name of ['a.md', 'b.md', 'c.md', 'trash-me.md', 'd/x.md']) await writeFile(join(ws, name), `# ${name}\n`);
        const settings = { 'ovek-settings': { recentFolders: [ws] } };
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify(settings));
      },
    });
  });
  after(() => app?.close());

  test('closing the only tab of a single file returns to the welcome page and the core forgets the file', async () => {
    const single = join(app.dirs.docs, 'single.md');
    await waitForTabs([single]);
    await (await closeButton(single)).click();
    await waitFor(async () => (await route()) === '#/welcome', { what: 'the welcome page' });
    assert.deepEqual(await app.invoke('read_file', { path: single }), { rejected: 'noWorkspace', type: 'string' });
  });

  test('dragging the first of three tabs onto the third makes it last', async () => {
    await app.browser.$('[data-testid="recent-folders"] button').click();
    await app.browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 10000 });
    for (const name of ['a.md', 'b.md', 'c.md']) await openFromTree(name);
    await waitForTabs(['a.md', 'b.md', 'c.md'].map((name) => join(ws, name)));

    await dragTab(0, 2);
    await waitForTabs(['b.md', 'c.md', 'a.md'].map((name) => join(ws, name)));
    assert.equal(await activeTab(), join(ws, 'c.md'));
  });

  test('a close button and a middle click close inactive tabs and leave the active one', async () => {
    await (await closeButton(join(ws, 'b.md'))).click();
    await waitForTabs([join(ws, 'c.md'), join(ws, 'a.md')]);
    await middleClick(await tab(join(ws, 'a.md')));
    await waitForTabs([join(ws, 'c.md')]);
    assert.equal(await activeTab(), join(ws, 'c.md'));
  });

  test('Close Others and Close All from the tab menu', async () => {
    await openFromTree('a.md');
    await openFromTree('b.md');
    await (await tab(join(ws, 'a.md'))).click({ button: 'right' });
    await chooseFromMenu('tab-menu', 'Close Others');
    await waitForTabs([join(ws, 'a.md')]);
    assert.equal(await activeTab(), join(ws, 'a.md'));

    await openFromTree('c.md');
    await (await tab(join(ws, 'c.md'))).click({ button: 'right' });
    await chooseFromMenu('tab-menu', 'Close All');
    await waitForTabs([]);
    assert.equal(await route(), '#/empty');
    assert.equal(await app.browser.execute(() => !!document.querySelector('[data-testid="file-tree"]')), true);
  });

  test('Move to Trash from the tree closes the tab and puts the file in the Trash', async () => {
    const doomed = join(ws, 'trash-me.md');
    await openFromTree('a.md');
    await openFromTree('trash-me.md');
    const dialog = app.browser.$('[data-testid="delete-dialog"]');

    await (await app.browser.$(`[data-testid="tree-row"][data-path="${doomed}"]`)).click({ button: 'right' });
    await chooseFromMenu('entry-menu', 'Delete');
    // The question fades in: its texts read as empty until it shows.
    await dialog.$('p').waitForDisplayed({ timeout: 5000 });
    assert.equal(await dialog.$('p').getText(), 'Move “trash-me.md” to the Trash?');
    await dialog.$('button=Cancel').click();
    await dialog.waitForExist({ reverse: true, timeout: 5000 });
    assert.equal(await exists(doomed), true);

    await (await app.browser.$(`[data-testid="tree-row"][data-path="${doomed}"]`)).click({ button: 'right' });
    await chooseFromMenu('entry-menu', 'Delete');
    await dialog.$('button=Move to Trash').click();
    await waitForTabs([join(ws, 'a.md')]);
    assert.equal(await activeTab(), join(ws, 'a.md'));
    await waitFor(() => exists(join(app.dirs.data, 'Trash', 'files', 'trash-me.md')), { what: 'the file in the Trash' });
    assert.equal(await exists(doomed), false);
    await app.browser.$(`[data-testid="tree-row"][data-path="${doomed}"]`).waitForExist({ reverse: true, timeout: 5000 });
  });

  // WebKit's WebDriver starts an HTML drag but never drops it, and reports a middle button's
  // release as the left one; real X pointer events from xdotool do both as a user would.
  const xdotool = (...args) => run('xdotool', args.map(String), { env: app.env });
  let pageOrigin;

  // Where the page's (0, 0) lies on the screen, learnt from where a pointer move lands.
  async function screenPoint(element) {
    if (!pageOrigin) {
      const [id] = await visibleWindows(app.env);
      const { X, Y, WIDTH, HEIGHT } = await windowGeometry(app.env, id);
      const probe = [X + Math.round(WIDTH / 2), Y + Math.round(HEIGHT / 2)];
      await app.browser.execute(() => {
        window.__e2ePointer = undefined;
        document.addEventListener('mousemove', (event) => (window.__e2ePointer = [event.clientX, event.clientY]), true);
      });
      const pointerSeen = () => app.browser.execute(() => window.__e2ePointer);
      // A first move out of the way, seen before the probe, so the probe's own move is the one read.
      await xdotool('mousemove', '--sync', probe[0] - 10, probe[1]);
      await waitFor(pointerSeen, { interval: 50, what: 'the pointer to reach the page' });
      await app.browser.execute(() => (window.__e2ePointer = undefined));
      await xdotool('mousemove', '--sync', ...probe);
      const seen = await waitFor(pointerSeen, { interval: 50, what: 'the probe to reach the page' });
      pageOrigin = [probe[0] - seen[0], probe[1] - seen[1]];
    }
    const rect = await app.browser.execute((el) => el.getBoundingClientRect().toJSON(), element);
    return [pageOrigin[0] + Math.round(rect.left + rect.width / 2), pageOrigin[1] + Math.round(rect.top + rect.height / 2)];
  }

  async function dragTab(from, to) {
    const tabs = await app.browser.$$('[data-testid="tab"]');
    const start = await screenPoint(tabs[from]);
    const end = await screenPoint(tabs[to]);
    await app.browser.execute(() => {
      window.__e2eDragOver = 0;
      document.addEventListener('dragover', () => (window.__e2eDragOver += 1), true);
    });
    await xdotool('mousemove', '--sync', ...start);
    await xdotool('mousedown', 1);
    try {
      await moveDraggedTab(start, end);
    } finally {
      // A button left held would turn every later click of the suite into a drag.
      await xdotool('mouseup', 1);
    }
  }

  async function moveDraggedTab(start, end) {
    // The drag begins only after the pointer has moved a few pixels with the button held.
    for (let step = 1; step <= 10; step++) {
      await xdotool('mousemove', '--sync', Math.round(start[0] + ((end[0] - start[0]) * step) / 10), end[1]);
      await sleep(50);
    }
    // The page learns of the drag asynchronously: keep the pointer moving over the target until it has.
    let wiggle = 0;
    await waitFor(
      async () => {
        wiggle = 1 - wiggle;
        await xdotool('mousemove', '--sync', end[0] + wiggle, end[1]);
        return (await app.browser.execute(() => window.__e2eDragOver)) > 0;
      },
      { interval: 100, what: 'the page to see the tab dragged over' },
    );
  }

  async function middleClick(element) {
    await xdotool('mousemove', '--sync', ...(await screenPoint(element)));
    await xdotool('click', 2);
  }
});
