import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let app;
afterEach(saveArtifactsOnFailure(() => app));

const testId = (id) => `[data-testid="${id}"]`;

// The audit in the page itself: every violation of axe's rules, with the elements it names.
async function audit() {
  const loaded = await app.browser.execute(() => typeof window.axe === 'object');
  if (!loaded) await app.browser.execute(axeSource);
  const outcome = await app.browser.executeAsync((done) => {
    window.axe.run(document).then(
      (results) => done({ violations: results.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) })) }),
      (error) => done({ error: String(error) }),
    );
  });
  assert.equal(outcome.error, undefined);
  return outcome.violations;
}

// No serious or critical violation, one main landmark, and all content inside landmarks.
async function assertAccessible(where) {
  const violations = await audit();
  const failing = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical' || ['region', 'landmark-one-main'].includes(v.id));
  assert.deepEqual(failing, [], `${where}: ${JSON.stringify(failing, null, 1)}`);
  assert.equal(await app.browser.execute(() => document.querySelectorAll('main, [role="main"]').length), 1, `${where}: one main landmark`);
}

describe('the accessibility audit', () => {
  let ws;
  before(async () => {
    app = await launchApp({
      async prepare(dirs) {
        ws = join(dirs.docs, 'notes');
        await mkdir(join(ws, 'trips'), { recursive: true });
        await writeFile(join(ws, 'todo.md'), '# Todo\n\n- [ ] pack\n');
        await writeFile(join(ws, 'trips', 'rome.md'), '# Rome\n');
        await writeFile(
          join(dirs.config, 'ovek', 'settings.json'),
          JSON.stringify({ 'ovek-settings': { recentFolders: [ws], recentFiles: [join(ws, 'todo.md')] } }),
        );
      },
    });
  });
  after(() => app?.close());

  test('the welcome page', async () => {
    await app.browser.$(testId('welcome-page')).waitForDisplayed({ timeout: 10000 });
    await assertAccessible('welcome page');
  });

  test('the workspace with a document open', async () => {
    await app.browser.execute((path) => [...document.querySelectorAll('button')].find((b) => b.title === path)?.click(), ws);
    await app.browser.$(`[data-testid="tree-row"][data-path="${join(ws, 'todo.md')}"]`).click();
    await waitFor(() => app.browser.execute(() => document.querySelector('[role="tab"][aria-selected="true"]') !== null), {
      what: 'the document tab',
    });
    await app.browser.$('.monaco-editor').waitForExist({ timeout: 15000 });
    await assertAccessible('workspace');
  });

  test('the file tree from the keyboard: one Tab stop, arrows, Home, type-ahead, Enter', async () => {
    const trips = join(ws, 'trips');
    const focused = () => app.browser.execute(() => document.activeElement?.dataset.path ?? null);
    const stops = () => app.browser.execute(() => [...document.querySelectorAll('[role="tree"] [tabindex="0"]')].map((row) => row.dataset.path));
    assert.deepEqual(await stops(), [join(ws, 'todo.md')]);
    await app.browser.execute(() => document.querySelector('[role="tree"] [tabindex="0"]').focus());
    const press = async (key, expected) => {
      await app.browser.keys(key);
      await waitFor(async () => (await focused()) === expected, { what: `${key} to reach ${expected}` });
    };
    await press('Home', trips);
    await app.browser.keys('ArrowRight');
    await waitFor(() => app.browser.execute((path) => document.querySelector(`[data-path="${path}"]`)?.getAttribute('aria-expanded') === 'true', trips), {
      what: 'the folder to expand',
    });
    await press('ArrowRight', join(trips, 'rome.md'));
    await app.browser.keys('Enter');
    await waitFor(() => app.browser.execute(() => document.querySelector('[role="tab"][aria-selected="true"]')?.title), { what: 'rome.md to open' });
    assert.equal(await app.browser.execute(() => document.querySelector('[role="tab"][aria-selected="true"]')?.title), join(trips, 'rome.md'));
    await app.browser.execute((path) => document.querySelector(`[role="tree"] [data-path="${path}"]`).focus(), join(trips, 'rome.md'));
    await press('ArrowLeft', trips);
    await press('End', join(ws, 'todo.md'));
    await press('r', join(trips, 'rome.md'));
    assert.deepEqual(await stops(), [join(trips, 'rome.md')]);
  });

  test('the settings dialog', async () => {
    for (const button of await app.browser.$$(testId('settings-button'))) {
      if (await button.isDisplayed()) {
        await button.click();
        break;
      }
    }
    await app.browser.$(testId('settings-dialog')).waitForDisplayed({ timeout: 5000 });
    await assertAccessible('settings dialog');
  });
});
