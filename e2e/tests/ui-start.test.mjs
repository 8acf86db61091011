import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, readSettings, run, saveArtifactsOnFailure, visibleWindows, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));
afterEach(async () => {
  await app?.close();
  app = undefined;
});


// Real key presses into the code editor, once it has loaded and has the focus.
async function typeInEditor(text) {
  await app.browser.$('[data-testid="code-editor"] .monaco-editor').waitForExist({ timeout: 10000 });
  await app.browser.$('[data-testid="code-editor"] .view-lines').click();
  await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') != null), { what: 'the editor to take the focus' });
  await app.browser.keys(text);
}

async function closeWindow() {
  const [id] = await visibleWindows(app.env);
  await run('xdotool', ['windowactivate', '--sync', id], { env: app.env });
  await run('xdotool', ['key', '--clearmodifiers', 'alt+F4'], { env: app.env });
  await app.browser.$('[data-testid="unsaved-dialog"] button').waitForClickable({ timeout: 10000 });
}

async function answer(label) {
  const buttons = await app.browser.$$('[data-testid="unsaved-dialog"] button');
  for (const button of buttons) {
    if ((await button.getText()) === label) return button.click();
  }
  assert.fail(`no ${label} button`);
}

describe('the interface in the desktop shell', () => {
  test('a file opened at launch joins the recent files in settings.json', async () => {
    app = await launchApp({ files: ['a.md'] });
    const path = join(app.dirs.docs, 'a.md');
    await waitFor(async () => (await readSettings(app.dirs))?.recentFiles?.[0] === path, { what: 'the recent file to be saved' });
    assert.deepEqual(Object.keys(await readSettings(app.dirs)), [
      'theme',
      'viewMode',
      'sidebarVisible',
      'sidebarWidth',
      'sidebarView',
      'language',
      'checkUpdatesEnabled',
      'restoreSession',
      'autoSave',
      'showHiddenFiles',
      'recentFiles',
      'recentFolders',
    ]);
  });

  test('closing the window with unsaved work asks: Cancel keeps it open, Discard closes without writing', async () => {
    app = await launchApp({ files: ['a.md'], windowManager: true });
    await typeInEditor('more text');

    await closeWindow();
    const message = await app.browser.execute(() => document.querySelector('[data-testid="unsaved-dialog"] p')?.textContent.trim());
    assert.equal(message, '"a.md" has unsaved changes. Do you want to save them?');
    await answer('Cancel');
    await app.browser.$('[data-testid="unsaved-dialog"]').waitForExist({ reverse: true, timeout: 5000 });
    assert.equal((await visibleWindows(app.env)).length, 1);

    await closeWindow();
    await answer('Discard').catch(() => {});
    assert.equal(await app.exitStatus(), 0);
    assert.equal(await readFile(join(app.dirs.docs, 'a.md'), 'utf8'), '# a.md\n');
  });
});
