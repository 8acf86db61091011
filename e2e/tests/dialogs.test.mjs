import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { chooserWindow, typePath } from '../lib/file-chooser.mjs';
import { launchApp, run, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// Starts a dialog call in the page and leaves it pending; the answer is read later.
async function startDialog(operation, args) {
  await app.browser.execute(
    (name, given) => {
      window.__e2eDialog = undefined;
      window.__OVEK_IPC__.invoke(name, given).then(
        (value) => (window.__e2eDialog = { value }),
        (reason) => (window.__e2eDialog = { rejected: reason }),
      );
    },
    operation,
    args,
  );
}

describe('the system file chooser', () => {
  before(async () => {
    app = await launchApp({ windowManager: true });
  });
  after(() => app?.close());

  test('Open Folder answers the folder the user typed', async () => {
    const folder = join(app.dirs.docs, 'notes folder');
    await mkdir(folder);
    await startDialog('plugin:dialog|open', { directory: true, multiple: false, title: 'Open Folder', defaultPath: app.dirs.docs });
    await typePath(app.env, await chooserWindow(app.env, 'Open Folder'), folder);
    // The first Return may only close the completion list.
    const answer = await waitFor(async () => {
      const result = await app.browser.execute(() => window.__e2eDialog);
      if (!result) await run('xdotool', ['key', 'Return'], { env: app.env });
      return result;
    }, { timeout: 15000, interval: 1000, what: 'the dialog answer' });
    assert.deepEqual(answer, { value: folder });
  });

  test('Save As answers the typed path and Cancel answers null', async () => {
    const target = join(app.dirs.docs, 'saved.md');
    await startDialog('plugin:dialog|save', {
      title: 'Save As',
      filters: [{ name: 'Markdown / Text', extensions: ['md', 'markdown', 'txt'] }],
      defaultPath: 'Untitled.md',
    });
    await typePath(app.env, await chooserWindow(app.env, 'Save As'), target);
    assert.deepEqual(await waitFor(() => app.browser.execute(() => window.__e2eDialog), { what: 'the save answer' }), { value: target });

    await startDialog('plugin:dialog|save', { title: 'Save As' });
    const window = await chooserWindow(app.env, 'Save As');
    await run('xdotool', ['windowactivate', '--sync', window], { env: app.env });
    await run('xdotool', ['key', 'Escape'], { env: app.env });
    assert.deepEqual(await waitFor(() => app.browser.execute(() => window.__e2eDialog), { what: 'the cancel answer' }), { value: null });
  });
});
