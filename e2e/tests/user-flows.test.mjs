import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { choosePath } from '../lib/file-chooser.mjs';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

const originals = {
  'notes.md': '# Notes\n\nThe original text.\n',
  'todo.md': '# Todo\n\n- write the tests\n',
};

// A user's day in one launch, only through what they see: the welcome page, the system file
// chooser, the code editor, the header, the tabs and the unsaved-changes question.
describe('user flows through the real dialogs', () => {
  let ws;
  const $ = (selector) => app.browser.$(selector);
  const tabSelector = (path) => `[data-testid="tab"][title="${path}"]`;
  const tabTitles = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => tab.getAttribute('title') ?? tab.textContent.trim()));
  const activeTab = () => app.browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.getAttribute('title'));
  const treePaths = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="tree-row"]')].map((row) => row.dataset.path));
  const saveState = () => app.browser.execute(() => document.querySelector('[data-testid="save-state"]')?.textContent.trim());
  const editorText = () =>
    app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
      return editor?.getModel() ? editor.getValue() : null;
    });
  const waitForText = (expected) => waitFor(async () => (await editorText()) === expected, { what: `the editor to show ${JSON.stringify(expected)}` });
  const waitForSaveState = (expected) => waitFor(async () => (await saveState()) === expected, { what: `the footer to say ${expected}` });

  async function openFromTree(name) {
    const row = await $(`[data-testid="tree-row"][data-path="${join(ws, name)}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    await waitFor(async () => (await activeTab()) === join(ws, name), { what: `${name} to become the active tab` });
  }

  // A click into the text puts the keyboard there; Ctrl+End then goes to the end as a user would.
  // One key per call: within one call the driver drops the second of two equal keys in a row.
  async function typeAtEnd(text) {
    const lines = await $('[data-testid="code-editor"] .view-lines');
    await lines.waitForClickable({ timeout: 10000 });
    await lines.click();
    await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') !== null), { what: 'the editor to take the focus' });
    await app.browser.keys(['Control', 'End']);
    for (const key of text) await app.browser.keys(key === '\n' ? 'Enter' : key);
  }

  // Menu accelerators belong to the window, not the page: pressed as the system would.
  async function pressKeys(keys) {
    const [id] = await visibleWindows(app.env);
    await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
    await run('xdotool', ['key', '--clearmodifiers', keys], { env: app.env });
  }

  async function waitForQuestion(fileName) {
    const dialog = await $('[data-testid="unsaved-dialog"]');
    // The question fades in: its texts read as empty until it shows.
    await dialog.$('h2').waitForDisplayed({ timeout: 5000 });
    assert.equal(await dialog.$('h2').getText(), 'Unsaved changes');
    assert.equal(await dialog.$('p').getText(), `"${fileName}" has unsaved changes. Do you want to save them?`);
    return dialog;
  }

  async function answerQuestion(fileName, button) {
    const dialog = await waitForQuestion(fileName);
    await dialog.$(`button=${button}`).click();
    await dialog.waitForExist({ reverse: true, timeout: 5000 });
  }

  before(async () => {
    app = await launchApp({
      windowManager: true,
      async prepare(dirs) {
        ws = join(dirs.docs, 'notebook');
        await mkdir(ws);
        for (const [name, text] of Object.entries(originals)) await writeFile(join(ws, name), text);
      },
    });
  });
  after(() => app?.close());

  test('Open Folder on the welcome page opens the folder typed into the system chooser', async () => {
    await $('[data-testid="start-openFolder"]').click();
    await choosePath(app.env, 'Open Folder', ws);
    await $('[data-testid="empty-page"]').waitForExist({ timeout: 10000 });
    await waitFor(async () => (await treePaths()).length === 2, { what: 'the tree to list the folder' });
    assert.deepEqual((await treePaths()).sort(), [join(ws, 'notes.md'), join(ws, 'todo.md')]);
    assert.equal(await app.browser.execute(() => document.querySelector('[data-testid="folder-name"]').textContent), 'notebook');
  });

  test('New File, typed text and Save As through the system chooser write exactly that text', async () => {
    const draft = join(ws, 'draft.md');
    const typed = '# Draft\n\nWritten in Ovek: grüße, café – 文字.';
    await $('[data-testid="empty-newFile"]').click();
    await waitFor(async () => JSON.stringify(await tabTitles()) === '["Untitled"]', { what: 'the Untitled tab' });
    await typeAtEnd(typed);
    await waitForText(typed);
    await waitForSaveState('Unsaved');

    await $('[data-testid="save-as-button"]').click();
    await choosePath(app.env, 'Save', draft);
    await waitFor(async () => (await activeTab()) === draft, { what: 'the draft.md tab' });
    assert.equal(await readFile(draft, 'utf8'), typed);
    assert.deepEqual(await tabTitles(), [draft]);
    assert.equal(await app.browser.execute((selector) => document.querySelector(selector).textContent.trim(), tabSelector(draft)), 'draft.md');
    await waitForSaveState('Saved');
    await $(`[data-testid="tree-row"][data-path="${draft}"]`).waitForExist({ timeout: 10000 });
  });

  test('closing a dirty tab asks first: the question takes the keys, Escape or Cancel keeps the tab and its edits, Discard closes it and drops them', async () => {
    const notes = join(ws, 'notes.md');
    const edited = `${originals['notes.md']}An edit.`;
    await openFromTree('notes.md');
    await waitForText(originals['notes.md']);
    await typeAtEnd('An edit.');
    await waitForText(edited);
    await waitForSaveState('Unsaved');
    await $(`${tabSelector(notes)} [data-testid="tab-dirty"]`).waitForExist({ timeout: 5000 });

    // Keys typed after Ctrl+W reach the question, not the text behind it; Escape answers Cancel
    // and the keys go back to the text.
    await pressKeys('ctrl+w');
    const dialog = await waitForQuestion('notes.md');
    const focusedButton = () => app.browser.execute(() => document.activeElement?.closest('[data-testid="unsaved-dialog"]') ? document.activeElement.textContent.trim() : null);
    await waitFor(async () => (await focusedButton()) === 'Cancel', { what: 'Cancel to take the focus' });
    await app.browser.keys('x');
    await app.browser.keys('Escape');
    await dialog.waitForExist({ reverse: true, timeout: 5000 });
    await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') !== null), { what: 'the editor to take the focus back' });
    assert.equal(await editorText(), edited);
    assert.equal(await activeTab(), notes);

    await $(`${tabSelector(notes)} + [data-testid="tab-close"]`).click();
    await answerQuestion('notes.md', 'Cancel');
    assert.equal(await activeTab(), notes);
    assert.equal(await editorText(), edited);
    assert.equal(await saveState(), 'Unsaved');

    await $(`${tabSelector(notes)} + [data-testid="tab-close"]`).click();
    await answerQuestion('notes.md', 'Discard');
    await waitFor(async () => !(await tabTitles()).includes(notes), { what: 'the notes.md tab to close' });
    assert.equal(await readFile(notes, 'utf8'), originals['notes.md']);

    await openFromTree('notes.md');
    await waitForText(originals['notes.md']);
    assert.equal(await saveState(), 'Saved');
  });

  test('Save in the question writes the closing tab to disk', async () => {
    const todo = join(ws, 'todo.md');
    const edited = `${originals['todo.md']}- answer the question`;
    await openFromTree('todo.md');
    await waitForText(originals['todo.md']);
    await typeAtEnd('- answer the question');
    await waitForText(edited);

    await $(`${tabSelector(todo)} + [data-testid="tab-close"]`).click();
    await answerQuestion('todo.md', 'Save');
    await waitFor(async () => !(await tabTitles()).includes(todo), { what: 'the todo.md tab to close' });
    assert.equal(await readFile(todo, 'utf8'), edited);
  });
});
