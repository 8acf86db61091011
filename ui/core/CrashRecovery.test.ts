import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import type { DocumentBackup, FileVersion } from './BackendClient'
import { CrashRecovery } from './CrashRecovery'
import type { SessionSnapshot } from './sessionSnapshot'

const v1: FileVersion = { size: 1, mtime: 10, mtimeNsec: 5, inode: 7 }
const v2: FileVersion = { ...v1, mtimeNsec: 6 }

const backup = (path: string | null, content: string, savedAt: number, root: string | null = '/w', version: FileVersion | null = v1): DocumentBackup => ({
  path,
  content,
  version,
  root,
  savedAt,
})

/** A disk holding the folders `roots` and the files `files`, each at version v1 unless `versions` says otherwise. */
async function recover(
  backups: DocumentBackup[],
  disk: { roots?: string[]; files?: Record<string, string>; versions?: Record<string, FileVersion>; session?: SessionSnapshot } = {},
) {
  const files = disk.files ?? {}
  const readFile = vi.fn(async (path: string) =>
    files[path] === undefined ? Promise.reject('notFound') : { content: files[path], version: disk.versions?.[path] ?? v1 },
  )
  const h = await coordinatorHarness({
    storedSession: disk.session ?? null,
    backend: {
      setRootDir: vi.fn(async (path: string) => {
        if (!(disk.roots ?? ['/w']).includes(path)) throw 'notFound'
        return { root: path, tree: [] }
      }),
      readFile,
      openFile: vi.fn(async (path: string) => (files[path] === undefined ? Promise.reject('notFound') : { path, content: files[path], version: disk.versions?.[path] ?? v1 })),
      fileVersion: vi.fn(async (path: string) => (files[path] === undefined ? null : (disk.versions?.[path] ?? v1))),
    },
  })
  const order: string[] = []
  const backups_ = {
    beginRun: vi.fn(async () => (order.push('beginRun'), backups)),
    adopt: vi.fn(),
    keepForNextRun: vi.fn(),
    start: vi.fn(() => void order.push('start')),
  }
  const recovery = new CrashRecovery(h.coordinator, { ...h, backups: backups_ })
  await recovery.start(async () => {
    order.push('session')
    await h.coordinator.restoreSessionOnStartup()
  })
  const buffers = () => [...h.editor.buffers].map(([path, b]) => [path, b.content, b.savedContent])
  return { ...h, recovery, backups: backups_, order, buffers, readFile }
}

describe('restoring after a crash', () => {
  it('opens the folder, puts each text in its tab, dirty, and the untitled one active', async () => {
    const r = await recover([backup('/w/b.md', 'B!', 2), backup(null, 'draft', 3, '/w', null), backup('/w/a.md', 'A!', 1)], {
      files: { '/w/a.md': 'A', '/w/b.md': 'B' },
    })
    expect([r.workspace.rootPath, r.workspace.openTabs, r.workspace.isUntitled]).toEqual(['/w', ['/w/a.md', '/w/b.md'], true])
    expect([r.editor.content, r.editor.isDirty]).toEqual(['draft', true])
    expect(r.buffers()).toEqual([
      ['/w/a.md', 'A!', 'A'],
      ['/w/b.md', 'B!', 'B'],
    ])
    expect(r.recovery.notice).toEqual({ restored: ['a.md', 'b.md', 'Untitled'], changedOnDisk: [], movedToUntitled: null, kept: [] })
    expect(r.backups.adopt.mock.calls[0]?.[0]).toHaveLength(3)
    expect(r.backups.keepForNextRun.mock.calls).toEqual([[[]]])
    expect(r.order).toEqual(['beginRun', 'session', 'start'])
  })

  it('without an untitled backup the newest document is active, and a restored session tab takes its text in place', async () => {
    const session = { rootPath: '/w', tabs: [{ path: '/w/a.md', cursor: { line: 1, column: 1 } }], activeIndex: 0 }
    const r = await recover([backup('/w/a.md', 'A!', 1), backup('/w/c.md', 'C!', 2)], { files: { '/w/a.md': 'A', '/w/c.md': 'C' }, session })
    expect([r.workspace.openTabs, r.workspace.activePath, r.editor.content, r.editor.savedContent]).toEqual([['/w/a.md', '/w/c.md'], '/w/c.md', 'C!', 'C'])
    expect(r.buffers()).toEqual([['/w/a.md', 'A!', 'A']])
    expect(r.readFile.mock.calls.map(([path]) => path)).toEqual(['/w/a.md', '/w/c.md'])
  })

  it('opens the folder of the backups when the session brought back another one', async () => {
    const session = { rootPath: '/other', tabs: [], activeIndex: 0 }
    const r = await recover([backup('/w/a.md', 'A!', 1)], { roots: ['/w', '/other'], files: { '/w/a.md': 'A' }, session })
    expect([r.workspace.rootPath, r.workspace.activePath, r.editor.isDirty]).toEqual(['/w', '/w/a.md', true])
  })

  it('marks a document whose file changed on disk since its backup', async () => {
    const r = await recover([backup('/w/a.md', 'A!', 1), backup('/w/b.md', 'B!', 2), backup('/w/c.md', 'C!', 3, '/w', null)], {
      files: { '/w/a.md': 'A', '/w/b.md': 'B', '/w/c.md': 'C' },
      versions: { '/w/b.md': v2, '/w/c.md': v2 },
    })
    expect([...r.recovery.changedOnDiskPaths]).toEqual(['/w/b.md'])
    expect(r.recovery.notice?.changedOnDisk).toEqual(['b.md'])
    // The document shows the disk notice and a save first asks before overwriting.
    expect([r.disk.conflict('/w/a.md'), r.disk.conflict('/w/b.md'), r.disk.version('/w/b.md')]).toEqual([undefined, v2, v1])
  })

  it('restores a single file in single-file mode', async () => {
    const r = await recover([backup('/docs/n.md', 'N!', 1, null)], { files: { '/docs/n.md': 'N' } })
    expect([r.workspace.rootPath, r.workspace.openTabs, r.editor.content, r.editor.savedContent]).toEqual([null, ['/docs/n.md'], 'N!', 'N'])
  })

  it.each([
    ['a file that is gone', [backup('/w/a.md', 'A!', 1), backup('/w/gone.md', 'G!', 2)], ['a.md'], '/w/a.md'],
    ['a folder that is gone', [backup('/gone/a.md', 'A!', 1, '/gone')], [], null],
  ])('keeps the text of %s as the untitled document when that is free', async (_, backups, restored, parked) => {
    const r = await recover(backups, { files: { '/w/a.md': 'A' } })
    const moved = backups.at(-1) as DocumentBackup
    expect([r.workspace.isUntitled, r.editor.content, r.editor.isDirty, r.workspace.error]).toEqual([true, moved.content, true, null])
    expect([...r.editor.buffers.keys()]).toEqual(parked === null ? [] : [parked])
    expect(r.recovery.notice).toEqual({ restored: [...restored, 'Untitled'], changedOnDisk: [], movedToUntitled: moved.path?.split('/').at(-1), kept: [] })
    // Adopting its backup lets it go once the untitled document's own backup is written.
    expect(r.backups.adopt.mock.calls[0]?.[0]).toContain(moved)
  })

  it('leaves the backups in place that find neither their file nor a free untitled document', async () => {
    const r = await recover([backup(null, 'draft', 1), backup('/w/x.md', 'X!', 2), backup('/w/y.md', 'Y!', 3)])
    expect([r.editor.content, r.recovery.notice?.kept, r.recovery.notice?.restored]).toEqual(['draft', ['x.md', 'y.md'], ['Untitled']])
    expect(r.backups.keepForNextRun.mock.calls).toEqual([[['/w/x.md', '/w/y.md']]])
    expect(r.backups.adopt.mock.calls[0]?.[0]).toEqual([backup(null, 'draft', 1)])
  })

  it('opens the folder of a lone untitled backup when no folder is open', async () => {
    const r = await recover([backup(null, 'draft', 1, '/w', null)])
    expect([r.workspace.rootPath, r.workspace.isUntitled, r.editor.content]).toEqual(['/w', true, 'draft'])
  })

  it('without backups only the session comes back, and the notice stays away', async () => {
    const r = await recover([])
    expect([r.order, r.recovery.notice, r.workspace.hasWorkspace]).toEqual([['beginRun', 'session', 'start'], null, false])
  })
})
