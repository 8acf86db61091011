import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, run, saveArtifactsOnFailure, visibleWindows, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// Changes come from another program, as `git pull` or a sync tool would make them.
const shell = (script, ...args) => run('/bin/bash', ['-c', script, 'bash', ...args], { timeout: 30000 });

const row = (path) => app.browser.$(`[data-testid="tree-row"][data-path="${path}"]`);
const rowExists = (path) => app.browser.execute((p) => document.querySelector(`[data-testid="tree-row"][data-path="${CSS.escape(p)}"]`) !== null, path);

// Runs script, the source of a function (editor, ...args), on the code editor the page exposes under WebDriver.
function editor(script, ...args) {
  return app.browser.execute(`const e = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor; return (${script})(e, ...arguments);`, ...args);
}

const editorText = () => editor('(e) => e.getValue()');
const noticeShown = () => app.browser.execute(() => document.querySelector('[data-testid="disk-notice"]') !== null);

async function clickButton(container, label) {
  const button = await app.browser.$(`//*[@data-testid="${container}"]//button[normalize-space()="${label}"]`);
  await button.waitForClickable({ timeout: 5000 });
  await button.click();
}

async function save() {
  await (await app.browser.$('button[aria-label="Save"]')).click();
}

// Types at the end of the document, as the keyboard would.
async function typeAtEnd(text) {
  await editor('(e, text) => { e.setPosition(e.getModel().getFullModelRange().getEndPosition()); e.trigger("keyboard", "type", { text }); }', text);
}

describe('a folder that changes on disk', () => {
  let ws;
  let notes;
  before(async () => {
    ws = await realpath(await mkdtemp(join(tmpdir(), 'ovek-disk-')));
    await mkdir(join(ws, 'docs'));
    await mkdir(join(ws, 'burst'));
    await writeFile(join(ws, 'docs', 'guide.md'), '# Guide\n');
    notes = join(ws, 'notes.md');
    await writeFile(notes, 'line one\nline two\nline three\n');
    app = await launchApp({ configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }) } });
    await waitFor(() => app.browser.execute((path) => [...document.querySelectorAll('button')].some((b) => b.title === path || b.textContent.trim() === path), ws), {
      what: 'the recent folder on the welcome page',
    });
    await app.browser.execute((path) => [...document.querySelectorAll('button')].find((b) => b.title === path || b.textContent.trim() === path).click(), ws);
    await (await row(notes)).waitForExist({ timeout: 10000 });
    await (await row(notes)).click();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor?.getModel() != null)) && (await editorText()) === 'line one\nline two\nline three\n', {
      what: 'notes.md in the editor',
    });
  });
  after(async () => {
    await app?.close();
    if (ws) await rm(ws, { recursive: true, force: true });
  });

  test('a clean document changed by another program shows the new text in place, cursor kept, undoable in one step', async () => {
    await editor('(e) => e.setPosition({ lineNumber: 3, column: 6 })');
    await shell('printf "line ONE changed\\nline two\\nline three\\n" > "$1"', notes);

    await waitFor(async () => (await editorText()) === 'line ONE changed\nline two\nline three\n', { timeout: 3000, what: 'the new text in the editor' });
    assert.deepEqual(await editor('(e) => [e.getPosition().lineNumber, e.getPosition().column]'), [3, 6]);
    assert.equal(await noticeShown(), false);

    await editor('(e) => e.trigger("test", "undo", null)');
    assert.equal(await editorText(), 'line one\nline two\nline three\n');
    await editor('(e) => e.trigger("test", "redo", null)');
    assert.equal(await editorText(), 'line ONE changed\nline two\nline three\n');
  });

  test('the window title names the document and the folder, with a dot while it is dirty', async () => {
    const [id] = await visibleWindows(app.env);
    const title = async () => (await run('xdotool', ['getwindowname', id], { env: app.env })).stdout.trim();
    await waitFor(async () => (await title()) === `notes.md — ${basename(ws)} — Ovek`, { what: 'the clean title' });
    await typeAtEnd('x');
    await waitFor(async () => (await title()) === `• notes.md — ${basename(ws)} — Ovek`, { what: 'the dirty title' });
    await editor('(e) => e.trigger("test", "undo", null)');
    await waitFor(async () => (await title()) === `notes.md — ${basename(ws)} — Ovek`, { what: 'the clean title again' });
  });

  test('a dirty document keeps the edits and gets a notice; "Keep my version" then saves mine without a question', async () => {
    await typeAtEnd('mine\n');
    await shell('printf "theirs 1\\n" > "$1"', notes);
    await waitFor(noticeShown, { what: 'the changed-on-disk notice' });
    assert.equal(await editorText(), 'line ONE changed\nline two\nline three\nmine\n');

    await clickButton('disk-notice', 'Keep my version');
    await waitFor(async () => !(await noticeShown()), { what: 'the notice to go' });
    await save();
    await waitFor(async () => (await readFile(notes, 'utf8')) === 'line ONE changed\nline two\nline three\nmine\n', { what: 'my text on disk' });
    assert.equal(await app.browser.execute(() => document.querySelector('[data-testid="overwrite-dialog"]') !== null), false);
  });

  test('"Reload" takes the other program\'s text', async () => {
    await typeAtEnd('more of mine\n');
    await shell('printf "theirs 2\\n" > "$1"', notes);
    await waitFor(noticeShown, { what: 'the changed-on-disk notice' });
    await clickButton('disk-notice', 'Reload');
    await waitFor(async () => (await editorText()) === 'theirs 2\n', { what: 'their text in the editor' });
    assert.equal(await noticeShown(), false);
  });

  test('saving over another program\'s change asks first: Cancel keeps their file, Overwrite writes mine', async () => {
    await typeAtEnd('mine again\n');
    await shell('printf "theirs 3\\n" > "$1"', notes);
    await waitFor(noticeShown, { what: 'the changed-on-disk notice' });

    await save();
    await clickButton('overwrite-dialog', 'Cancel');
    assert.equal(await readFile(notes, 'utf8'), 'theirs 3\n');

    await save();
    await clickButton('overwrite-dialog', 'Overwrite');
    await waitFor(async () => (await readFile(notes, 'utf8')) === 'theirs 2\nmine again\n', { what: 'my text on disk' });
    await waitFor(async () => !(await noticeShown()), { what: 'the notice to go' });
  });

  test('a deleted open file keeps its text with a struck tab; saving writes it back', async () => {
    await shell('rm "$1"', notes);
    const deletedMark = () => app.browser.execute((path) => document.querySelector(`[data-testid="tab"][data-path="${CSS.escape(path)}"] [data-testid="tab-deleted"]`) !== null, notes);
    await waitFor(deletedMark, { what: 'the deleted mark on the tab' });
    assert.equal(await editorText(), 'theirs 2\nmine again\n');
    await waitFor(async () => !(await rowExists(notes)), { what: 'the row to go' });

    await typeAtEnd('back\n');
    await save();
    await waitFor(async () => (await readFile(notes, 'utf8').catch(() => '')) === 'theirs 2\nmine again\nback\n', { what: 'the file written back' });
    await waitFor(async () => !(await deletedMark()), { what: 'the mark to go' });
    await waitFor(() => rowExists(notes), { what: 'the row back in the tree' });
  });

  test('files created, deleted and renamed by another program come and go in the tree; an expanded folder stays so', async () => {
    await (await row(join(ws, 'docs'))).click();
    await waitFor(() => rowExists(join(ws, 'docs', 'guide.md')), { what: 'docs expanded' });

    await shell('printf "x\\n" > "$1/docs/added.md" && printf "y\\n" > "$1/top.md"', ws);
    await waitFor(async () => (await rowExists(join(ws, 'docs', 'added.md'))) && (await rowExists(join(ws, 'top.md'))), { what: 'the new files' });
    const order = await app.browser.execute(() => [...document.querySelectorAll('[data-testid="tree-row"]')].map((r) => r.dataset.path));
    assert.ok(order.indexOf(join(ws, 'docs', 'added.md')) < order.indexOf(join(ws, 'docs', 'guide.md')), 'added.md sorts before guide.md');

    await shell('mv "$1/top.md" "$1/renamed.md" && rm "$1/docs/added.md"', ws);
    await waitFor(async () => (await rowExists(join(ws, 'renamed.md'))) && !(await rowExists(join(ws, 'top.md'))) && !(await rowExists(join(ws, 'docs', 'added.md'))), {
      what: 'the tree after the rename and the deletion',
    });
    assert.equal(await rowExists(join(ws, 'docs', 'guide.md')), true);
  });

  test('5,000 files created at once give one re-list, and the window keeps answering', async () => {
    const relists = () => app.browser.execute(() => document.querySelector('[data-testid="app-root"]').ovekFolderWatch.relistCount);
    const before = await relists();
    await shell('cd "$1/burst" && touch f{1..5000}.md', ws);
    const started = Date.now();
    assert.equal(await app.browser.execute(() => 42), 42);
    await waitFor(async () => (await relists()) > before, { timeout: 10000, what: 'a re-list' });
    // Time for a second re-list to come, if the burst were split.
    await sleep(Math.max(0, 2500 - (Date.now() - started)));
    assert.equal(await relists(), before + 1);

    await (await row(join(ws, 'burst'))).click();
    await waitFor(() => rowExists(join(ws, 'burst', 'f4999.md')), { what: 'the burst in the tree' });
  });
});
