import { test, describe, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, saveArtifactsOnFailure } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

describe('the page and its bridge', () => {
  before(async () => {
    app = await launchApp();
  });
  after(() => app?.close());

  test('the root view replaces the splash and, with nothing open, shows the welcome page', async () => {
    await app.browser.$('[data-testid="welcome-page"]').waitForExist({ timeout: 10000 });
    const shown = await app.browser.execute(() => ({
      splash: document.querySelector('#ovek-splash') !== null,
      route: location.hash,
      theme: document.documentElement.dataset.theme,
    }));
    assert.deepEqual(shown, { splash: false, route: '#/welcome', theme: 'ovek-light' });
  });

  test('app_info answers its four fields in order', async () => {
    const { value } = await app.invoke('app_info');
    assert.deepEqual(Object.entries(value), [
      ['name', 'app'],
      ['version', '0.4.0'],
      ['os', 'linux'],
      ['arch', 'x86_64'],
    ]);
  });

  const calls = [
    { name: 'greet answers with the name', command: 'greet', args: { name: 'Ada' }, check: (outcome) => assert.match(String(outcome.value), /^Hello, Ada!/, JSON.stringify(outcome)) },
    { name: 'a launch without files has no pending open paths', command: 'take_pending_open_paths', check: (outcome) => assert.deepEqual(outcome, { value: [] }) },
    {
      name: 'an unknown command rejects with a plain text',
      command: 'no_such_command',
      check: (outcome) => assert.deepEqual(outcome, { rejected: 'command not found: no_such_command', type: 'string' }),
    },
    { name: 'a missing argument rejects with a text naming it and the command', command: 'greet', args: {}, check: rejectsNaming('name', 'greet') },
    { name: 'an argument of the wrong type rejects with a text naming it and the command', command: 'greet', args: { name: 42 }, check: rejectsNaming('name', 'greet') },
  ];
  for (const { name, command, args, check } of calls) {
    test(name, async () => check(await app.invoke(command, args)));
  }

  test('the content security policy refuses inline and remote scripts', async () => {
    const ran = await app.browser.executeAsync((done) => {
      window.__e2eInlineRan = false;
      const inline = document.createElement('script');
      inline.textContent = 'window.__e2eInlineRan = true';
      document.body.append(inline);
      const remote = document.createElement('script');
      remote.src = 'https://example.com/x.js';
      remote.onerror = () => done({ inline: window.__e2eInlineRan, remote: 'refused' });
      remote.onload = () => done({ inline: window.__e2eInlineRan, remote: 'loaded' });
      document.body.append(remote);
    });
    assert.deepEqual(ran, { inline: false, remote: 'refused' });
  });
});

function rejectsNaming(argument, command) {
  return (outcome) => {
    assert.equal(outcome.type, 'string', `rejected with a plain text: ${JSON.stringify(outcome)}`);
    assert.ok(outcome.rejected.includes(`\`${argument}\``) && outcome.rejected.includes(`\`${command}\``), outcome.rejected);
  };
}

describe('the page cannot leave the app', () => {
  // One app per attempt: a page that got away would spoil the next attempt.
  beforeEach(async () => {
    app = await launchApp();
  });
  afterEach(() => app?.close());

  function addLink(attributes) {
    return app.browser.execute((given) => {
      const link = Object.assign(document.createElement('a'), given, { id: 'e2e-away', textContent: 'away' });
      document.getElementById('e2e-away')?.remove();
      document.body.append(link);
    }, attributes);
  }

  const attempts = [
    {
      name: 'a link click',
      async attempt() {
        await addLink({ href: 'https://example.com/' });
        await app.browser.$('#e2e-away').click();
      },
    },
    {
      name: 'a link click into a new window',
      async attempt() {
        await addLink({ href: 'https://example.com/', target: '_blank' });
        await app.browser.$('#e2e-away').click();
      },
    },
    {
      name: 'a script setting location.href',
      async attempt() {
        await app.browser.execute(() => {
          location.href = 'https://example.com/';
        });
      },
    },
    {
      name: 'a script calling window.open',
      async attempt() {
        assert.equal(await app.browser.execute(() => window.open('https://example.com/') === null), true);
      },
    },
  ];
  for (const { name, attempt } of attempts) {
    test(`${name} stays in the app`, async () => {
      // A navigation that was let through would fire beforeunload on this very document.
      await app.browser.execute(() => {
        window.__e2eDocument = 'first';
        window.__e2eLeaving = false;
        addEventListener('beforeunload', () => {
          window.__e2eLeaving = true;
        });
      });
      await attempt();
      await sleep(500);
      const page = await app.browser.execute(() => ({
        origin: location.origin,
        document: window.__e2eDocument,
        leaving: window.__e2eLeaving,
      }));
      assert.deepEqual(page, { origin: 'ovek-app://localhost', document: 'first', leaving: false });
      assert.equal((await app.browser.getWindowHandles()).length, 1);
      assert.equal((await app.invoke('app_info')).value?.name, 'app');
    });
  }
});
