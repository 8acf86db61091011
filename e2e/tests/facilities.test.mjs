import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, run, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

describe('the shell facilities the page uses', () => {
  let folder;
  before(async () => {
    app = await launchApp();
    folder = join(app.dirs.config, 'ovek');
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, 'damaged.json'), '{"ovek-settings": {"theme": "da');
  });
  after(() => app?.close());

  test('a store keeps values and writes them a moment after a change', async () => {
    assert.deepEqual(await app.invoke('plugin:store|load', { store: 'settings.json', autoSaveMs: 100 }), { value: null });
    assert.deepEqual(await app.invoke('plugin:store|get', { store: 'settings.json', key: 'ovek-settings' }), { value: null });
    const record = { theme: 'dark', recentFiles: ['/a.md'] };
    await app.invoke('plugin:store|set', { store: 'settings.json', key: 'ovek-settings', value: record });
    assert.deepEqual(await app.invoke('plugin:store|get', { store: 'settings.json', key: 'ovek-settings' }), { value: record });
    const saved = await waitFor(async () => {
      try {
        return JSON.parse(await readFile(join(folder, 'settings.json'), 'utf8'));
      } catch {
        return undefined;
      }
    }, { what: 'settings.json to be written' });
    assert.deepEqual(saved, { 'ovek-settings': record });
    assert.deepEqual((await readdir(folder)).filter((name) => name.includes('.ovek-')), [], 'no temporary file is left');
  });

  test('a damaged store loads empty and the next save replaces it with valid JSON', async () => {
    assert.deepEqual(await app.invoke('plugin:store|get', { store: 'damaged.json', key: 'ovek-settings' }), { value: null });
    await app.invoke('plugin:store|set', { store: 'damaged.json', key: 'k', value: 1 });
    await app.invoke('plugin:store|save', { store: 'damaged.json' });
    assert.deepEqual(JSON.parse(await readFile(join(folder, 'damaged.json'), 'utf8')), { k: 1 });
  });

  test('a store name cannot reach outside the config folder', async () => {
    for (const store of ['../escape.json', '/tmp/escape.json', '..', '']) {
      const outcome = await app.invoke('plugin:store|set', { store, key: 'k', value: 1 });
      assert.equal(outcome.type, 'string', `${store}: ${JSON.stringify(outcome)}`);
    }
  });

  test('operations outside the window\'s allowance do not exist', async () => {
    const outcome = await app.invoke('plugin:shell|execute', { program: 'sh' });
    assert.equal(outcome.type, 'string');
    assert.match(outcome.rejected, /not allowed/);
  });

  test('write_text puts plain text on the system clipboard', async () => {
    assert.deepEqual(await app.invoke('plugin:clipboard|write_text', { text: 'copied ✓' }), { value: null });
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { env: app.env });
    assert.equal(stdout, 'copied ✓');
  });
});
