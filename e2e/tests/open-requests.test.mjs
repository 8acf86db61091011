import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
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

  test('the files given at launch are pending as absolute paths, in order, and taken once', async () => {
    const docs = app.dirs.docs;
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [join(docs, 'a.md'), join(docs, 'b.md')] });
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [] });
  });

  test('a second ovek with a file hands it to the running app and ends at once', async () => {
    await app.invoke('take_pending_open_paths');
    await app.browser.execute(() => {
      window.__e2eOpenRequests = [];
      window.__OVEK_IPC__.listen('ovek://open-request', (payload) => window.__e2eOpenRequests.push(payload));
    });

    const started = Date.now();
    const second = await runSecondInstance(app, ['c.md']);
    assert.equal(second.status, 0, second.stderr);
    assert.ok(Date.now() - started < 5000, `the second ovek took ${Date.now() - started} ms`);

    await waitFor(() => app.browser.execute(() => window.__e2eOpenRequests.length > 0), { what: 'an open request event' });
    // Time for a duplicate event to arrive, if one were sent.
    await sleep(300);
    assert.deepEqual(await app.browser.execute(() => window.__e2eOpenRequests), [null]);
    assert.deepEqual(await app.invoke('take_pending_open_paths'), { value: [join(app.dirs.docs, 'c.md')] });
  });
});
