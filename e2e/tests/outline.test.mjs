import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, readSettings, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

const filler = (name) => Array.from({ length: 25 }, (_, i) => `Paragraph ${i + 1} of ${name} keeps both panes scrolling.\n`).join('\n');
const sections = [
  ['# Guide', 'Guide'],
  ['## Install', 'Install'],
  ['### Linux', 'Linux'],
  ['## Usage', 'Usage'],
  ['# Appendix', 'Appendix'],
];
const guide = sections.map(([line, name]) => `${line}\n\n${filler(name)}`).join('\n');
// 0-based source lines of the headings, as the outline knows them.
const headingLine = Object.fromEntries(sections.map(([line, name]) => [name, guide.split('\n').indexOf(line)]));

function editorState() {
  return app.browser.execute(() => {
    const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
    if (!editor?.getModel()) return null;
    return { text: editor.getValue(), line: editor.getPosition().lineNumber };
  });
}

const outlineRows = () =>
  app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="outline"] [role="treeitem"]')].map((item) => ({
      name: item.getAttribute('aria-label'),
      level: Number(item.getAttribute('aria-level')),
      current: item.getAttribute('aria-current') === 'location',
    })),
  );
const marked = async () => (await outlineRows()).filter((row) => row.current).map((row) => row.name);

// One key at a time: a repeated character sent in one go can reach the page once.
async function typeKeys(text) {
  for (const key of text) await app.browser.keys(key);
}

const waitForCursorLine = (line) => waitFor(async () => (await editorState())?.line === line, { what: `the editor's cursor on line ${line}` });


describe('the outline of a Markdown document in a folder', () => {
  let ws;

  before(async () => {
    app = await launchApp({
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'guide.md'), guide);
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
      },
    });
    await app.browser.$('[data-testid="recent-folders"] button').click();
    const row = await app.browser.$(`[data-testid="tree-row"][data-path="${join(ws, 'guide.md')}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    await waitFor(async () => (await editorState())?.text === guide, { what: 'the editor to show guide.md' });
  });
  after(() => app?.close());

  test('the sidebar switches to the outline, a choice kept in the settings, and shows the heading tree', async () => {
    await app.browser.$('[data-testid="sidebar-views"]').$('button=Outline').click();
    await waitFor(async () => (await outlineRows()).length === 5, { what: 'the outline to list five headings' });
    assert.deepEqual(
      (await outlineRows()).map(({ name, level }) => [name, level]),
      [['Guide', 1], ['Install', 2], ['Linux', 3], ['Usage', 2], ['Appendix', 1]],
    );
    assert.equal(await app.browser.$('[data-testid="file-tree"]').isExisting(), false);
    await waitFor(async () => (await readSettings(app.dirs))?.sidebarView === 'outline', { what: 'sidebarView outline in settings.json' });
  });

  test('a click on a heading puts the editor\'s cursor on its line and shows it at the top of the preview', async () => {
    await app.browser.$('[data-testid="outline"] [role="treeitem"][aria-label="Usage"] [data-testid="outline-row"]').click();
    await waitForCursorLine(headingLine.Usage + 1);
    assert.deepEqual(await marked(), ['Usage']);
    // The heading's anchor in the preview ends up near the pane's top edge.
    await waitFor(
      () =>
        app.browser.execute(() => {
          const pane = document.querySelector('[data-testid="preview-pane"]').getBoundingClientRect();
          const preview = document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot;
          const heading = preview?.getElementById('user-content-usage')?.getBoundingClientRect();
          return heading !== undefined && heading.top >= pane.top - 1 && heading.top - pane.top < 80;
        }),
      { what: 'the preview to show "Usage" at its top' },
    );
  });

  test('the marked heading follows the cursor and typing', async () => {
    await app.browser.execute((line) => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      editor.setPosition({ lineNumber: line, column: 1 });
    }, headingLine.Linux + 3);
    await waitFor(async () => (await marked()).join() === 'Linux', { what: 'the outline to mark Linux' });

    await app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      const end = editor.getModel().getFullModelRange().getEndPosition();
      editor.focus();
      editor.setPosition(end);
    });
    await app.browser.keys('Enter');
    await typeKeys('## Added');
    await app.browser.keys('Enter');
    await app.browser.keys('More words.');
    await waitFor(async () => (await marked()).join() === 'Added', { what: 'the outline to list and mark the typed heading' });
    assert.deepEqual((await outlineRows()).at(-1), { name: 'Added', level: 2, current: true });
    assert.match((await editorState()).text, /\n## Added\nMore words\.$/);
  });

  test('the keyboard moves through the outline and Enter jumps to the heading', async () => {
    await app.browser.execute(() => document.querySelector('[data-testid="outline"] [role="treeitem"][tabindex="0"]').focus());
    await app.browser.keys('Home');
    await app.browser.keys('ArrowDown');
    assert.equal(await app.browser.execute(() => document.activeElement.getAttribute('aria-label')), 'Install');
    await app.browser.keys('End');
    assert.equal(await app.browser.execute(() => document.activeElement.getAttribute('aria-label')), 'Added');
    await app.browser.keys('ArrowUp');
    await app.browser.keys('Enter');
    await waitForCursorLine(headingLine.Appendix + 1);
  });

  test('in prose, a word prefix followed by Enter starts a new line instead of completing the word', async () => {
    const before = (await editorState()).text;
    await app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      editor.focus();
      editor.setPosition(editor.getModel().getFullModelRange().getEndPosition());
    });
    await app.browser.keys('Enter');
    await app.browser.keys('Parag');
    // Long enough for a suggestion pop-up to have opened, were there one.
    await sleep(600);
    await app.browser.keys('Enter');
    await app.browser.keys('x');
    await waitFor(async () => (await editorState()).text === `${before}\nParag\nx`, { what: 'the Enter to start a new line after "Parag"' });
    assert.equal(await app.browser.execute(() => document.querySelector('.monaco-editor .suggest-widget.visible') !== null), false);
  });
});
