import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, readdir, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// A service of the running page, as the views reach it.
function service(name) {
  return `document.querySelector('app-root').__vue_app__._context.provides[Object.getOwnPropertySymbols(document.querySelector('app-root').__vue_app__._context.provides).find((key) => key.description === '${name}')]`;
}

async function typeInEditor(text) {
  await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.focus());
  await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') !== null), { what: 'the editor to take the focus' });
  await app.browser.keys(['Control', 'End']);
  await app.browser.keys(text);
}

async function openFromTree(path) {
  const row = await app.browser.$(`[data-testid="tree-row"][data-path="${path}"]`);
  await row.waitForClickable({ timeout: 10000 });
  await row.click();
  await waitFor(() => app.browser.execute((p) => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.title === p, path), {
    what: `${path} to become the active tab`,
  });
  await waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor?.getModel() != null), {
    what: 'the editor',
  });
}

describe('unsaved work survives a crash', () => {
  let ws;
  let saved;
  before(async () => {
    ws = await realpath(await mkdtemp(join(tmpdir(), 'ovek-crash-')));
    saved = await realpath(await mkdtemp(join(tmpdir(), 'ovek-crash-user-')));
    await writeFile(join(ws, 'a.md'), '# A\n');
    await writeFile(join(ws, 'b.md'), '# B\n');
  });
  after(async () => {
    await app?.close();
    await rm(ws, { recursive: true, force: true });
    await rm(saved, { recursive: true, force: true });
  });

  test('text typed in two documents and the untitled one is back, dirty, after kill -9, with session restore off', async () => {
    const settings = { 'ovek-settings': { recentFolders: [ws], restoreSession: false } };
    app = await launchApp({ configFiles: { 'settings.json': JSON.stringify(settings) } });
    await app.browser.$(`[data-testid="recent-folders"] button[title="${ws}"]`).click();
    await openFromTree(join(ws, 'a.md'));
    await typeInEditor('one');
    await openFromTree(join(ws, 'b.md'));
    await typeInEditor('two');
    await app.browser.execute(`${service('coordinator')}.newDocument()`);
    await waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="tab"]:not([title])') !== null), { what: 'the untitled tab' });
    // No letter twice in a row: the driver drops the second of two equal key presses.
    await typeInEditor('draft words');

    // Typing may pause long enough for a backup of part of the text: wait for the whole of each.
    const backups = join(app.dirs.data, 'ovek', 'backups');
    const backedUp = async () => {
      // A backup being written sits beside the others under a temporary name until it is complete.
      const names = (await readdir(backups).catch(() => [])).filter((name) => name.endsWith('.json'));
      const texts = await Promise.all(names.map(async (name) => JSON.parse(await readFile(join(backups, name), 'utf8')).content));
      return JSON.stringify(texts.sort()) === JSON.stringify(['# A\none', '# B\ntwo', 'draft words']);
    };
    await waitFor(backedUp, { what: 'the three texts backed up', timeout: 5000 });

    const pid = Number(await readFile(join(app.dirs.root, 'app.pid'), 'utf8'));
    process.kill(pid, 'SIGKILL');
    assert.equal(await app.exitStatus(), 137);
    // The same user starts the app again: its config and data folders as the killed run left them.
    await cp(app.dirs.data, join(saved, 'data'), { recursive: true });
    await cp(app.dirs.config, join(saved, 'config'), { recursive: true });
    await app.close();

    app = await launchApp({
      async prepare(dirs) {
        await cp(join(saved, 'data'), dirs.data, { recursive: true });
        await cp(join(saved, 'config'), dirs.config, { recursive: true });
      },
    });
    await app.browser.$('[data-testid="recovery-notice"]').waitForDisplayed({ timeout: 10000 });
    const state = await app.browser.execute(`
      const ws = ${service('workspace')};
      const editor = ${service('editor')};
      return {
        root: ws.rootPath,
        tabs: ws.openTabs,
        untitled: ws.isUntitled,
        active: [editor.content, editor.isDirty],
        parked: [...editor.buffers].map(([path, b]) => [path, b.content, b.content !== b.savedContent]),
        marked: [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => tab.querySelector('[data-testid="tab-dirty"]') !== null),
        notice: document.querySelector('[data-testid="recovery-notice"]').textContent,
      };
    `);
    assert.deepEqual(
      { ...state, notice: undefined },
      {
        root: ws,
        tabs: [join(ws, 'a.md'), join(ws, 'b.md')],
        untitled: true,
        active: ['draft words', true],
        parked: [
          [join(ws, 'a.md'), '# A\none', true],
          [join(ws, 'b.md'), '# B\ntwo', true],
          ],
        marked: [true, true, true],
        notice: undefined,
      },
    );
    assert.match(state.notice, /a\.md, b\.md, Untitled/);
  });
});
