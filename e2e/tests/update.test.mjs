import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { copyFile, cp, link, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { binary, launchApp, run, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

// The test build looks for updates on this machine, trusts the certificate
// file named here and accepts packages signed with the key made at configure time.
const settings = JSON.parse(await readFile(fileURLToPath(new URL('../../build/updater-test/settings.json', import.meta.url)), 'utf8'));
const bundle = fileURLToPath(new URL('../../dist/ovek/browser/', import.meta.url));

const testId = (id) => `[data-testid="${id}"]`;
const startupCheck = { 'settings.json': JSON.stringify({ 'ovek-settings': { checkUpdatesEnabled: true } }) };

let app;
afterEach(saveArtifactsOnFailure(() => app));
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// A release server: the manifest, and the package sent in small slow pieces
// so that the download shows progress.
async function startReleaseServer(work) {
  await run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', join(work, 'key.pem'), '-out', settings.caFile, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1']);
  const state = { manifest: null, package: null, manifestStatus: 200, manifestRequests: 0 };
  const server = createServer({ key: await readFile(join(work, 'key.pem')), cert: await readFile(settings.caFile) }, async (request, response) => {
    if (request.url === '/ovek/latest.json') {
      state.manifestRequests += 1;
      response.writeHead(state.manifestStatus, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(state.manifest));
      return;
    }
    if (request.url === '/ovek/ovek-0.5.0-linux-x86_64.tar.gz' && state.package) {
      response.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': state.package.length });
      for (let start = 0; start < state.package.length; start += 32768) {
        response.write(state.package.subarray(start, start + 32768));
        await sleep(60);
      }
      response.end();
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(settings.port, '127.0.0.1', resolve));
  return { state, close: () => new Promise((resolve) => server.close(resolve)) };
}

// The 0.5.0 package: its program only leaves a mark that it was started.
async function makePackage(work) {
  const content = join(work, 'package');
  await mkdir(join(content, 'browser'), { recursive: true });
  await writeFile(join(content, 'ovek'), '#!/bin/sh\necho 0.5.0 > "$(dirname "$0")/started"\n', { mode: 0o755 });
  await writeFile(join(content, 'browser', 'index.html'), '<!doctype html><title>Ovek 0.5.0</title>\n');
  await writeFile(join(content, 'browser', 'data.bin'), randomBytes(600 * 1024));
  const file = join(work, 'ovek-0.5.0-linux-x86_64.tar.gz');
  assert.equal((await run('tar', ['-czf', file, '-C', content, '.'])).status, 0);
  assert.equal((await run('minisign', ['-S', '-s', settings.secretKey, '-m', file, '-x', `${file}.minisig`])).status, 0);
  return { bytes: await readFile(file), signature: (await readFile(`${file}.minisig`)).toString('base64') };
}

// Check for Updates… chosen in the application menu. The page builds the menu shortly after it
// starts; until then the item is not there and activating it changes nothing.
function checkFromMenu() {
  return waitFor(async () => 'value' in (await app.invoke('plugin:menu|activate', { id: 'app-check-updates' })), {
    what: 'the Check for Updates menu item to be chosen',
  });
}

const phase = () => app.browser.execute((selector) => document.querySelector(selector)?.dataset.phase ?? null, testId('update-dialog'));
const text = (id) => app.browser.execute((selector) => document.querySelector(selector)?.textContent.trim() ?? null, testId(id));

describe('software update', () => {
  let work;
  let server;
  let release;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'ovek-e2e-update-'));
    server = await startReleaseServer(work);
    release = await makePackage(work);
  });
  after(async () => {
    await server?.close();
    await rm(work, { recursive: true, force: true });
  });

  function offerRelease() {
    server.state.manifest = {
      version: '0.5.0',
      notes: 'Faster search.',
      pub_date: '2026-12-01T10:00:00Z',
      platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${settings.port}/ovek/ovek-0.5.0-linux-x86_64.tar.gz`, signature: release.signature } },
    };
    server.state.package = release.bytes;
  }

  // An installed-style copy: the program with its interface bundle beside it. Answers its folder.
  async function launchInstalled(configFiles) {
    let installed;
    app = await launchApp({
      configFiles,
      async prepare(dirs) {
        installed = join(dirs.root, 'prefix', 'lib', 'ovek');
        await mkdir(installed, { recursive: true });
        await link(binary, join(installed, 'ovek')).catch(() => copyFile(binary, join(installed, 'ovek')));
        await cp(bundle, join(installed, 'browser'), { recursive: true });
        return join(installed, 'ovek');
      },
    });
    return installed;
  }

  // From the offer of 0.5.0 on screen: Download and Install, its progress, and Restart Now.
  async function installAndRestart(installed) {
    await waitFor(async () => (await phase()) === 'available', { timeout: 15000, what: 'the offer' });
    assert.equal(await text('update-message'), 'Ovek 0.5.0 is available (current version: 0.4.0).');
    assert.equal(await text('update-notes'), 'Faster search.');

    await app.browser.$(testId('update-download')).click();
    const seen = new Set();
    await waitFor(async () => {
      const now = await app.browser.execute((selector) => {
        const bar = document.querySelector(selector);
        return { phase: document.querySelector('[data-testid="update-dialog"]')?.dataset.phase, value: bar?.getAttribute('value'), buttons: document.querySelectorAll('[data-testid="update-dialog"] .modal-action button').length };
      }, testId('update-progress'));
      if (now.phase === 'downloading') {
        assert.equal(now.buttons, 0, 'no buttons while downloading');
        if (now.value !== null) seen.add(Number(now.value));
      }
      return now.phase === 'installed';
    }, { timeout: 20000, interval: 20, what: 'the update to be installed' });
    assert.ok([...seen].some((value) => value > 0 && value < 100), `the bar showed progress between 0 and 100 (saw ${[...seen]})`);
    assert.equal(await text('update-restart'), 'Restart Now');
    assert.equal(await readFile(join(installed, 'browser', 'index.html'), 'utf8'), '<!doctype html><title>Ovek 0.5.0</title>\n');

    // The app ends as soon as the page asks, so the driver may not see the click finish.
    await app.browser.execute((selector) => document.querySelector(selector).click(), testId('update-restart')).catch(() => {});
    await waitFor(() => readFile(join(installed, 'started'), 'utf8').catch(() => null), { timeout: 15000, what: 'the new version to start' });
    assert.equal(await app.exitStatus(), 0);
  }

  test('the start-up check offers 0.5.0; Download and Install shows progress, installs it, and Restart Now starts it', async () => {
    offerRelease();
    await installAndRestart(await launchInstalled(startupCheck));
  });

  test('with the start-up check off, Check for Updates… in the menu offers 0.5.0, and it installs and restarts the same way', async () => {
    offerRelease();
    const before = server.state.manifestRequests;
    const installed = await launchInstalled();
    assert.equal(await phase(), null, 'no dialog before the menu item is chosen');

    await checkFromMenu();
    await installAndRestart(installed);
    assert.equal(server.state.manifestRequests, before + 1, "the menu's check was the only one");
  });

  test('with no newer release the start-up check shows nothing; a check from the menu says so, and shows a failure', async () => {
    server.state.manifest = { version: '0.4.0', platforms: {} };
    const before = server.state.manifestRequests;
    app = await launchApp({ configFiles: startupCheck });
    await waitFor(() => server.state.manifestRequests > before, { timeout: 15000, what: 'the start-up check' });
    await sleep(500);
    assert.equal(await phase(), null, 'no dialog after a check without an offer');

    await checkFromMenu();
    await waitFor(async () => (await phase()) === 'upToDate', { timeout: 15000, what: 'the up-to-date answer' });
    assert.equal(await text('update-body'), 'Ovek is up to date.');
    await app.browser.$(testId('update-close')).click();

    server.state.manifestStatus = 404;
    await checkFromMenu();
    await waitFor(async () => (await phase()) === 'error', { timeout: 15000, what: 'the failure' });
    assert.equal(await text('update-error'), 'The update failed: could not fetch the update manifest: The requested URL returned error: 404');
    server.state.manifestStatus = 200;
  });

  test('a copy run from the build folder refuses to install, and a released offer is gone', async () => {
    server.state.manifest = {
      version: '0.5.0',
      platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${settings.port}/ovek/ovek-0.5.0-linux-x86_64.tar.gz`, signature: release.signature } },
    };
    app = await launchApp();
    const offer = await app.invoke('plugin:updater|check');
    assert.deepEqual({ ...offer.value, rid: 0 }, { rid: 0, version: '0.5.0', currentVersion: '0.4.0', notes: null, date: null });
    const refused = await app.invoke('plugin:updater|download_and_install', { rid: offer.value.rid, onEvent: 1 });
    assert.equal(refused.rejected, `only an installed copy of Ovek can update itself; this one runs from ${dirname(binary)}`);

    assert.deepEqual(await app.invoke('plugin:resources|close', { rid: offer.value.rid }), { value: null });
    const closedAgain = await app.invoke('plugin:resources|close', { rid: offer.value.rid });
    assert.equal(closedAgain.rejected, `resource id ${offer.value.rid} is invalid`);
    const gone = await app.invoke('plugin:updater|download_and_install', { rid: offer.value.rid, onEvent: 1 });
    assert.equal(gone.rejected, 'the update offer is no longer available; check for updates again');
  });
});
