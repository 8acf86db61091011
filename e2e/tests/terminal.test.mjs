import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

describe('a terminal session driven from the page', () => {
  before(async () => {
    app = await launchApp();
  });
  after(() => app?.close());

  test('output streams to the page and the exit ends the session', async () => {
    const id = await app.browser.executeAsync((done) => {
      window.__e2eTerminal = [];
      const channel = window.__OVEK_IPC__.channel((message) => window.__e2eTerminal.push(message));
      window.__OVEK_IPC__
        .invoke('pty_create', { cols: 80, rows: 24, shell: '/bin/sh', onEvent: channel })
        .then(done, (reason) => done({ rejected: reason }));
    });
    assert.equal(typeof id, 'number', JSON.stringify(id));
    const output = () => app.browser.execute(() => window.__e2eTerminal.filter((m) => m.type === 'data').map((m) => m.data).join(''));

    assert.deepEqual(await app.invoke('pty_write', { id, data: 'echo h""i\n' }), { value: null });
    await waitFor(async () => /(^|\r?\n)hi\r?\n/.test(await output()), { what: '"hi" from the shell' });

    await app.invoke('pty_write', { id, data: 'exit 3\n' });
    const exits = await waitFor(async () => {
      const found = await app.browser.execute(() => window.__e2eTerminal.filter((m) => m.type === 'exit'));
      return found.length > 0 && found;
    }, { what: 'the exit message' });
    assert.deepEqual(exits, [{ type: 'exit', code: 3 }]);
    assert.deepEqual(await app.invoke('pty_list'), { value: [] });
  });

  test('megabytes of output arrive whole, in order', async () => {
    const id = await app.browser.executeAsync((done) => {
      window.__e2eBig = { length: 0, tail: '' };
      const channel = window.__OVEK_IPC__.channel((message) => {
        if (message.type !== 'data') return;
        window.__e2eBig.length += (message.data.match(/q/g) ?? []).length;
        window.__e2eBig.tail = (window.__e2eBig.tail + message.data).slice(-64);
      });
      window.__OVEK_IPC__.invoke('pty_create', { cols: 80, rows: 24, shell: '/bin/sh', onEvent: channel }).then(done);
    });
    await app.invoke('pty_write', { id, data: "stty -echo; head -c 4000000 /dev/zero | tr '\\0' '\\161'; echo; echo E''ND\n" });
    await waitFor(() => app.browser.execute(() => window.__e2eBig.tail.includes('END')), { timeout: 60000, what: 'the end of the output' });
    assert.equal(await app.browser.execute(() => window.__e2eBig.length), 4000000);
    await app.invoke('pty_kill', { id });
  });
});
