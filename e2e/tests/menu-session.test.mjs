import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pngImage } from '../lib/documents.mjs';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor } from '../lib/harness.mjs';

// The application menu is GTK's, outside the web view: its labels are read back from the menu
// bar's widgets through an operation that exists only under automation, and its accelerators are
// pressed as real X key events to the focused window.

let app;
afterEach(saveArtifactsOnFailure(() => app));

const numbered = (lines) => Array.from({ length: lines }, (_, i) => `line ${i + 1}`).join('\n') + '\n';

async function pressKeys(keys) {
  const [id] = await visibleWindows(app.env);
  await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
  await run('xdotool', ['key', '--clearmodifiers', keys], { env: app.env });
}

async function menuBar() {
  const { value } = await app.invoke('plugin:menu|snapshot');
  return value;
}

// The first menu entry whose id, standard item or text is `key`.
function findEntry(entries, key) {
  for (const entry of entries ?? []) {
    if (entry.id === key || entry.predefined === key || entry.text === key) return entry;
    const inner = findEntry(entry.items, key);
    if (inner) return inner;
  }
  return undefined;
}

async function menuEntry(key) {
  return findEntry(await menuBar(), key);
}

// The menu is built by the page shortly after it starts.
const menuReady = () => waitFor(() => menuBar(), { what: 'the menu bar' });

const labels = (entries) => entries.map((entry) => (entry.separator ? '—' : entry.text));

function editorState() {
  return app.browser.execute(() => {
    const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
    if (!editor?.getModel()) return null;
    const { lineNumber, column } = editor.getPosition();
    return { text: editor.getValue(), line: lineNumber, column };
  });
}

const waitForText = (expected) =>
  waitFor(async () => (await editorState())?.text === expected, { what: `the editor to show ${JSON.stringify(expected.slice(0, 40))}` });

// The page ignores an open or a quit while a save is still under way; the tab shows when that is over.
const waitForSaved = () =>
  waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="tab-dirty"]') === null), { what: 'the tab to show as saved' });

async function focusEditor() {
  await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.focus());
  await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') !== null), { what: 'the editor to take the focus' });
}

const activeTab = () => app.browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.dataset.path ?? null);
const tabPaths = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => tab.dataset.path));

async function openFromTree(path) {
  const row = await app.browser.$(`[data-testid="tree-row"][data-path="${path}"]`);
  await row.waitForClickable({ timeout: 10000 });
  await row.click();
  await waitFor(async () => (await activeTab()) === path, { what: `${path} to become the active tab` });
}

async function openRecentFolder() {
  await app.browser.$('[data-testid="recent-folders"] button').click();
  await app.browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 10000 });
}

async function storedSession(dirs = app.dirs) {
  try {
    return JSON.parse(await readFile(join(dirs.config, 'ovek', 'session.json'), 'utf8'))['ovek-session'];
  } catch (error) {
    if (error.code === 'ENOENT') return undefined;
    throw error;
  }
}

const sessionFile = (snapshot) => JSON.stringify({ 'ovek-session': snapshot });
const tab = (path, line = 1, column = 1) => ({ path, cursor: { line, column } });

describe('the application menu', () => {
  let ws;
  before(async () => {
    app = await launchApp({
      windowManager: true,
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'a.md'), '# a\n');
        await writeFile(join(ws, 'b.md'), '# b\n');
        await writeFile(join(ws, 'p.png'), pngImage(8, 8));
        await writeFile(join(dirs.docs, 'x.md'), 'x\n');
        await writeFile(join(dirs.docs, 'y.md'), 'y\n');
        const settings = { recentFolders: [ws], recentFiles: [join(dirs.docs, 'x.md'), join(dirs.docs, 'y.md')] };
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': settings }));
      },
    });
    await menuReady();
  });
  after(() => app?.close());

  test('is built from the interface, with its own items bound to accelerators and the editing items left to the page', async () => {
    const bar = await menuBar();
    assert.deepEqual(labels(bar), ['Ovek', 'File', 'Edit', 'Window']);
    assert.deepEqual(labels(bar[0].items), ['About Ovek', 'Third-Party Licenses', '—', 'Check for Updates…', '—', 'Quit Ovek']);
    assert.deepEqual(labels(bar[3].items), ['Minimize', 'Full Screen']);
    assert.deepEqual(labels(findEntry(bar, 'Open Recent').items), ['x.md', 'y.md', '—', 'ws — Folder']);
    assert.deepEqual(await menuEntry('file-save'), { id: 'file-save', text: 'Save', enabled: false, accelerator: '<Control>s', bound: true });
    assert.deepEqual(await menuEntry('undo'), { predefined: 'undo', text: 'Undo', enabled: true, accelerator: '<Control>z', bound: false });
    assert.equal((await menuEntry('edit-search-files')).enabled, false);
  });

  test('Save follows the active document: enabled for text, disabled for an image and for the search tab', async () => {
    await openRecentFolder();
    await waitFor(async () => (await menuEntry('edit-search-files')).enabled, { what: 'Search in Files to be enabled' });
    assert.equal((await menuEntry('file-close')).enabled, false);

    await openFromTree(join(ws, 'a.md'));
    await waitFor(async () => (await menuEntry('file-save')).enabled, { what: 'Save to be enabled for a.md' });

    await openFromTree(join(ws, 'p.png'));
    await waitFor(async () => !(await menuEntry('file-save')).enabled, { what: 'Save to be disabled for an image' });
    const bar = await menuBar();
    assert.deepEqual(
      ['file-save', 'file-save-as', 'file-save-all', 'file-close'].map((id) => findEntry(bar, id).enabled),
      [false, false, false, true],
    );

    await pressKeys('shift+ctrl+f');
    await waitFor(async () => (await activeTab()) === 'ovek://search', { what: 'Shift+Ctrl+F to open the search tab' });
    await waitFor(async () => !(await menuEntry('file-save')).enabled, { what: 'Save to stay disabled for the search tab' });
    assert.equal((await menuEntry('file-close')).enabled, true);

    // A disabled item's accelerator does nothing: the file on disk stays as it was.
    await pressKeys('ctrl+s');
    assert.equal(await readFile(join(ws, 'a.md'), 'utf8'), '# a\n');
  });

  test('Ctrl+S is the menu accelerator and saves the active document', async () => {
    await openFromTree(join(ws, 'a.md'));
    await waitForText('# a\n');
    await focusEditor();
    await app.browser.keys(['Control', 'End']);
    await app.browser.keys('saved by Ctrl+S');
    await waitForText('# a\nsaved by Ctrl+S');
    await pressKeys('ctrl+s');
    await waitFor(async () => (await readFile(join(ws, 'a.md'), 'utf8')) === '# a\nsaved by Ctrl+S', { what: 'a.md to be written' });
  });

  test("Ctrl+Z in the editor undoes the editor's last change, and so does Undo from the menu", async () => {
    await waitForText('# a\nsaved by Ctrl+S');
    await focusEditor();
    await app.browser.keys(' one');
    await waitForText('# a\nsaved by Ctrl+S one');
    await pressKeys('ctrl+z');
    await waitForText('# a\nsaved by Ctrl+S');

    await app.browser.keys(' two');
    await waitForText('# a\nsaved by Ctrl+S two');
    assert.deepEqual(await app.invoke('plugin:menu|activate', { predefined: 'undo' }), { value: null });
    await waitForText('# a\nsaved by Ctrl+S');
    assert.deepEqual(await app.invoke('plugin:menu|activate', { predefined: 'redo' }), { value: null });
    await waitForText('# a\nsaved by Ctrl+S two');
  });

  test('Select All and Copy from the menu act on the focused editor', async () => {
    await focusEditor();
    await app.invoke('plugin:menu|activate', { predefined: 'selectAll' });
    await waitFor(
      () => app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.getSelection().endLineNumber === 2),
      { what: 'the whole text to be selected' },
    );
    await app.invoke('plugin:menu|activate', { predefined: 'copy' });
    await waitFor(async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { env: app.env })).stdout === '# a\nsaved by Ctrl+S two', {
      what: 'the clipboard to hold the text',
    });
  });

  test('an entry chosen from Open Recent moves to the top of the list at once', async () => {
    await pressKeys('ctrl+s');
    await waitFor(async () => (await readFile(join(ws, 'a.md'), 'utf8')) === '# a\nsaved by Ctrl+S two', { what: 'a.md to be saved' });
    await waitForSaved();
    await app.invoke('plugin:menu|activate', { id: 'recent-file-1' });
    await waitFor(async () => (await activeTab()) === join(app.dirs.docs, 'y.md'), { what: 'y.md to open' });
    await waitFor(async () => labels(findEntry(await menuBar(), 'Open Recent').items)[0] === 'y.md', { what: 'y.md at the top of Open Recent' });
    assert.deepEqual(labels(findEntry(await menuBar(), 'Open Recent').items), ['y.md', 'x.md', '—', 'ws — Folder']);
    assert.equal((await menuEntry('edit-search-files')).enabled, false);
  });

  test('after switching the language, the menu texts are in that language', async () => {
    await app.browser.$('[data-testid="language-button"]').click();
    await app.browser.$('[data-testid="language-menu"] button[lang="ja"]').click();
    await waitFor(async () => labels((await menuBar()) ?? [])[1] === 'ファイル', { timeout: 15000, what: 'the menu in Japanese' });
    const bar = await menuBar();
    assert.deepEqual(labels(bar), ['Ovek', 'ファイル', '編集', 'ウインドウ']);
    assert.deepEqual(labels(bar[1].items).slice(0, 4), ['新規ファイル', 'ファイルを開く…', 'フォルダーを開く…', '最近使った項目を開く']);
    assert.equal(findEntry(bar, 'undo').text, '取り消す');
  });
});

describe('the last session', () => {
  test('closing the window writes the session at once, and a restart brings back the tabs, the active one and its cursor', async () => {
    let ws;
    app = await launchApp({
      windowManager: true,
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        for (const name of ['a.md', 'b.md', 'c.md']) await writeFile(join(ws, name), numbered(60));
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
      },
    });
    await openRecentFolder();
    for (const name of ['a.md', 'b.md', 'c.md']) await openFromTree(join(ws, name));
    await openFromTree(join(ws, 'b.md'));
    await waitForText(numbered(60));
    // The cursor moves and the window closes at once, well within the half second the snapshot waits.
    await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.setPosition({ lineNumber: 40, column: 3 }));
    await pressKeys('alt+F4');
    assert.equal(await app.exitStatus(), 0);
    const written = await storedSession();
    assert.deepEqual(written, { rootPath: ws, tabs: [tab(join(ws, 'a.md')), tab(join(ws, 'b.md'), 40, 3), tab(join(ws, 'c.md'))], activeIndex: 1 });
    await app.close();

    // The next run, with the same files in its own folders.
    app = await launchApp({
      async prepare(dirs) {
        const again = join(dirs.docs, 'ws');
        await mkdir(again);
        for (const name of ['a.md', 'b.md', 'c.md']) await writeFile(join(again, name), numbered(60));
        await writeFile(join(dirs.config, 'ovek', 'session.json'), sessionFile(JSON.parse(JSON.stringify(written).replaceAll(ws, again))));
      },
    });
    ws = join(app.dirs.docs, 'ws');
    await waitFor(async () => (await activeTab()) === join(ws, 'b.md'), { what: 'b.md to come back active' });
    assert.deepEqual(await tabPaths(), ['a.md', 'b.md', 'c.md'].map((name) => join(ws, name)));
    await waitFor(async () => {
      const state = await editorState();
      return state?.line === 40 && state.column === 3;
    }, { what: 'the cursor at line 40, column 3' });
    await app.close();
  });

  test('a tab whose file was deleted is dropped and the last remaining tab becomes active', async () => {
    app = await launchApp({
      async prepare(dirs) {
        const ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'a.md'), 'A\n');
        await writeFile(join(ws, 'c.md'), 'C\n');
        const snapshot = { rootPath: ws, tabs: [tab(join(ws, 'a.md')), tab(join(ws, 'deleted.md'), 4, 2), tab(join(ws, 'c.md'))], activeIndex: 1 };
        await writeFile(join(dirs.config, 'ovek', 'session.json'), sessionFile(snapshot));
      },
    });
    const ws = join(app.dirs.docs, 'ws');
    await waitFor(async () => (await activeTab()) === join(ws, 'c.md'), { what: 'c.md to become active' });
    assert.deepEqual(await tabPaths(), [join(ws, 'a.md'), join(ws, 'c.md')]);
    await waitForText('C\n');
    assert.equal(await app.browser.$('[data-testid="error-notice"]').isExisting(), false);
    await app.close();
  });

  test('with "Restore last session" off the welcome page shows, and the snapshot is still written', async () => {
    let ws;
    app = await launchApp({
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'a.md'), 'A\n');
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { restoreSession: false, recentFolders: [ws] } }));
        await writeFile(join(dirs.config, 'ovek', 'session.json'), sessionFile({ rootPath: ws, tabs: [tab(join(ws, 'a.md'))], activeIndex: 0 }));
      },
    });
    await app.browser.$('[data-testid="welcome-page"]').waitForExist({ timeout: 10000 });
    await openRecentFolder();
    await waitFor(async () => (await storedSession())?.tabs?.length === 0, { what: 'the snapshot of the folder without tabs' });
    assert.deepEqual(await storedSession(), { rootPath: ws, tabs: [], activeIndex: 0 });
    await app.close();
  });

  test('a file given at launch replaces the restored session', async () => {
    let ws;
    app = await launchApp({
      files: ['given.md'],
      fileText: () => 'given\n',
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'a.md'), 'A\n');
        await writeFile(join(dirs.config, 'ovek', 'session.json'), sessionFile({ rootPath: ws, tabs: [tab(join(ws, 'a.md'))], activeIndex: 0 }));
      },
    });
    await waitFor(async () => (await activeTab()) === join(app.dirs.docs, 'given.md'), { what: 'the given file to be shown' });
    await waitForText('given\n');
    assert.deepEqual(await tabPaths(), [join(app.dirs.docs, 'given.md')]);
    assert.equal(await app.browser.$('[data-testid="file-tree"]').isExisting(), false);
    await app.close();
  });

  test('Quit with unsaved work asks first: Cancel keeps the application open, Discard quits', async () => {
    app = await launchApp({ windowManager: true, files: ['notes.md'], fileText: () => 'notes\n' });
    await waitForText('notes\n');
    await menuReady();
    await focusEditor();
    await app.browser.keys('unsaved ');
    await waitForText('unsaved notes\n');

    await pressKeys('ctrl+q');
    const dialog = await app.browser.$('[data-testid="unsaved-dialog"]');
    await dialog.waitForExist({ timeout: 10000 });
    await dialog.$('button=Cancel').click();
    await dialog.waitForExist({ reverse: true, timeout: 10000 });
    await pressKeys('ctrl+s');
    await waitFor(async () => (await readFile(join(app.dirs.docs, 'notes.md'), 'utf8')) === 'unsaved notes\n', { what: 'the app to still answer' });
    await waitForSaved();

    await focusEditor();
    await app.browser.keys('again ');
    await waitForText('unsaved again notes\n');
    await pressKeys('ctrl+q');
    await dialog.waitForExist({ timeout: 10000 });
    // The app ends while the click is being answered, so the driver may report the click as failed.
    await dialog.$('button=Discard').click().catch(() => {});
    assert.equal(await app.exitStatus(), 0);
    assert.equal(await readFile(join(app.dirs.docs, 'notes.md'), 'utf8'), 'unsaved notes\n');
    assert.deepEqual(await storedSession(), { rootPath: null, tabs: [tab(join(app.dirs.docs, 'notes.md'), 1, 15)], activeIndex: 0 });
    await app.close();
  });
});
