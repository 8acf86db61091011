import { nextTick } from 'vue'
import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { searchPath } from './paths'
import type { SessionSnapshot } from './sessionSnapshot'
import { textFile, version } from '../testing/fileVersions'

const at = (line: number, column: number) => ({ line, column })
const tab = (path: string, line = 1, column = 1) => ({ path, cursor: at(line, column) })

/** A backend holding the files of a folder; a path missing from `files` cannot be read. */
function folderBackend(root: string, files: Record<string, string>) {
  return {
    setRootDir: vi.fn(async (path: string) => {
      if (path !== root) throw 'notFound'
      return { root, tree: [] }
    }),
    readFile: vi.fn(async (path: string) => {
      const text = files[path]
      if (text === undefined) throw 'notFound'
      return textFile(text)
    }),
    readFileBinary: vi.fn(async (path: string) => {
      if (files[path] === undefined) throw 'notFound'
      return new ArrayBuffer(4)
    }),
    openFile: vi.fn(async (path: string) => {
      const content = files[path]
      if (content === undefined) throw 'notFound'
      return { path, ...textFile(content) }
    }),
  }
}

async function restored(stored: SessionSnapshot | null, files: Record<string, string> = {}, root = '/w') {
  const backend = folderBackend(root, files)
  const h = await coordinatorHarness({ backend, storedSession: stored })
  await h.coordinator.restoreSessionOnStartup()
  return { ...h, backend }
}

describe('restoring the last session', () => {
  it('brings back three text tabs with the middle one active at its cursor, every tab read and clean', async () => {
    const files = { '/w/a.md': 'A', '/w/docs/b.md': 'B', '/w/c.md': 'C' }
    const h = await restored({ rootPath: '/w', tabs: [tab('/w/a.md', 3), tab('/w/docs/b.md', 40, 3), tab('/w/c.md', 2, 2)], activeIndex: 1 }, files)
    expect([h.workspace.rootPath, h.workspace.openTabs, h.workspace.activePath]).toEqual(['/w', ['/w/a.md', '/w/docs/b.md', '/w/c.md'], '/w/docs/b.md'])
    expect([h.editor.content, h.editor.isDirty, h.editor.pendingCursor]).toEqual(['B', false, at(40, 3)])
    expect([...h.editor.buffers].map(([path, b]) => [path, b.content, b.cursor])).toEqual([
      ['/w/a.md', 'A', at(3, 1)],
      ['/w/c.md', 'C', at(2, 2)],
    ])
    expect(h.editor.dirtyBufferPaths.size).toBe(0)
    expect(['/w/a.md', '/w/docs/b.md', '/w/c.md'].map((path) => h.disk.version(path))).toEqual([version(1), version(1), version(1)])
    expect(h.workspace.selectedDir).toBe('/w/docs')
    expect(h.settings.recentFolders).toEqual(['/w'])
    expect(h.coordinator.sessionTracking).toBe(true)
  })

  it.each([
    ['the active one was deleted: the last remaining tab becomes active', 1, '/w/c.md'],
    ['another one was deleted: the stored active tab stays active', 2, '/w/c.md'],
    ['the first was active', 0, '/w/a.md'],
  ])('drops a tab whose file is gone when %s', async (_, activeIndex, active) => {
    const h = await restored({ rootPath: '/w', tabs: [tab('/w/a.md'), tab('/w/gone.md'), tab('/w/c.md')], activeIndex }, { '/w/a.md': 'A', '/w/c.md': 'C' })
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.error]).toEqual([['/w/a.md', '/w/c.md'], active, null])
  })

  it('keeps image tabs without reading them, and shows the active one', async () => {
    const h = await restored({ rootPath: '/w', tabs: [tab('/w/a.md'), tab('/w/p.png'), tab('/w/doc.pdf')], activeIndex: 1 }, { '/w/a.md': 'A', '/w/p.png': 'png' })
    expect([h.workspace.openTabs, h.workspace.activePath, h.viewer.objectUrl]).toEqual([['/w/a.md', '/w/p.png', '/w/doc.pdf'], '/w/p.png', 'blob:1:image/png'])
    expect(h.backend.readFileBinary.mock.calls.map((c) => c[0])).toEqual(['/w/p.png'])
  })

  it('removes an active image that cannot be shown, leaving the folder with nothing active', async () => {
    const h = await restored({ rootPath: '/w', tabs: [tab('/w/a.md'), tab('/w/gone.png')], activeIndex: 1 }, { '/w/a.md': 'A' })
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.error]).toEqual([['/w/a.md'], null, null])
  })

  it('opens a folder whose tabs are all gone with nothing active', async () => {
    const h = await restored({ rootPath: '/w', tabs: [tab('/w/x.md')], activeIndex: 0 })
    expect([h.workspace.rootPath, h.workspace.openTabs, h.workspace.activePath]).toEqual(['/w', [], null])
  })

  it('opens the active tab of a single-file snapshot alone, at its cursor', async () => {
    const h = await restored({ rootPath: null, tabs: [tab('/n/a.md'), tab('/n/b.md', 5, 2)], activeIndex: 9 }, { '/n/a.md': 'A', '/n/b.md': 'B' })
    expect([h.workspace.rootPath, h.workspace.openTabs, h.editor.content, h.editor.pendingCursor]).toEqual([null, ['/n/b.md'], 'B', at(5, 2)])
    expect(h.settings.recentFiles).toEqual(['/n/b.md'])
  })

  it('fails silently when the folder is gone, and tracks from then on', async () => {
    const h = await restored({ rootPath: '/gone', tabs: [tab('/gone/a.md')], activeIndex: 0 })
    expect([h.workspace.hasWorkspace, h.workspace.error, h.coordinator.sessionTracking]).toEqual([false, null, true])
  })

  it.each([
    ['the setting is off', false, true],
    ['not in the desktop shell', true, false],
  ])('restores nothing when %s, yet tracks the session', async (_, restoreSession, isDesktop) => {
    const h = await coordinatorHarness({ isDesktop, storedSession: { rootPath: '/w', tabs: [], activeIndex: 0 } })
    h.settings.setRestoreSession(restoreSession)
    await h.coordinator.restoreSessionOnStartup()
    expect([h.session.load.mock.calls.length, h.workspace.hasWorkspace, h.coordinator.sessionTracking]).toEqual([0, false, true])
  })
})

describe('tracking the session', () => {
  async function tracked() {
    const h = await coordinatorHarness()
    await h.coordinator.restoreSessionOnStartup()
    return h
  }

  it('writes nothing before the restore has ended', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', [])
    await nextTick()
    expect(h.session.persistDebounced).not.toHaveBeenCalled()
  })

  it('records the cursor of the active, a parked and a never-loaded tab, without the search tab', async () => {
    const h = await tracked()
    h.openTabs('/w', { '/w/a.md': 'A', '/w/b.md': 'B' })
    h.editor.setCursor(2, 7)
    h.coordinator.stashActiveTab()
    h.workspace.openTab('/w/a.md')
    h.editor.activateBuffer('/w/a.md')
    h.workspace.restoreTabs([searchPath, '/w/a.md', '/w/never.md', '/w/b.md'], '/w/a.md')
    h.editor.setCursor(9, 4)
    await nextTick()
    expect(h.session.persistDebounced).toHaveBeenLastCalledWith({
      rootPath: '/w',
      tabs: [tab('/w/a.md', 9, 4), tab('/w/never.md'), tab('/w/b.md', 2, 7)],
      activeIndex: 0,
    })
  })

  it.each([
    ['the search tab', searchPath],
    ['no tab', null],
  ])('stores index 0 when %s is active', async (_, active) => {
    const h = await tracked()
    h.workspace.openFolderWorkspace('/w', [])
    h.workspace.restoreTabs(['/w/a.md', '/w/b.md', searchPath], active)
    await nextTick()
    expect(h.session.persistDebounced).toHaveBeenLastCalledWith({ rootPath: '/w', tabs: [tab('/w/a.md'), tab('/w/b.md')], activeIndex: 0 })
  })

  it('stores null once everything is closed', async () => {
    const h = await tracked()
    h.workspace.openSingleFile('/n/a.md')
    await nextTick()
    h.workspace.clearWorkspace()
    await nextTick()
    expect(h.session.persistDebounced.mock.calls.map((c) => c[0])).toEqual([{ rootPath: null, tabs: [tab('/n/a.md')], activeIndex: 0 }, null])
  })
})

type Harness = Awaited<ReturnType<typeof coordinatorHarness>>

describe('writing the session at once', () => {
  it('before the window closes, only when it may close', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'A' })
    h.editor.setContent('A changed')
    h.answerPrompts('cancel', 'discard')
    expect(await h.coordinator.handleWindowCloseRequest()).toBe(false)
    expect(h.session.flush).not.toHaveBeenCalled()
    expect(await h.coordinator.handleWindowCloseRequest()).toBe(true)
    expect(h.session.flush).toHaveBeenCalledOnce()
  })

  it('before Quit, which a cancelled question stops', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'A' })
    h.editor.setContent('A changed')
    h.answerPrompts('cancel', 'discard')
    await h.coordinator.quitApplication()
    expect([h.session.flush.mock.calls.length, h.quit.mock.calls.length, h.asked]).toEqual([0, 0, ['a.md']])
    await h.coordinator.quitApplication()
    expect(h.session.flush.mock.invocationCallOrder[0]).toBeLessThan(h.quit.mock.invocationCallOrder[0] ?? 0)
  })

  it('before the language switch reloads the interface', async () => {
    const h = await coordinatorHarness({ backend: { clearWorkspace: async () => undefined } })
    await h.coordinator.changeLanguage('ja')
    expect(h.session.flush.mock.invocationCallOrder[0]).toBeLessThan(h.reload.mock.invocationCallOrder[0] ?? 0)
  })

  const callOrder = (fn: { mock: { invocationCallOrder: number[] } }) => fn.mock.invocationCallOrder.at(-1) ?? 0

  it.each([
    ['closing the window', (h: Harness) => h.coordinator.handleWindowCloseRequest(), null],
    ['Quit', (h: Harness) => h.coordinator.quitApplication(), (h: Harness) => h.quit],
    ['the language switch', (h: Harness) => h.coordinator.changeLanguage('ja'), (h: Harness) => h.reload],
  ])('%s ends the run of backups once the question allows it, after the session is written', async (_, end, then) => {
    const h = await coordinatorHarness({ backend: { clearWorkspace: async () => undefined } })
    h.openTabs('/w', { '/w/a.md': 'A' })
    h.editor.setContent('A changed')
    h.answerPrompts('cancel', 'discard')
    await end(h)
    expect(h.backups.endRun).not.toHaveBeenCalled()
    await end(h)
    expect(h.backups.endRun).toHaveBeenCalledOnce()
    expect(callOrder(h.session.flush)).toBeLessThan(callOrder(h.backups.endRun))
    if (then !== null) expect(callOrder(h.backups.endRun)).toBeLessThan(callOrder(then(h)))
  })
})
