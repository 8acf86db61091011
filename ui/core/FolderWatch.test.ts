import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import type { BackendClient, FileNode, WatchEvent } from './BackendClient'
import { FolderWatch } from './FolderWatch'
import { basename } from './paths'

const file = (path: string): FileNode => ({ name: basename(path), path, isDir: false, children: [] })
const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })

async function setup(listTree: BackendClient['listTree'] = async () => []) {
  const watches: { path: string; recursive: boolean; emit: (e: WatchEvent) => void; stopped: boolean }[] = []
  const watchStart = vi.fn(async (path: string, recursive: boolean, onEvent: (e: WatchEvent) => void) => {
    const w = { path, recursive, emit: onEvent, stopped: false }
    watches.push(w)
    return { id: watches.length, stop: async () => void (w.stopped = true) }
  })
  const h = await coordinatorHarness({ backend: { watchStart, listTree: vi.fn(listTree) } })
  const check = vi.fn(async (_scope: Iterable<string> | 'all') => {})
  const changed = vi.fn((_paths: ReadonlySet<string> | 'all') => {})
  const folderWatch = new FolderWatch({ ...h, documents: { check }, previewFiles: { changed }, timing: { quietMs: 200, maxWaitMs: 1000 } })
  const stop = folderWatch.start()
  const live = () => watches.filter((w) => !w.stopped).map((w) => `${w.recursive ? 'tree' : 'file'} ${w.path}`)
  return { ...h, folderWatch, watches, live, check, changed, stop, scopes: () => check.mock.calls.map(([s]) => (s === 'all' ? 'all' : [...s])) }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('FolderWatch', () => {
  it('watches the open folder, a single file on its own, and stops each watch when it is left', async () => {
    const h = await setup()
    expect(h.live()).toEqual([])
    h.workspace.openFolderWorkspace('/w', [])
    await vi.advanceTimersByTimeAsync(0)
    expect(h.live()).toEqual(['tree /w'])

    h.workspace.openTab('/w/a.md')
    h.workspace.openFolderWorkspace('/v', [])
    await vi.advanceTimersByTimeAsync(0)
    expect(h.live()).toEqual(['tree /v'])

    h.workspace.openSingleFile('/n/notes.md')
    await vi.advanceTimersByTimeAsync(0)
    expect(h.live()).toEqual(['file /n/notes.md'])

    h.stop()
    await vi.advanceTimersByTimeAsync(0)
    expect(h.live()).toEqual([])
  })

  it('re-lists the expanded folders once per burst, keeping expansion, selection and unchanged entries', async () => {
    const before = [dir('/w/docs', [file('/w/docs/a.md')]), dir('/w/other')]
    const after = [dir('/w/docs', [file('/w/docs/a.md'), file('/w/docs/b.md')]), dir('/w/other')]
    const h = await setup(async () => after)
    h.workspace.openFolderWorkspace('/w', before)
    h.workspace.toggleDir('/w/docs')
    h.workspace.setSelectedDir('/w/other')
    await vi.advanceTimersByTimeAsync(0)
    for (let i = 0; i < 5000; i++) h.watches[0]?.emit({ kind: 'create', paths: [`/w/docs/n${i}.md`] })
    h.watches[0]?.emit({ kind: 'create', paths: ['/w/docs/b.md'] })
    await vi.advanceTimersByTimeAsync(1000)

    expect([vi.mocked(h.backend.listTree).mock.calls, h.folderWatch.relistCount]).toEqual([[[false, ['/w/docs']]], 1])
    expect(h.workspace.tree).toEqual(after)
    expect(h.workspace.tree[1]).toBe(before[1])
    expect([[...h.workspace.expandedDirs], h.workspace.selectedDir]).toEqual([['/w/docs'], '/w/other'])
    expect(h.check).toHaveBeenCalledTimes(1)
    expect((h.scopes()[0] as string[]).length).toBe(5001)
    expect(h.changed).toHaveBeenCalledOnce()
    expect(h.changed.mock.calls[0]?.[0]).toContain('/w/docs/b.md')
  })

  it('an overflow re-lists and checks every document; a selected folder that went is unselected', async () => {
    const h = await setup(async () => [])
    h.workspace.openFolderWorkspace('/w', [dir('/w/gone')])
    h.workspace.setSelectedDir('/w/gone')
    await vi.advanceTimersByTimeAsync(0)
    h.watches[0]?.emit({ kind: 'other', paths: [] })
    await vi.advanceTimersByTimeAsync(200)
    expect(h.backend.listTree).toHaveBeenCalledTimes(1)
    expect([h.scopes(), h.workspace.selectedDir]).toEqual([['all'], null])
    expect(h.changed.mock.calls).toEqual([['all']])
  })

  it('in single-file mode checks the file without listing anything', async () => {
    const h = await setup()
    h.workspace.openSingleFile('/n/notes.md')
    await vi.advanceTimersByTimeAsync(0)
    h.watches[0]?.emit({ kind: 'modify', paths: ['/n/notes.md'] })
    await vi.advanceTimersByTimeAsync(200)
    expect(h.scopes()).toEqual([['/n/notes.md']])
    expect(h.backend.listTree).not.toHaveBeenCalled()
  })

  it('says so in the tree when the folder itself went, until another folder opens', async () => {
    const h = await setup(async () => Promise.reject('folderReadFailed: No such file or directory (os error 2)'))
    h.workspace.openFolderWorkspace('/w', [file('/w/a.md')])
    await vi.advanceTimersByTimeAsync(0)
    h.watches[0]?.emit({ kind: 'remove', paths: ['/w'] })
    await vi.advanceTimersByTimeAsync(200)
    expect([h.disk.folderGone, h.workspace.tree.length, h.scopes()]).toEqual([true, 1, [['/w']]])

    h.workspace.openFolderWorkspace('/v', [])
    await nextTick()
    expect(h.disk.folderGone).toBe(false)
  })

  it('ignores the events of a watch it has let go', async () => {
    const h = await setup()
    h.workspace.openFolderWorkspace('/w', [])
    await vi.advanceTimersByTimeAsync(0)
    const old = h.watches[0]
    h.workspace.clearWorkspace()
    await vi.advanceTimersByTimeAsync(0)
    old?.emit({ kind: 'modify', paths: ['/w/a.md'] })
    await vi.advanceTimersByTimeAsync(1000)
    expect(h.check).not.toHaveBeenCalled()
  })
})
