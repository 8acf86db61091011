import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { fakeMenuFacility } from '../testing/fakeMenuFacility'
import { fakeShell } from '../testing/fakeShell'
import { tables } from '../testing/texts'
import AppRoot from './AppRoot.vue'
import { DesktopContext } from './DesktopContext'
import { createAppRouter } from './router'
import { createServices, provideServices, startUp } from './services'
import { itemActivatedEvent } from './NativeMenuService'
import { closeRequestedEvent } from './WindowService'
import { textFile, version } from '../testing/fileVersions'
import { deferred } from '../testing/coordinatorHarness'

// The editor page loads the code editor; the real one is far too big for these tests.
vi.mock('../editor/codeEditorComponent', async () => ({
  codeEditorComponent: new (await import('../testing/fakeCodeEditor')).FakeCodeEditorComponent(),
}))

type Shell = ReturnType<typeof fakeShell>

function storeCommands(pending: string[] = [], menus = fakeMenuFacility()) {
  return {
    'plugin:store|load': () => null,
    'plugin:store|get': () => null,
    'plugin:store|set': () => null,
    'plugin:store|save': () => null,
    take_pending_open_paths: () => pending.splice(0),
    fs_home_dir: () => '/home/me',
    run_begin: () => ({ abnormalEnd: false }),
    run_end: () => null,
    backup_clear: () => null,
    backup_write: () => null,
    backup_remove: () => null,
    file_version: () => null,
    'plugin:window|set_title': () => null,
    watch_start: () => 1,
    watch_stop: () => null,
    ...menus.commands,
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

  it('loads the code editor after the first frame and only once there is something to edit', async () => {
    const app = await mountApp(fakeShell(storeCommands(), false))
    unmount = () => app.wrapper.unmount()
    const afterFirstFrame = async () => {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
      await flushPromises()
      await vi.dynamicImportSettled()
    }
    await afterFirstFrame()
    const loaded = [app.services.codeEditorLoader.instance !== null]
    app.services.workspace.openFolderWorkspace('/w', [])
    await afterFirstFrame()
    loaded.push(app.services.codeEditorLoader.instance !== null)
    expect(loaded).toEqual([false, true])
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
      open_file: (args) => ({ path: args?.path, ...textFile('A') }),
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

  it('in the desktop shell: keeps the splash until the launch file is open, so that the welcome page never shows first', async () => {
    const opened = deferred<unknown>()
    const shell = fakeShell({ ...storeCommands(['/docs/a.md']), open_file: () => opened.promise })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    await vi.dynamicImportSettled()
    const shown = () => ['#ovek-splash', '[data-testid="welcome-page"]', '[data-testid="editor-page"]'].filter((s) => app.wrapper.find(s).exists())
    const seen = new Set(shown())
    const observer = new MutationObserver(() => shown().forEach((s) => seen.add(s)))
    observer.observe(app.wrapper.element, { childList: true, subtree: true })
    opened.resolve({ path: '/docs/a.md', ...textFile('A') })
    await flushPromises()
    await vi.dynamicImportSettled()
    await flushPromises()
    observer.disconnect()
    expect([[...seen], shown()]).toEqual([['#ovek-splash', '[data-testid="editor-page"]'], ['[data-testid="editor-page"]']])
  })

  it('in the desktop shell: builds the menu after the settings, rebuilds it as recent entries change, and follows the workspace', async () => {
    const menus = fakeMenuFacility()
    const written: unknown[] = []
    const shell = fakeShell({
      ...storeCommands([], menus),
      open_file: (args) => ({ path: args?.path, ...textFile('A') }),
      write_file: (args) => {
        written.push(args?.path)
        return version(2)
      },
    })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    const menuItem = (id: string) => menus.parts.get(menus.ridOf(id))
    expect(menuItem('recent-empty')).toMatchObject({ text: 'No Recent Items', enabled: false })
    expect(menuItem('file-save')?.enabled).toBe(false)

    await app.services.coordinator.openRecentFile('/docs/a.md')
    await vi.waitFor(() => expect(menuItem('recent-file-0')?.text).toBe('a.md'))
    await vi.waitFor(() => expect(menuItem('file-save')?.enabled).toBe(true))
    shell.emit(itemActivatedEvent, { rid: menus.ridOf('file-save'), id: 'file-save' })
    await vi.waitFor(() => expect(written).toEqual(['/docs/a.md']))

    app.wrapper.unmount()
    unmount = () => {}
    await flushPromises()
    expect([menus.applied, shell.listenerCount(itemActivatedEvent)]).toEqual([null, 0])
  })

  it('in the desktop shell: brings back the unsaved work of a run that ended abnormally, says so, and backs it up again', async () => {
    const shell = fakeShell({
      ...storeCommands(),
      run_begin: () => ({ abnormalEnd: true }),
      backup_list: () => [{ path: null, content: 'draft', version: null, root: null, savedAt: 1 }],
    })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    await vi.waitFor(() => expect(app.wrapper.find('[data-testid="recovery-notice"]').text()).toContain('Unsaved work from the last run was restored: Untitled.'))
    expect([app.services.workspace.isUntitled, app.services.editor.content, app.services.editor.isDirty]).toEqual([true, 'draft', true])
    await vi.waitFor(() => expect(shell.invoke.mock.calls.filter((c) => c[0].startsWith('backup_'))).toEqual([
      ['backup_list', undefined],
      ['backup_write', { path: null, content: 'draft', version: null, root: null }],
    ]))
    await app.wrapper.get('[data-testid="recovery-notice-close"]').trigger('click')
    expect(app.wrapper.find('[data-testid="recovery-notice"]').exists()).toBe(false)
  })

  it('in the desktop shell: restores the session before it takes the file handed over at launch', async () => {
    const shell = fakeShell({
      ...storeCommands(['/docs/launch.md']),
      'plugin:store|get': (args) => (args?.key === 'ovek-session' ? { rootPath: '/w', tabs: [], activeIndex: 0 } : null),
      set_root_dir: (args) => ({ root: args?.path, tree: [] }),
      open_file: (args) => ({ path: args?.path, ...textFile('L') }),
    })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    await vi.waitFor(() => expect(app.services.workspace.openTabs).toEqual(['/docs/launch.md']))
    const order = shell.invoke.mock.calls.map((c) => c[0]).filter((name) => ['set_root_dir', 'take_pending_open_paths'].includes(name))
    expect([order, app.services.workspace.rootPath, app.services.coordinator.sessionTracking]).toEqual([['set_root_dir', 'take_pending_open_paths'], null, true])
  })

  it('in the desktop shell: switches tabs from the keyboard and leaves the letter shortcuts to the menu', async () => {
    const shell = fakeShell({ ...storeCommands(), read_file: () => textFile('text') })
    const app = await mountApp(shell)
    unmount = () => app.wrapper.unmount()
    const { workspace, coordinator } = app.services
    workspace.openFolderWorkspace('/w', [])
    workspace.restoreTabs(['/w/a.md', '/w/b.md'], '/w/a.md')
    const key = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
      document.body.dispatchEvent(event)
      return event.defaultPrevented
    }
    const save = vi.spyOn(coordinator, 'save')
    expect(key({ key: 's', ctrlKey: true })).toBe(false)
    expect(key({ key: '}', code: 'BracketRight', ctrlKey: true, shiftKey: true })).toBe(true)
    await vi.waitFor(() => expect(workspace.activePath).toBe('/w/b.md'))
    document.dispatchEvent(new CompositionEvent('compositionstart'))
    expect(key({ key: 'Tab', ctrlKey: true, isComposing: true })).toBe(false)
    expect([workspace.activePath, save.mock.calls.length]).toEqual(['/w/b.md', 0])
  })
})
