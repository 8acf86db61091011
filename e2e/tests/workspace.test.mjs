import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, saveArtifactsOnFailure } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// The workspace commands through the real bridge: JSON, streamed JSON and raw-byte answers.
describe('a folder opened through the bridge', () => {
  let ws;
  before(async () => {
    app = await launchApp();
    ws = join(app.dirs.docs, 'ws');
    await mkdir(join(ws, 'docs'), { recursive: true });
    await writeFile(join(ws, 'README.md'), '# Read me\n');
    await writeFile(join(ws, 'docs', 'a "quoted" name.md'), 'a');
    await writeFile(join(ws, 'logo.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff, 0x0a]));
    await writeFile(join(ws, 'build.sh'), 'echo');
  });
  after(() => app?.close());

  test('set_root_dir answers the root and the tree in order', async () => {
    const { value } = await app.invoke('set_root_dir', { path: ws, showHidden: false });
    assert.equal(value.root, ws);
    assert.deepEqual(value.tree.map((node) => [node.name, node.isDir]), [['docs', true], ['logo.png', false], ['README.md', false]]);
    assert.deepEqual(Object.keys(value.tree[0]), ['name', 'path', 'isDir', 'children']);
    assert.equal(value.tree[0].children[0].path, join(ws, 'docs', 'a "quoted" name.md'));
  });

  test('read_file_binary arrives as the exact bytes', async () => {
    const bytes = await app.browser.executeAsync((path, done) => {
      window.__OVEK_IPC__.invoke('read_file_binary', { path }).then(
        (buffer) => done({ kind: Object.prototype.toString.call(buffer), bytes: [...new Uint8Array(buffer)] }),
        (reason) => done({ rejected: reason }),
      );
    }, join(ws, 'logo.png'));
    assert.deepEqual(bytes, { kind: '[object ArrayBuffer]', bytes: [0x89, 0x50, 0x4e, 0x47, 0x00, 0xff, 0x0a] });
  });

  test('write_file saves the text and read_file reads it back', async () => {
    const text = 'Ünïcödé ✓\r\nsecond line\n';
    assert.deepEqual(await app.invoke('write_file', { path: join(ws, 'new.md'), content: text }), { value: null });
    assert.equal(await readFile(join(ws, 'new.md'), 'utf8'), text);
    assert.deepEqual(await app.invoke('read_file', { path: join(ws, 'new.md') }), { value: text });
  });

  test('a path outside the folder is refused with its error code', async () => {
    assert.deepEqual(await app.invoke('read_file', { path: join(app.dirs.docs, 'elsewhere.md') }), {
      rejected: 'outside',
      type: 'string',
    });
  });
});
