import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, runSecondInstance, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

describe('files handed to the app', () => {
  before(async () => {
    app = await launchApp({ files: ['a.md', 'b.md'] });
  });
  after(() => app?.close());

  test('the first file given at launch is open alone and the queue is empty', async () => {
    const docs = app.dirs.docs;
    // The code editor's host exposes the editor under WebDriver; it appears once the editor has loaded.
    await waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor?.getModel() != null), {
      what: 'the code editor',
    });
    const shown = await app.browser.execute(() => ({
      route: location.hash,
      tabs: [...document.querySelectorAll('[data-testid="tab"]')].map((tab) => tab.getAttribute('title')),
      text: document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.getValue(),
    }));
    assert.deepEqual(shown, { route: '#/editor', tabs: [join(docs, 'a.md')], text: '# a.md\n' });
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [] });
  });

  test('a second ovek with a file hands it to the running app and ends at once', async () => {
    await app.invoke('take_pending_open_paths');
    await app.browser.execute(() => {
      window.__e2eOpenRequests = [];
      window.__OVEK_IPC__.listen('ovek://open-request', (payload) => window.__e2eOpenRequests.push(payload));
    });

    const started = Date.now();
    await writeFile(join(app.dirs.docs, 'c.md'), '# c.md\n');
    const second = await runSecondInstance(app, ['c.md']);
    assert.equal(second.status, 0, second.stderr);
    assert.ok(Date.now() - started < 5000, `the second ovek took ${Date.now() - started} ms`);

    await waitFor(() => app.browser.execute(() => window.__e2eOpenRequests.length > 0), { what: 'an open request event' });
    // Time for a duplicate event to arrive, if one were sent.
    await sleep(300);
    assert.deepEqual(await app.browser.execute(() => window.__e2eOpenRequests), [null]);
    const c = join(app.dirs.docs, 'c.md');
    await waitFor(() => app.browser.execute((path) => document.querySelector('[data-testid="tab"]')?.getAttribute('title') === path, c), {
      what: 'c.md open in the page',
    });
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [] });
  });
});
