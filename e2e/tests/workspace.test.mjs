import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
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

  test('set_root_dir answers the root and its top level in order; list_tree adds the expanded folders', async () => {
    const { value } = await app.invoke('set_root_dir', { path: ws, showHidden: false });
    assert.equal(value.root, ws);
    assert.deepEqual(value.tree.map((node) => [node.name, node.isDir]), [['docs', true], ['logo.png', false], ['README.md', false]]);
    assert.deepEqual(Object.keys(value.tree[0]), ['name', 'path', 'isDir', 'children']);
    assert.deepEqual(value.tree[0].children, []);
    const listed = await app.invoke('list_tree', { showHidden: false, expanded: [join(ws, 'docs')] });
    assert.equal(listed.value[0].children[0].path, join(ws, 'docs', 'a "quoted" name.md'));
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

  test('write_file saves the text and read_file reads it back with the version the save answered', async () => {
    const text = 'Ünïcödé ✓\r\nsecond line\n';
    const path = join(ws, 'new.md');
    const written = await app.invoke('write_file', { path, content: text });
    assert.equal(await readFile(path, 'utf8'), text);
    const info = await stat(path, { bigint: true });
    assert.deepEqual(written.value, {
      size: Buffer.byteLength(text),
      mtime: Number(info.mtimeNs / 1000000000n),
      mtimeNsec: Number(info.mtimeNs % 1000000000n),
      inode: Number(info.ino),
    });
    assert.deepEqual(await app.invoke('read_file', { path }), { value: { content: text, version: written.value } });
  });

  test('a save based on an older version than the file on disk is refused and writes nothing', async () => {
    const path = join(ws, 'shared.md');
    const { value: first } = await app.invoke('write_file', { path, content: 'mine\n' });
    await writeFile(path, 'theirs, longer\n');
    assert.deepEqual(await app.invoke('write_file', { path, content: 'mine again\n', baseVersion: first }), {
      rejected: 'changedOnDisk',
      type: 'string',
    });
    assert.equal(await readFile(path, 'utf8'), 'theirs, longer\n');
    const { value: current } = await app.invoke('file_version', { path });
    assert.ok((await app.invoke('write_file', { path, content: 'merged\n', baseVersion: current })).value);
    assert.equal(await readFile(path, 'utf8'), 'merged\n');
  });

  test('a path outside the folder is refused with its error code', async () => {
    assert.deepEqual(await app.invoke('read_file', { path: join(app.dirs.docs, 'elsewhere.md') }), {
      rejected: 'outside',
      type: 'string',
    });
  });
});
