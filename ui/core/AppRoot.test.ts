import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { fakeShell } from '../testing/fakeShell'
import { tables } from '../testing/texts'
import AppRoot from './AppRoot.vue'
import { DesktopContext } from './DesktopContext'
import { createAppRouter } from './router'
import { createServices, provideServices, startUp } from './services'
import { closeRequestedEvent } from './WindowService'

// The editor page loads the code editor; the real one is far too big for these tests.
vi.mock('../editor/codeEditorComponent', async () => ({
  codeEditorComponent: new (await import('../testing/fakeCodeEditor')).FakeCodeEditorComponent(),
}))

type Shell = ReturnType<typeof fakeShell>

function storeCommands(pending: string[] = []) {
  return {
    'plugin:store|load': () => null,
    'plugin:store|get': () => null,
    'plugin:store|set': () => null,
    take_pending_open_paths: () => pending.splice(0),
    fs_home_dir: () => '/home/me',
  }
}

async function mountApp(shell: Shell, start = '/') {
  const services = createServices(new DesktopContext(shell), { getTranslation: async (lang) => tables[lang] })
  await startUp(services)
  const router = createAppRouter(services.workspace, createMemoryHistory())
  await router.push(start)
  const wrapper = mount(AppRoot, {
    attachTo: document.body,
    global: { plugins: [router, { install: (app) => provideServices(app, services) }] },
  })
  await flushPromises()
  return { services, router, wrapper, path: () => router.currentRoute.value.path }
}

let unmount = () => {}
afterEach(() => unmount())

describe('the root view', () => {
  // Its route changes import the pages for the first time, which takes a while on a busy machine.
  it('lets the page follow the workspace store', { timeout: 20000 }, async () => {
    const app = await mountApp(fakeShell(storeCommands(), false))
    unmount = () => app.wrapper.unmount()
    const steps: [string, () => void][] = [
      ['/welcome', () => {}],
      ['/empty', () => app.services.workspace.openFolderWorkspace('/w', [])],
      ['/editor', () => app.services.workspace.openTab('/w/a.md')],
      ['/empty', () => app.services.workspace.removeTab('/w/a.md')],
      ['/welcome', () => app.services.workspace.clearWorkspace()],
    ]
    for (const [expected, change] of steps) {
      change()
      await flushPromises()
      await vi.dynamicImportSettled()
      expect(app.path()).toBe(expected)
    }
    expect(app.wrapper.find('[data-testid="welcome-page"]').exists()).toBe(true)
  })

  it.each(['/editor', '/whatever', '/'])('sends %s with nothing open to the welcome page', async (start) => {
    const router = createAppRouter({ hasWorkspace: false, hasDocument: false }, createMemoryHistory())
    await router.push(start)
    expect(router.currentRoute.value.path).toBe('/welcome')
  })

  it('keeps the browser menu and listens to nothing in a browser', async () => {
    const shell = fakeShell(storeCommands(), false)
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    const event = new Event('contextmenu', { cancelable: true })
    document.dispatchEvent(event)
    expect([event.defaultPrevented, shell.listen.mock.calls.length]).toEqual([false, 0])
  })

  it('checks for updates at start-up when the setting is on, and only an offer shows the dialog', async () => {
    for (const [answer, shown] of [[null, false], [{ rid: 1, version: '0.5.0', currentVersion: '0.4.0', notes: null }, true]] as const) {
      const shell = fakeShell({
        ...storeCommands(),
        'plugin:store|get': () => ({ checkUpdatesEnabled: true }),
        'plugin:updater|check': () => answer,
      })
      const app = await mountApp(shell)
      await flushPromises()
      expect(shell.invoke.mock.calls.filter((c) => c[0] === 'plugin:updater|check')).toHaveLength(1)
      expect(app.wrapper.find('[data-testid="update-dialog"]').exists()).toBe(shown)
      app.wrapper.unmount()
    }
  })

  it('in the desktop shell: opens the launch file alone, suppresses the page menu and guards the close', async () => {
    const shell = fakeShell({
      ...storeCommands(['/docs/a.md', '/docs/b.md']),
      open_file: (args) => ({ path: args?.path, content: 'A' }),
      'plugin:window|destroy': () => null,
    })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    await vi.dynamicImportSettled()
    await flushPromises()
    expect([app.services.workspace.openTabs, app.path()]).toEqual([['/docs/a.md'], '/editor'])

    const event = new Event('contextmenu', { cancelable: true })
    document.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)

    app.services.editor.setContent('A changed')
    shell.emit(closeRequestedEvent)
    await flushPromises()
    const buttons = app.wrapper.findAll('[role="dialog"] button')
    expect(buttons.map((b) => b.text())).toEqual(['Cancel', 'Discard', 'Save'])
    await buttons[0]?.trigger('click')
    await flushPromises()
    expect(shell.invoke.mock.calls.some((c) => c[0] === 'plugin:window|destroy')).toBe(false)

    shell.emit(closeRequestedEvent)
    await flushPromises()
    await app.wrapper.findAll('[role="dialog"] button')[1]?.trigger('click')
    await flushPromises()
    expect(shell.invoke.mock.calls.filter((c) => c[0] === 'write_file' || c[0] === 'plugin:window|destroy').map((c) => c[0])).toEqual([
      'plugin:window|destroy',
    ])

    app.wrapper.unmount()
    unmount = () => {}
    expect([shell.listenerCount(closeRequestedEvent), shell.listenerCount('ovek://open-request')]).toEqual([0, 0])
  })
})
