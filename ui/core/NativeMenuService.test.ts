import { describe, expect, it, type Mock, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { fakeMenuFacility, type MenuView } from '../testing/fakeMenuFacility'
import { fakeShell } from '../testing/fakeShell'
import { loadedTexts } from '../testing/texts'
import type { MenuHandlers } from './menuTree'
import { editCommandEvent, type EditingTarget, itemActivatedEvent, NativeMenuService } from './NativeMenuService'

const noRecent = { recentFiles: [], recentFolders: [] }

type Handlers = { [K in keyof MenuHandlers]: Mock<MenuHandlers[K]> }

function handlers(): Handlers {
  return new Proxy({} as Record<string, Mock>, {
    get: (target, name: string) => (target[name] ??= vi.fn()),
  }) as unknown as Handlers
}

async function setup(options: { editing?: EditingTarget; isDesktop?: boolean; overrides?: Record<string, (args: Record<string, unknown> | undefined) => unknown> } = {}) {
  const menus = fakeMenuFacility()
  const shell = fakeShell({ ...menus.commands, ...options.overrides }, options.isDesktop ?? true)
  const editing = options.editing ?? { run: vi.fn(() => false) }
  const service = new NativeMenuService(shell, await loadedTexts('en'), editing)
  return { menus, shell, service, editing }
}

function find(views: readonly MenuView[] | null, key: string): Exclude<MenuView, { separator: true }> | undefined {
  for (const view of views ?? []) {
    if ('separator' in view) continue
    if (view.id === key || view.predefined === key || view.text === key) return view
    const inner = find(view.items ?? [], key)
    if (inner) return inner
  }
  return undefined
}

describe('installing the native menu', () => {
  it('builds the menu bar in the given language and makes it the application menu', async () => {
    const { menus, service } = await setup()
    await service.install(handlers(), { recentFiles: ['/d/a.md'], recentFolders: [] }, 'es')
    const bar = menus.menuBar()
    expect(bar?.map((menu) => 'text' in menu && menu.text)).toEqual(['Ovek', 'Archivo', 'Edición', 'Ventana'])
    expect(find(bar, 'Abrir reciente')).toMatchObject({ items: [{ id: 'recent-file-0', text: 'a.md', enabled: true }] })
    expect(find(bar, 'undo')).toEqual({ predefined: 'undo', text: 'Deshacer', enabled: true })
    expect(find(bar, 'file-save')).toEqual({ id: 'file-save', text: 'Guardar', enabled: false, accelerator: 'CmdOrCtrl+S' })
  })

  it('does nothing in a browser', async () => {
    const { shell, service } = await setup({ isDesktop: false })
    await service.install(handlers(), noRecent, 'en')
    await service.syncEnabled({ hasDocument: true, hasFolder: true, canSave: true, canExport: true })
    expect(shell.invoke).not.toHaveBeenCalled()
  })

  it('applies only the newest of overlapping builds and closes every older bar', async () => {
    const { menus, service } = await setup()
    const first = service.install(handlers(), { recentFiles: ['/old.md'], recentFolders: [] }, 'en')
    const second = service.install(handlers(), { recentFiles: ['/new.md'], recentFolders: [] }, 'en')
    await Promise.all([first, second])
    expect(find(menus.menuBar(), 'recent-file-0')).toMatchObject({ text: 'new.md' })
    const third = service.install(handlers(), { recentFiles: ['/newest.md'], recentFolders: [] }, 'en')
    await third
    expect(find(menus.menuBar(), 'recent-file-0')).toMatchObject({ text: 'newest.md' })
    // Only the applied bar's parts are left in the shell.
    const reachable = new Set<number>()
    const walk = (rid: number) => (reachable.add(rid), menus.parts.get(rid)?.items.forEach(walk))
    walk(menus.applied ?? 0)
    expect([...menus.parts.keys()].filter((rid) => !reachable.has(rid))).toEqual([])
  })

  it('keeps the previous menu when a build fails, closing what that build made', async () => {
    const menus = fakeMenuFacility()
    let failOn = Infinity
    let calls = 0
    const shell = fakeShell({
      ...menus.commands,
      'plugin:menu|new': (args) => {
        if (++calls === failOn) throw 'the accelerator is empty'
        return menus.commands['plugin:menu|new'](args)
      },
    })
    const service = new NativeMenuService(shell, await loadedTexts('en'), { run: () => false })
    await service.install(handlers(), noRecent, 'en')
    const applied = menus.applied
    const partsBefore = menus.parts.size
    failOn = calls + 20
    await expect(service.install(handlers(), noRecent, 'ja')).rejects.toBe('the accelerator is empty')
    expect([menus.applied, menus.parts.size]).toEqual([applied, partsBefore])
  })

  it('gives a rebuilt menu the enabled state recorded before, also one recorded during the build', async () => {
    const slowBar = deferred<null>()
    const menus = fakeMenuFacility()
    const shell = fakeShell({
      ...menus.commands,
      'plugin:menu|new': async (args) => {
        if (args?.kind === 'menubar') await slowBar.promise
        return menus.commands['plugin:menu|new'](args)
      },
    })
    const service = new NativeMenuService(shell, await loadedTexts('en'), { run: () => false })
    await service.syncEnabled({ hasDocument: true, hasFolder: false, canSave: true, canExport: true })
    const installing = service.install(handlers(), noRecent, 'en')
    await vi.waitFor(() => expect(shell.invoke.mock.calls.some((c) => c[1]?.kind === 'menubar')).toBe(true))
    await service.syncEnabled({ hasDocument: true, hasFolder: true, canSave: false, canExport: false })
    slowBar.resolve(null)
    await installing
    const enabled = ['file-save', 'file-save-as', 'file-save-all', 'file-export-html', 'file-print', 'file-close', 'folder-close', 'edit-search-files', 'edit-replace-files'].map(
      (id) => find(menus.menuBar(), id)?.enabled,
    )
    expect(enabled).toEqual([false, false, false, false, false, true, true, true, true])
  })

  it('switches the nine items one by one, and stops a pass at the first failure with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const menus = fakeMenuFacility()
    let refuse = false
    const shell = fakeShell({
      ...menus.commands,
      'plugin:menu|set_enabled': (args) => {
        if (refuse) throw 'menu part does not exist'
        return menus.commands['plugin:menu|set_enabled'](args)
      },
    })
    const service = new NativeMenuService(shell, await loadedTexts('en'), { run: () => false })
    const switches = () => shell.invoke.mock.calls.filter((c) => c[0] === 'plugin:menu|set_enabled').length
    await service.install(handlers(), noRecent, 'en')
    const before = switches()
    await service.syncEnabled({ hasDocument: true, hasFolder: true, canSave: true, canExport: true })
    expect([switches() - before, find(menus.menuBar(), 'edit-replace-files')?.enabled]).toEqual([9, true])

    refuse = true
    await service.syncEnabled({ hasDocument: false, hasFolder: false, canSave: false, canExport: false })
    expect([switches() - before, warn.mock.calls]).toEqual([10, [['ovek: failed to sync menu enabled state', 'menu part does not exist']]])
    refuse = false
    await service.syncEnabled({ hasDocument: false, hasFolder: false, canSave: false, canExport: false })
    expect(find(menus.menuBar(), 'edit-replace-files')?.enabled).toBe(false)
  })
})

describe('the applied menu', () => {
  it('runs the action of a clicked item, and only of items that are still applied', async () => {
    const { menus, shell, service } = await setup()
    const h = handlers()
    await service.install(h, { recentFiles: ['/d/a.md'], recentFolders: ['/w/notes'] }, 'en')
    const oldRecent = menus.ridOf('recent-file-0')
    shell.emit(itemActivatedEvent, { rid: menus.ridOf('file-save'), id: 'file-save' })
    shell.emit(itemActivatedEvent, { rid: menus.ridOf('recent-folder-0'), id: 'recent-folder-0' })
    await vi.waitFor(() => expect(h.openRecentFolder).toHaveBeenCalledWith('/w/notes'))
    expect(h.save).toHaveBeenCalledOnce()

    await service.install(h, { recentFiles: ['/d/b.md'], recentFolders: [] }, 'en')
    shell.emit(itemActivatedEvent, { rid: oldRecent, id: 'recent-file-0' })
    shell.emit(itemActivatedEvent, { rid: menus.ridOf('recent-file-0'), id: 'recent-file-0' })
    await vi.waitFor(() => expect(h.openRecentFile).toHaveBeenCalled())
    expect(h.openRecentFile.mock.calls).toEqual([['/d/b.md']])
  })

  it('hands the editing items to the page, which answers whether it did the work', async () => {
    const run = vi.fn((command: string) => command === 'undo')
    const { shell, service } = await setup({ editing: { run } })
    await service.install(handlers(), noRecent, 'en')
    expect(shell.listenerCount(editCommandEvent)).toBe(1)
    shell.emit(editCommandEvent, 'undo')
    shell.emit(editCommandEvent, 'paste')
    expect(run.mock.results.map((r) => r.value)).toEqual([true, false])
  })

  it('is closed and deaf once disposed, and a build still running then is not applied', async () => {
    const { menus, shell, service } = await setup()
    const h = handlers()
    await service.install(h, noRecent, 'en')
    const save = menus.ridOf('file-save')
    const late = service.install(h, noRecent, 'en')
    await service.dispose()
    await late
    shell.emit(itemActivatedEvent, { rid: save, id: 'file-save' })
    expect([menus.applied, menus.parts.size, shell.listenerCount(itemActivatedEvent), h.save.mock.calls.length]).toEqual([null, 0, 0, 0])
  })
})
