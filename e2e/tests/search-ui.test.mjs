import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor } from '../lib/harness.mjs';

// The search tab as a user drives it: the menu accelerator opens it (a real X key event to the
// focused window), then the page is used with the keyboard and the pointer.

let app;
afterEach(saveArtifactsOnFailure(() => app));

async function pressKeys(keys) {
  const [id] = await visibleWindows(app.env);
  await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
  await run('xdotool', ['key', '--clearmodifiers', keys], { env: app.env });
}

const searchPath = 'ovek://search';
const aText = 'one\ntwo\nthe cat sat\nfour\nfive\nsix\nseven\na cat again\nnine\nten\n';
const openText = 'open cat\nand cat\n';

describe('the project search tab', () => {
  let ws;
  const $ = (selector) => app.browser.$(selector);
  const activeTab = () => app.browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.getAttribute('title'));
  const counter = () => app.browser.execute(() => document.querySelector('[data-testid="search-counter"]')?.textContent.trim());
  const focusedTestId = () => app.browser.execute(() => document.activeElement?.dataset.testid ?? null);
  const editorState = () =>
    app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
      if (!editor?.getModel()) return null;
      const { lineNumber, column } = editor.getPosition();
      return { text: editor.getValue(), line: lineNumber, column };
    });
  // Whether the row of the line lies wholly inside the visible part of the results area.
  const rowInView = (key) =>
    app.browser.execute((lineKey) => {
      const area = document.querySelector('[data-testid="search-results"]').getBoundingClientRect();
      const row = [...document.querySelectorAll('[data-line-key]')].find((el) => el.dataset.lineKey === lineKey);
      if (!row) return false;
      const box = row.getBoundingClientRect();
      return box.top >= area.top && box.bottom <= area.bottom;
    }, key);

  async function selectTab(path) {
    await $(`[data-testid="tab"][title="${path}"]`).click();
    await waitFor(async () => (await activeTab()) === path, { what: `${path} to become the active tab` });
  }

  async function searchFor(text) {
    const box = await $('[data-testid="search-query"]');
    await box.setValue(text);
    await app.browser.keys('Enter');
  }

  before(async () => {
    app = await launchApp({
      windowManager: true,
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(join(ws, 'notes'), { recursive: true });
        await writeFile(join(ws, 'notes', 'a.md'), aText);
        await writeFile(join(ws, 'b.md'), 'b has a cat\n');
        await writeFile(join(ws, 'open.md'), openText);
        // Enough files for the results to scroll.
        await mkdir(join(ws, 'many'));
        for (let n = 0; n < 30; n++) await writeFile(join(ws, 'many', `m${String(n).padStart(2, '0')}.md`), `file ${n}\ncat ${n}\n`);
        // 11 × 1000 matches of "zq": more than the core's limit.
        await mkdir(join(ws, 'zq'));
        for (let n = 0; n < 11; n++) await writeFile(join(ws, 'zq', `z${n}.md`), 'zq\n'.repeat(1000));
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
      },
    });
    await $('[data-testid="recent-folders"] button').click();
    const row = await $(`[data-testid="tree-row"][data-path="${join(ws, 'open.md')}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    await waitFor(async () => (await activeTab()) === join(ws, 'open.md'), { what: 'open.md to become the active tab' });
    // Undo after Replace all needs the tab's history, which begins once the editor has shown the text.
    await waitFor(async () => (await editorState())?.text === openText, { what: 'the editor to show open.md' });
  });
  after(() => app?.close());

  test('Shift+Ctrl+F opens it with the query box focused; Enter searches and the counter reads 1/N', async () => {
    await pressKeys('shift+ctrl+f');
    await waitFor(async () => (await activeTab()) === searchPath, { what: 'Shift+Ctrl+F to open the search tab' });
    await waitFor(async () => (await focusedTestId()) === 'search-query', { what: 'the query box to take the focus' });
    await app.browser.keys('cat');
    await app.browser.keys('Enter');
    await waitFor(async () => (await counter()) === '1/35', { what: 'the counter to read 1/35' });
    const tabText = await app.browser.execute((path) => document.querySelector(`[data-testid="tab"][title="${path}"]`)?.textContent.trim(), searchPath);
    assert.equal(tabText, 'cat', 'the search tab shows the submitted query');
  });

  test('Previous from the first match wraps to the last, Next wraps back, each scrolling its line into view', async () => {
    await $('[data-testid="search-previous"]').click();
    await waitFor(async () => (await counter()) === '35/35', { what: 'the counter to read 35/35' });
    await waitFor(() => rowInView(`${join(ws, 'open.md')}:2`), { what: 'the last match to scroll into view' });
    assert.equal(await rowInView(`${join(ws, 'many', 'm00.md')}:2`), false, 'the results are long enough to scroll');
    await $('[data-testid="search-next"]').click();
    await waitFor(async () => (await counter()) === '1/35', { what: 'the counter to wrap to 1/35' });
    await waitFor(() => rowInView(`${join(ws, 'many', 'm00.md')}:2`), { what: 'the first match to scroll into view' });
  });

  test('clicking a context line opens its file at that line, column 1', async () => {
    const a = join(ws, 'notes', 'a.md');
    // Sections far from view are built once scrolled to.
    await app.browser.execute((path) => document.querySelector(`[data-result-path="${path}"]`).scrollIntoView(), a);
    const row = await $(`[data-line-key="${a}:1"]`);
    await row.waitForExist({ timeout: 5000 });
    await row.click();
    await waitFor(async () => (await activeTab()) === a, { what: 'a.md to open' });
    await waitFor(async () => {
      const state = await editorState();
      return state?.text === aText && state.line === 1 && state.column === 1;
    }, { what: 'the cursor at line 1, column 1 of a.md' });
    await selectTab(searchPath);
    assert.equal(await counter(), '0/35', 'no match is active after a context line');
  });

  test('Replace all asks first, rewrites closed files on disk, changes open tabs only in memory, and Undo takes a tab back', async () => {
    await $('button[aria-label="Find and replace"]').click();
    await waitFor(async () => (await focusedTestId()) === 'search-replace', { what: 'the replace box to take the focus' });
    await app.browser.keys('dog');
    await $('[data-testid="search-replace-all"]').click();
    const dialog = await $('[data-testid="replace-all-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    assert.match(await dialog.getText(), /Replace 35 matches across 33 files\?/);
    await $('[data-testid="replace-all-confirm"]').click();
    await waitFor(async () => (await counter()) === '0/0', { what: 'the search after replacing to find nothing' });

    assert.equal(await readFile(join(ws, 'b.md'), 'utf8'), 'b has a dog\n');
    assert.equal(await readFile(join(ws, 'many', 'm07.md'), 'utf8'), 'file 7\ndog 7\n');
    // Open tabs are left unsaved: their files keep the old text.
    assert.equal(await readFile(join(ws, 'open.md'), 'utf8'), openText);
    assert.equal(await readFile(join(ws, 'notes', 'a.md'), 'utf8'), aText);
    for (const path of [join(ws, 'open.md'), join(ws, 'notes', 'a.md')]) {
      assert.ok(await $(`[data-testid="tab"][title="${path}"] [data-testid="tab-dirty"]`).isExisting(), `${path} is marked unsaved`);
    }

    await selectTab(join(ws, 'open.md'));
    await waitFor(async () => (await editorState())?.text === 'open dog\nand dog\n', { what: 'the tab to show the replaced text' });
    await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.focus());
    // Keys sent before the editor has the focus would go elsewhere.
    await waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.hasTextFocus()), {
      what: 'the editor to take the focus',
    });
    await app.browser.keys(['Control', 'z']);
    await waitFor(async () => (await editorState())?.text === openText, { what: 'Ctrl+Z to bring the old text back' });
  });

  test('an unsaved tab is searched in memory, with Unicode word boundaries', async () => {
    await app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      editor.setPosition({ lineNumber: 3, column: 1 });
      editor.trigger('keyboard', 'type', { text: 'Ya está. Estás' });
    });
    await waitFor(async () => (await editorState())?.text === `${openText}Ya está. Estás`, { what: 'the typed text' });
    await selectTab(searchPath);
    await $('button[aria-label="Match whole words"]').click();
    await searchFor('está');
    await waitFor(async () => (await counter()) === '1/1', { what: 'one whole-word match, in the unsaved text' });
    const marks = await app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="search-line"]')].filter((row) => row.querySelector('mark')).map((row) => [row.dataset.lineKey, row.querySelector('mark').textContent]),
    );
    assert.deepEqual(marks, [[`${join(ws, 'open.md')}:3`, 'está']]);
    await $('button[aria-label="Match whole words"]').click();
  });

  test('a search that reaches the limit says so, with 10000', async () => {
    await searchFor('zq');
    const notice = await $('[data-testid="search-truncated"]');
    await notice.waitForDisplayed({ timeout: 20000 });
    assert.equal(await notice.getText(), 'Results are limited to 10000 matches. Refine your search.');
    assert.equal(await counter(), '1/10000');
  });

  test('an invalid regular expression shows its error', async () => {
    await $('button[aria-label="Use regular expression"]').click();
    await searchFor('(');
    const error = await $('[data-testid="search-error"]');
    await error.waitForDisplayed({ timeout: 5000 });
    assert.match(await error.getText(), /^Invalid regular expression: \S/);
  });

  test('Escape closes the search tab', async () => {
    await $('[data-testid="search-query"]').click();
    await app.browser.keys('Escape');
    await waitFor(async () => !(await $(`[data-testid="tab"][title="${searchPath}"]`).isExisting()), { what: 'the search tab to close' });
  });
});
