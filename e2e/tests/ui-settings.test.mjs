import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const settingsFile = () => join(app.dirs.config, 'ovek', 'settings.json');

describe('settings and routes at start', () => {
  test('the persisted theme is on the document when the root view first shows', async () => {
    const record = { theme: 'dark', viewMode: 'split', sidebarVisible: true, sidebarWidth: 240, language: 'en' };
    app = await launchApp({ configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': record }) } });
    const seen = await app.browser.execute(() => ({
      theme: document.documentElement.dataset.theme,
      background: getComputedStyle(document.body).backgroundColor,
    }));
    assert.equal(seen.theme, 'ovek-dark');
    assert.notEqual(seen.background, 'rgb(250, 244, 236)', 'the light canvas is not showing');
  });

  test('a damaged settings.json starts with defaults and the next change writes a valid record', async () => {
    app = await launchApp({ files: ['a.md'], configFiles: { 'settings.json': '{"ovek-settings": {"theme": "da' } });
    assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), 'ovek-light');
    // The file opened at launch joins the recent files: a change that is saved.
    const record = await waitFor(async () => {
      try {
        return JSON.parse(await readFile(settingsFile(), 'utf8'))['ovek-settings'];
      } catch {
        return undefined;
      }
    }, { what: 'a valid settings record' });
    assert.equal(record.theme, 'light');
    assert.deepEqual(record.recentFiles, [join(app.dirs.docs, 'a.md')]);
  });

  for (const hash of ['#/editor', '#/whatever']) {
    test(`${hash} with nothing open lands on #/welcome`, async () => {
      app = await launchApp();
      await app.browser.execute((target) => {
        window.location.hash = target;
      }, hash);
      await waitFor(() => app.browser.execute(() => window.location.hash === '#/welcome'), { what: 'the welcome route' });
    });
  }
});
