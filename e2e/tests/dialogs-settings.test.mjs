import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { access, copyFile, link, mkdir, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

const bundle = fileURLToPath(new URL('../../dist/ovek/browser/', import.meta.url));
const generatedLicenses = join(bundle, 'licenses', 'third-party-licenses.txt');

let app;
afterEach(saveArtifactsOnFailure(() => app));

const exists = (path) => access(path).then(() => true, () => false);
const testId = (id) => `[data-testid="${id}"]`;
const isChecked = (id) => app.browser.execute((selector) => document.querySelector(selector)?.checked, testId(id));

async function openSettings() {
  const buttons = await app.browser.$$(testId('settings-button'));
  for (const button of buttons) {
    if (await button.isDisplayed()) {
      await button.click();
      break;
    }
  }
  await app.browser.$(testId('settings-dialog')).waitForDisplayed({ timeout: 5000 });
}

async function closeSettingsWithEscape() {
  await app.browser.keys('Escape');
  await app.browser.$(testId('settings-dialog')).waitForExist({ reverse: true, timeout: 5000 });
}

async function flip(id) {
  await app.browser.$(testId(id)).click();
}

// Through the store that the menu item calls, so the test does not depend on the native menu.
function showLicenses() {
  return app.browser.execute(() => {
    const provides = document.querySelector('app-root').__vue_app__._context.provides;
    provides[Object.getOwnPropertySymbols(provides).find((key) => key.description === 'licenses')].show();
  });
}

async function closeLicenses() {
  await app.browser.$(testId('licenses-close')).click();
  await app.browser.$(testId('licenses-dialog')).waitForExist({ reverse: true, timeout: 5000 });
}

describe('settings and licenses dialogs', () => {
  let ws;
  let entry;

  before(async () => {
    app = await launchApp({
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(join(ws, '.notes'), { recursive: true });
        await writeFile(join(ws, 'visible.md'), '# visible\n');
        await writeFile(join(ws, '.hidden.md'), '# hidden\n');
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
      },
    });
    entry = join(app.dirs.config, 'autostart', 'app.ovek.Ovek.desktop');
  });
  after(() => app?.close());

  test('turning on "Show hidden files and folders" lists dot-files in the tree at once', async () => {
    await app.browser.$('[data-testid="recent-folders"] button').click();
    const treeNames = () => app.browser.execute(() => document.querySelector('[data-testid="file-tree"]')?.textContent ?? '');
    await waitFor(async () => (await treeNames()).includes('visible.md'), { what: 'the tree of the folder' });
    assert.ok(!(await treeNames()).includes('.hidden.md'));

    await openSettings();
    assert.equal(await isChecked('settings-show-hidden'), false);
    await flip('settings-show-hidden');
    await waitFor(async () => {
      const names = await treeNames();
      return names.includes('.hidden.md') && names.includes('.notes');
    }, { what: 'the dot-files in the tree' });
    await closeSettingsWithEscape();
    // The settings file is written shortly after the change, not within it.
    const saved = async () => JSON.parse(await readFile(join(app.dirs.config, 'ovek', 'settings.json'), 'utf8'))['ovek-settings'].showHiddenFiles;
    await waitFor(async () => (await saved().catch(() => null)) === true, { what: 'showHiddenFiles in settings.json' });
  });

  test('"Launch at login" creates the autostart entry, and turning it off removes it', async () => {
    await openSettings();
    assert.equal(await isChecked('settings-autostart'), false);
    await flip('settings-autostart');
    await waitFor(() => exists(entry), { what: 'the autostart entry' });
    await waitFor(() => isChecked('settings-autostart'), { what: 'the switch on' });
    assert.match(await readFile(entry, 'utf8'), /^Exec=".+\/ovek"$/m);

    await flip('settings-autostart');
    await waitFor(async () => !(await exists(entry)), { what: 'the autostart entry to go' });
    assert.equal(await isChecked('settings-autostart'), false);
    await closeSettingsWithEscape();
  });

  test('the dialog reads the login item at each opening', async () => {
    await mkdir(join(app.dirs.config, 'autostart'), { recursive: true });
    await writeFile(entry, '[Desktop Entry]\nType=Application\nName=Ovek\nExec=ovek\n');
    await openSettings();
    await waitFor(() => isChecked('settings-autostart'), { what: 'the switch to show the entry made outside' });
    await flip('settings-autostart');
    await waitFor(async () => !(await exists(entry)), { what: 'the autostart entry to go' });
    await closeSettingsWithEscape();
  });

  test('choosing the language already in use changes nothing', async () => {
    await app.browser.execute(() => {
      window.ovekTestMark = 'before';
    });
    await openSettings();
    const select = await app.browser.$(testId('settings-language'));
    assert.equal(await select.getValue(), 'system');
    await select.selectByAttribute('value', 'system');
    assert.equal(await app.browser.execute(() => window.ovekTestMark), 'before', 'the page was not reloaded');
    assert.equal(await select.getValue(), 'system');
    await closeSettingsWithEscape();
  });

  test('the licenses dialog shows the generated text as it is', async () => {
    await showLicenses();
    await app.browser.$(testId('licenses-text')).waitForExist({ timeout: 10000 });
    const shown = await app.browser.execute((selector) => document.querySelector(selector).textContent, testId('licenses-text'));
    assert.equal(shown, await readFile(generatedLicenses, 'utf8'));
    assert.match(shown, /^Package: vue\nLicense: "MIT"$/m);
    await closeLicenses();
  });
  test('a refused change leaves the switch off and warns on the console', async () => {
    // The page's console does not reach the process's output under the driver, so the test listens in the page.
    await app.browser.execute(() => {
      window.ovekWarnings = [];
      const warn = console.warn.bind(console);
      console.warn = (...args) => {
        window.ovekWarnings.push(args.map(String).join(' '));
        warn(...args);
      };
    });
    const folder = join(app.dirs.config, 'autostart');
    await rm(folder, { recursive: true, force: true });
    await writeFile(folder, 'not a folder\n');
    try {
      await openSettings();
      await flip('settings-autostart');
      const warnings = await waitFor(async () => {
        const seen = await app.browser.execute(() => window.ovekWarnings);
        return seen.length > 0 && seen;
      }, { what: 'a console warning' });
      assert.match(warnings[0], /^ovek: failed to update autostart state /);
      await waitFor(async () => (await isChecked('settings-autostart')) === false, { what: 'the switch off' });
      await closeSettingsWithEscape();
    } finally {
      await rm(folder, { force: true });
    }
  });
});

describe('licenses dialog with a bundle of its own', () => {
  let own;
  const ownLicenses = () => join(own, 'browser', 'licenses', 'third-party-licenses.txt');

  before(async () => {
    // An installed-style copy: the binary with a bundle beside it that has no licenses file yet.
    app = await launchApp({
      async prepare(dirs) {
        own = join(dirs.root, 'app');
        await mkdir(join(own, 'browser'), { recursive: true });
        await link(binary, join(own, 'ovek')).catch(() => copyFile(binary, join(own, 'ovek')));
        for (const name of await readdir(bundle)) {
          if (name !== 'licenses') await symlink(join(bundle, name), join(own, 'browser', name));
        }
        return join(own, 'ovek');
      },
    });
  });
  after(() => app?.close());

  test('a missing file shows the error box, and the next opening tries again', async () => {
    await showLicenses();
    const error = await app.browser.$(testId('licenses-error'));
    await error.waitForDisplayed({ timeout: 10000 });
    assert.equal(await error.getText(), 'Failed to load the license file.');
    await closeLicenses();

    const long = `${'Redistribution and use in source and binary forms are permitted. '.repeat(20)}\n${'x'.repeat(1500)}\n`;
    await mkdir(join(own, 'browser', 'licenses'));
    await writeFile(ownLicenses(), (await readFile(generatedLicenses, 'utf8')) + long);
    await showLicenses();
    await app.browser.$(testId('licenses-text')).waitForExist({ timeout: 10000 });
    const shown = await app.browser.execute((selector) => document.querySelector(selector).textContent, testId('licenses-text'));
    assert.equal(shown, await readFile(ownLicenses(), 'utf8'));
  });

  test('lines over a thousand characters wrap inside the box', async () => {
    const sizes = await app.browser.execute(
      (textSelector, scrollSelector) => {
        const text = document.querySelector(textSelector);
        const scroller = document.querySelector(scrollSelector);
        const box = scroller.closest('[role="dialog"]').getBoundingClientRect();
        const range = document.createRange();
        const start = text.firstChild.textContent.lastIndexOf('x'.repeat(1500));
        range.setStart(text.firstChild, start);
        range.setEnd(text.firstChild, start + 1500);
        return {
          text: [text.scrollWidth, text.clientWidth],
          scroller: [scroller.scrollWidth, scroller.clientWidth],
          box: [box.width, box.height],
          window: [window.innerWidth, window.innerHeight],
          lineHeight: parseFloat(getComputedStyle(text).lineHeight),
          longLineHeight: range.getBoundingClientRect().height,
        };
      },
      testId('licenses-text'),
      testId('licenses-scroll'),
    );
    const seen = JSON.stringify(sizes);
    assert.ok(sizes.text[0] <= sizes.text[1], `the text is no wider than its box: ${seen}`);
    assert.ok(sizes.scroller[0] <= sizes.scroller[1], `no sideways scrolling: ${seen}`);
    assert.ok(sizes.box[0] <= 48 * 16 + 1 && sizes.box[1] <= sizes.window[1] * 0.8 + 1, `the box keeps its size: ${seen}`);
    assert.ok(sizes.longLineHeight > 3 * sizes.lineHeight, `the long line takes several rows: ${seen}`);
    await closeLicenses();
  });
});
