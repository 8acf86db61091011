import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { textFile, version } from '../testing/fileVersions'
import type { BackendClient, FileVersion, TextFile } from './BackendClient'
import { DiskChanges } from './DiskChanges'

/** Files on a fake disk: path → [text, version number]; a missing path is nothing there. */
async function setup(disk: Record<string, [string, number]>, backend: Partial<BackendClient> = {}) {
  const fileVersion = vi.fn(async (path: string): Promise<FileVersion | null> => {
    const entry = disk[path]
    return entry === undefined ? null : version(entry[1])
  })
  const readFile = vi.fn(async (path: string): Promise<TextFile> => {
    const entry = disk[path]
    if (entry === undefined) throw 'notFound'
    return textFile(...entry)
  })
  const h = await coordinatorHarness({ backend: { fileVersion, readFile, ...backend } })
  const changes = new DiskChanges({ ...h, coordinator: h.coordinator, objectUrls: { revoke: (url) => void h.urls.revoked.push(url) } })
  return { ...h, changes, fileVersion, readFile }
}

/** a.md parked at version 1, b.md active at version 1. */
function openTwo(h: Awaited<ReturnType<typeof setup>>) {
  h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
  h.disk.setVersion('/w/a.md', version(1))
  h.disk.setVersion('/w/b.md', version(1))
}

describe('an open document whose file changed', () => {
  it('own save: the version is the known one, so nothing is even read', async () => {
    const h = await setup({ '/w/b.md': ['b', 1] })
    openTwo(h)
    await h.changes.check(['/w/b.md'])
    expect([h.readFile.mock.calls.length, h.editor.content]).toEqual([0, 'b'])
  })

  it.each([
    ['active', '/w/b.md'],
    ['parked', '/w/a.md'],
  ])('clean and %s: reloaded in place with the new text, clean, at the new version', async (_where, path) => {
    const h = await setup({ [path]: ['new text', 2] })
    openTwo(h)
    await h.changes.check([path])
    const text = path === h.workspace.activePath ? [h.editor.content, h.editor.isDirty] : [h.editor.buffers.get(path)?.content, h.coordinator.isTabDirty(path)]
    expect(text).toEqual(['new text', false])
    expect([h.disk.version(path), h.disk.conflict(path), h.workspace.activePath]).toEqual([version(2), undefined, '/w/b.md'])
  })

  it('dirty: keeps the edits and is marked changed on disk until the user chooses', async () => {
    const h = await setup({ '/w/b.md': ['theirs', 2] })
    openTwo(h)
    h.editor.setContent('mine')
    await h.changes.check(['/w/b.md'])
    expect([h.editor.content, h.disk.conflict('/w/b.md'), h.disk.version('/w/b.md')]).toEqual(['mine', version(2), version(1)])

    // The same change seen again is not read again.
    await h.changes.check(['/w/b.md'])
    expect(h.readFile).toHaveBeenCalledTimes(1)
  })

  it('dirty, then "Keep my version": the next save writes over that version without a question', async () => {
    const writeFile = vi.fn(async () => version(3))
    const h = await setup({ '/w/b.md': ['theirs', 2] }, { writeFile })
    openTwo(h)
    h.editor.setContent('mine')
    await h.changes.check(['/w/b.md'])
    h.changes.keepMine('/w/b.md')
    expect(h.disk.conflict('/w/b.md')).toBeUndefined()

    expect(await h.coordinator.save()).toBe(true)
    expect(writeFile.mock.calls).toEqual([['/w/b.md', 'mine', version(2)]])
    expect(h.disk.version('/w/b.md')).toEqual(version(3))
  })

  it('dirty, then "Reload": the file text replaces the edits and the document is clean', async () => {
    const h = await setup({ '/w/b.md': ['theirs', 2] })
    openTwo(h)
    h.editor.setContent('mine')
    await h.changes.check(['/w/b.md'])
    await h.changes.reload('/w/b.md')
    expect([h.editor.content, h.editor.isDirty, h.disk.conflict('/w/b.md'), h.disk.version('/w/b.md')]).toEqual(['theirs', false, undefined, version(2)])
  })

  it('touched but the same text: only the version is taken, even while dirty', async () => {
    const h = await setup({ '/w/b.md': ['b', 2] })
    openTwo(h)
    h.editor.setContent('mine')
    await h.changes.check(['/w/b.md'])
    expect([h.editor.content, h.disk.conflict('/w/b.md'), h.disk.version('/w/b.md')]).toEqual(['mine', undefined, version(2)])
  })

  it('deleted: keeps its tab and text, marked; back unchanged: the mark goes; back changed: reloaded', async () => {
    const files: Record<string, [string, number]> = {}
    const h = await setup(files)
    openTwo(h)
    await h.changes.check(['/w'])
    expect([h.workspace.openTabs, h.editor.content, [...h.disk.deletedPaths]]).toEqual([['/w/a.md', '/w/b.md'], 'b', ['/w/a.md', '/w/b.md']])

    files['/w/a.md'] = ['a', 1]
    files['/w/b.md'] = ['b from elsewhere', 5]
    await h.changes.check(['/w/a.md', '/w/b.md'])
    expect([[...h.disk.deletedPaths], h.editor.content, h.disk.version('/w/b.md')]).toEqual([[], 'b from elsewhere', version(5)])
  })

  it('a path the core cannot resolve any more counts as deleted; another failure changes nothing', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const h = await setup({}, {
      fileVersion: async (path) => {
        throw path === '/w/a.md' ? 'resolveFailed: No such file or directory (os error 2)' : 'lockPoisoned'
      },
    })
    openTwo(h)
    await h.changes.check('all')
    expect([...h.disk.deletedPaths]).toEqual(['/w/a.md'])
  })

  it('checks only the documents at or below the changed paths, and never the search tab or another folder', async () => {
    const h = await setup({ '/w/sub/a.md': ['a', 1], '/w/subway.md': ['s', 1] })
    h.openTabs('/w', { '/w/sub/a.md': 'a', '/w/subway.md': 's' })
    h.workspace.openTab('ovek://search')
    await h.changes.check(['/w/sub'])
    expect(h.fileVersion.mock.calls.map((c) => c[0])).toEqual(['/w/sub/a.md'])
  })

  it('an image on show is read again; one in the background waits for its next opening', async () => {
    const readFileBinary = vi.fn(async () => new ArrayBuffer(3))
    const h = await setup({ '/w/p.png': ['', 2], '/w/q.png': ['', 2] }, { readFileBinary })
    h.workspace.openFolderWorkspace('/w', [])
    await h.coordinator.openWorkspaceTab('/w/q.png')
    await h.coordinator.openWorkspaceTab('/w/p.png')
    const before = h.viewer.objectUrl
    await h.changes.check(['/w/p.png', '/w/q.png'])
    expect(readFileBinary).toHaveBeenCalledTimes(3)
    expect([h.viewer.objectUrl !== before, h.urls.revoked.includes(before as string), h.disk.version('/w/q.png')]).toEqual([true, true, version(2)])
  })

  it('a tab closed while its file was being checked is left alone', async () => {
    const h = await setup({ '/w/b.md': ['new', 2] })
    openTwo(h)
    h.fileVersion.mockImplementationOnce(async () => {
      h.workspace.removeTab('/w/b.md')
      return version(2)
    })
    await h.changes.check(['/w/b.md'])
    expect([h.readFile.mock.calls.length, h.editor.content]).toEqual([0, 'b'])
  })
})
