import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { access, mkdir, mkdtemp, readFile, readdir, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, readSettings, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

const exists = (path) => access(path).then(() => true, () => false);


const row = (path) => app.browser.$(`[data-testid="tree-row"][data-path="${path}"]`);

// The entry menu opened from the keyboard (Shift+F10 on the focused row): the driver's right
// click also releases the primary button, which the page sees as a left click.
async function chooseInMenu(path, label) {
  await app.browser.execute((el) => el.focus(), await row(path));
  await app.browser.keys(['Shift', 'F10']);
  const item = await app.browser.$(`//*[@data-testid="entry-menu"]//button[normalize-space()="${label}"]`);
  await item.waitForClickable({ timeout: 5000 });
  await item.click();
}

// Keys go to the focused name field as a user types them: WebDriver's own clear and send-keys
// would take the focus away (which cancels the field) or type after the selected text.
async function typeName(text) {
  const field = await app.browser.$('[data-testid="tree-name-field"]');
  await field.waitForExist({ timeout: 5000 });
  await waitFor(() => app.browser.execute(() => document.activeElement?.dataset.testid === 'tree-name-field'), { what: 'the focused name field' });
  await app.browser.keys(['Control', 'a']);
  await app.browser.keys(text);
}

async function tabs() {
  return app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => [tab.getAttribute('title'), tab.getAttribute('aria-selected')]),
  );
}

// The real app with a folder opened from the welcome page's recent list; each test goes on from the last.
describe('the file tree', () => {
  let ws;
  before(async () => {
    // Beside the app's data folder, on the same file system, so the Trash is the test user's own.
    ws = await realpath(await mkdtemp(join(tmpdir(), 'ovek-tree-')));
    await mkdir(join(ws, 'docs'));
    await writeFile(join(ws, 'docs', 'guide.md'), '# Guide\n');
    await writeFile(join(ws, 'report.md'), '# Report\n');
    app = await launchApp({ configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }) } });
    const entry = await waitFor(
      () => app.browser.execute((path) => [...document.querySelectorAll('button')].some((b) => b.title === path || b.textContent.trim() === path), ws),
      { what: 'the recent folder on the welcome page' },
    );
    assert.ok(entry);
    await app.browser.execute((path) => [...document.querySelectorAll('button')].find((b) => b.title === path || b.textContent.trim() === path).click(), ws);
    await (await row(join(ws, 'report.md'))).waitForExist({ timeout: 10000 });
  });
  after(async () => {
    await app?.close();
    if (ws) await rm(ws, { recursive: true, force: true });
  });

  test('"draft" is refused while it clashes, then created as draft.md, opened, and first among the recent files', async () => {
    await (await app.browser.$('[data-testid="sidebar"] button[aria-label="New file"]')).click();
    await typeName('Report');
    const message = await app.browser.$('[data-testid="tree-name-error"]');
    await waitFor(async () => (await message.getText()) === 'A file or folder with that name already exists', { what: 'the clash message' });
    await app.browser.keys('Enter');
    assert.equal(await exists(join(ws, 'Report.md')), false);

    await typeName('draft');
    await waitFor(async () => (await message.getText()) === '', { what: 'the message to go' });
    await app.browser.keys('Enter');

    const draft = join(ws, 'draft.md');
    await (await row(draft)).waitForExist({ timeout: 10000 });
    assert.equal(await readFile(draft, 'utf8'), '');
    assert.equal(await (await row(draft)).getAttribute('aria-current'), 'true');
    assert.deepEqual(await tabs(), [[draft, 'true']]);
    await waitFor(async () => (await readSettings(app.dirs))?.recentFiles?.[0] === draft, { what: 'draft.md among the recent files' });
  });

  test('renaming draft.md to "notes" gives notes.md and moves its tab', async () => {
    await chooseInMenu(join(ws, 'draft.md'), 'Rename');
    await typeName('notes');
    await app.browser.keys('Enter');
    const notes = join(ws, 'notes.md');
    await (await row(notes)).waitForExist({ timeout: 10000 });
    assert.equal(await exists(join(ws, 'draft.md')), false);
    assert.deepEqual(await tabs(), [[notes, 'true']]);
  });

  test('copy and paste of report.md makes "report copy.md", then "report copy 2.md"', async () => {
    const report = join(ws, 'report.md');
    await chooseInMenu(report, 'Copy');
    await chooseInMenu(report, 'Paste');
    await (await row(join(ws, 'report copy.md'))).waitForExist({ timeout: 10000 });
    await chooseInMenu(report, 'Paste');
    await (await row(join(ws, 'report copy 2.md'))).waitForExist({ timeout: 10000 });
    assert.equal(await readFile(join(ws, 'report copy 2.md'), 'utf8'), '# Report\n');
    assert.equal(await readFile(report, 'utf8'), '# Report\n');
  });

  test('cut and paste into another folder moves the file and its tab', async () => {
    const moved = join(ws, 'docs', 'notes.md');
    await chooseInMenu(join(ws, 'notes.md'), 'Cut');
    await chooseInMenu(join(ws, 'docs'), 'Paste');
    await (await row(moved)).waitForExist({ timeout: 10000 });
    assert.equal(await exists(join(ws, 'notes.md')), false);
    assert.equal(await exists(moved), true);
    assert.deepEqual(await tabs(), [[moved, 'true']]);
  });

  test('Delete, confirmed in the Trash dialog, puts the file in the Trash and closes its tab', async () => {
    const notes = join(ws, 'docs', 'notes.md');
    await chooseInMenu(notes, 'Delete');
    const confirm = await app.browser.$('//*[@data-testid="delete-dialog"]//button[normalize-space()="Move to Trash"]');
    await confirm.waitForClickable({ timeout: 5000 });
    await confirm.click();
    await (await row(notes)).waitForExist({ reverse: true, timeout: 10000 });
    assert.equal(await exists(notes), false);
    assert.ok((await readdir(join(app.dirs.data, 'Trash', 'files'))).includes('notes.md'));
    assert.deepEqual(await tabs(), []);
  });
});
