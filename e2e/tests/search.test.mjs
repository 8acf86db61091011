import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, saveArtifactsOnFailure } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

describe('project search and replace through the bridge', () => {
  let ws;
  before(async () => {
    app = await launchApp();
    ws = join(app.dirs.docs, 'ws');
    await mkdir(join(ws, 'notes'), { recursive: true });
    await writeFile(join(ws, 'notes', 'été.md'), 'Ya está.\r\nl\'été 😀 est\n');
    // A large folder whose every line makes the search look twice: "ab"
    // occurs in each line but never as a whole word, so each line is
    // matched again with the word-boundary checks; the "é" keeps the lines
    // off the quicker path that pure ASCII lines take.
    const line = 'xab yab zab wab ab_ abx é\n';
    const content = line.repeat(Math.ceil(100_000 / line.length));
    await mkdir(join(ws, 'large'));
    for (let file = 0; file < 200; file += 1) await writeFile(join(ws, 'large', `f${file}.md`), content);
    await app.invoke('set_root_dir', { path: ws, showHidden: false });
  });
  after(() => app?.close());

  test('answers matches with UTF-16 ranges and context', async () => {
    const { value } = await app.invoke('search_in_folder', {
      query: 'está', caseSensitive: false, wholeWord: true, isRegex: false, includeGlobs: 'notes', excludeGlobs: '', showHidden: false,
    });
    assert.deepEqual(value, {
      files: [{
        path: join(ws, 'notes', 'été.md'),
        lines: [{ line: 1, text: 'Ya está.', ranges: [[3, 7]] }, { line: 2, text: 'l\'été 😀 est', ranges: [] }],
      }],
      matchCount: 1,
      truncated: false,
    });
  });

  test('replaces in a file and writes it', async () => {
    const path = join(ws, 'notes', 'été.md');
    assert.deepEqual(await app.invoke('replace_in_file', {
      path, query: '(\\w+)\\s😀', caseSensitive: true, wholeWord: false, isRegex: true, replacement: '${1}!', occurrences: null,
    }), { value: { replacedCount: 1 } });
    assert.equal(await readFile(path, 'utf8'), 'Ya está.\r\nl\'été! est\n');
  });

  test('replaces in many files in one call, streaming every outcome before the answer', async () => {
    const paths = ['one.md', 'two.md', 'latin1.md'].map((name) => join(ws, 'many', name));
    await mkdir(join(ws, 'many'));
    await writeFile(paths[0], 'cat cat\n');
    await writeFile(paths[1], 'a cat\n');
    await writeFile(paths[2], Buffer.from('cat caf\xe9\n', 'latin1'));
    const targets = [{ path: paths[0], occurrences: [2] }, { path: paths[1] }, { path: paths[2] }, { path: join(ws, 'many', 'gone.md') }];
    const outcome = await app.browser.executeAsync((targets, done) => {
      const files = [];
      const channel = window.__OVEK_IPC__.channel((message) => files.push(...message.files));
      window.__OVEK_IPC__
        .invoke('replace_in_files', {
          query: 'cat', caseSensitive: true, wholeWord: false, isRegex: false, replacement: 'dog', targets, onProgress: channel.id,
        })
        .then((answer) => done({ answer, files: [...files] }), (reason) => done({ rejected: reason }))
        .finally(() => channel.close());
    }, targets);
    assert.deepEqual(outcome.answer, { replacedCount: 2, filesChanged: 2, filesFailed: 2 });
    assert.deepEqual(outcome.files, [
      { path: paths[0], replacedCount: 1 },
      { path: paths[1], replacedCount: 1 },
      { path: paths[2], error: 'notUtf8' },
      { path: join(ws, 'many', 'gone.md'), error: 'notFound' },
    ]);
    assert.deepEqual(await Promise.all(paths.slice(0, 2).map((path) => readFile(path, 'utf8'))), ['cat dog\n', 'a dog\n']);
  });

  test('page timers keep running while a long search is in progress', async () => {
    await app.browser.setTimeout({ script: 120000 });
    // The web view's first frames compile its shaders (in software under Xvfb), which holds up the
    // page's timers for up to a second; measure only once the page has drawn.
    await app.browser.executeAsync((done) => {
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    });
    const outcome = await app.browser.executeAsync((done) => {
      const ticks = [];
      const started = performance.now();
      const timer = setInterval(() => { ticks.push(performance.now() - started); }, 10);
      window.__OVEK_IPC__.invoke('search_in_folder', {
        query: '\\bab\\b', caseSensitive: true, wholeWord: false, isRegex: true, includeGlobs: 'large', excludeGlobs: '', showHidden: false,
      }).then(
        (answer) => { clearInterval(timer); done({ ticks, elapsed: performance.now() - started, matchCount: answer.matchCount }); },
        (reason) => { clearInterval(timer); done({ rejected: reason }); },
      );
    });
    assert.equal(outcome.matchCount, 0, JSON.stringify(outcome));
    assert.ok(outcome.elapsed > 300, `the search took only ${outcome.elapsed} ms: too short to show anything`);
    // A blocked page would see no tick until the answer came; a busy machine
    // may see few, so only ask for ticks in both halves of the search.
    const half = outcome.elapsed / 2;
    const ticks = outcome.ticks.map(Math.round);
    assert.ok(outcome.ticks.some((at) => at < half) && outcome.ticks.some((at) => at >= half),
      `ticks at ${ticks.join(', ')} ms of ${Math.round(outcome.elapsed)} ms`);
  });
});
