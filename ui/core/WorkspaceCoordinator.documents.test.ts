import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness, deferred } from '../testing/coordinatorHarness'
import { textFile, version } from '../testing/fileVersions'
import type { TextFile } from './BackendClient'

describe('opening tabs', () => {
  it('keeps edits made to the old document while the new one loads', async () => {
    const read = deferred<TextFile>()
    const h = await coordinatorHarness({ backend: { readFile: () => read.promise } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    const opening = h.coordinator.openWorkspaceTab('/w/sub/b.md')
    expect(h.workspace.isOpening).toBe(true)
    h.editor.setContent('a typed during the load')
    read.resolve(textFile('b', 2))
    await opening

    expect([h.workspace.activePath, h.editor.content, h.workspace.selectedDir, h.workspace.isOpening]).toEqual([
      '/w/sub/b.md',
      'b',
      '/w/sub',
      false,
    ])
    expect(h.editor.buffers.get('/w/a.md')?.content).toBe('a typed during the load')
    expect(h.disk.version('/w/sub/b.md')).toEqual(version(2))
  })

  it('shows only the later of two overlapping opens and revokes the earlier object URL', async () => {
    const slow = deferred<ArrayBuffer>()
    const readFileBinary = vi.fn().mockReturnValueOnce(slow.promise).mockResolvedValueOnce(new ArrayBuffer(1))
    const h = await coordinatorHarness({ backend: { readFileBinary } })
    h.workspace.openFolderWorkspace('/w', [])
    const first = h.coordinator.openWorkspaceTab('/w/a.png')
    await h.coordinator.openWorkspaceTab('/w/b.pdf')
    slow.resolve(new ArrayBuffer(1))
    await first

    expect(h.workspace.openTabs).toEqual(['/w/b.pdf'])
    expect(h.viewer.objectUrl).toBe('blob:1:application/pdf')
    expect(h.urls.revoked).toEqual(['blob:2:image/png'])
  })

  it('parks a dirty text when an image becomes active, and Save All still writes it', async () => {
    const writeFile = vi.fn(async () => version(2))
    const h = await coordinatorHarness({ backend: { readFileBinary: async () => new ArrayBuffer(0), writeFile } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a2')
    await h.coordinator.openWorkspaceTab('/w/p.webp')
    expect([h.editor.content, h.coordinator.isTabDirty('/w/a.md'), h.coordinator.isTabDirty('/w/p.webp')]).toEqual(['', true, false])

    expect(await h.coordinator.saveAll()).toBe(true)
    expect(writeFile).toHaveBeenCalledWith('/w/a.md', 'a2', null)
  })

  it('leaves the previous document active when a read fails', async () => {
    const h = await coordinatorHarness({
      backend: {
        readFile: async () => {
          throw 'notUtf8'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.openWorkspaceTab('/w/bin.txt')
    expect([h.workspace.activePath, h.workspace.openTabs, h.editor.content, h.workspace.error]).toEqual([
      '/w/a.md',
      ['/w/a.md'],
      'a',
      'The file is not valid UTF-8 text',
    ])
  })

  it('switches back to a parked tab without reading it again, and keeps its model', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
    const model = h.modelRegistry.getOrCreate(h.models, '/w/a.md', 'a', 'markdown')
    await h.coordinator.openWorkspaceTab('/w/a.md')
    expect([h.editor.content, model.isDisposed()]).toEqual(['a', false])

    h.workspace.removeTab('/w/a.md')
    expect(model.isDisposed()).toBe(true)
  })

  it('opens the search tab with an empty editor and its own breadcrumbs', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.openWorkspaceTab('ovek://search')
    expect([h.workspace.openTabs, h.editor.content, h.editor.buffers.has('/w/a.md'), h.workspace.breadcrumbs]).toEqual([
      ['/w/a.md', 'ovek://search'],
      '',
      true,
      [],
    ])
  })
})

describe('single files and new documents', () => {
  it('opens a text file at a cursor under its canonical path', async () => {
    const h = await coordinatorHarness({ backend: { openFile: async () => ({ path: '/real/a.md', ...textFile('A', 3) }) } })
    expect(await h.coordinator.loadSingleFile('/link/a.md', { line: 3, column: 2 })).toBeNull()
    expect([h.workspace.openTabs, h.editor.pendingCursor, h.settings.recentFiles]).toEqual([['/real/a.md'], { line: 3, column: 2 }, ['/real/a.md']])
    expect(h.disk.version('/real/a.md')).toEqual(version(3))
  })

  it('opens an image through the binary commands with its MIME type', async () => {
    const h = await coordinatorHarness({
      backend: { openFileBinary: async () => '/real/p.svg', readFileBinary: vi.fn(async () => new ArrayBuffer(2)) },
    })
    await h.coordinator.loadSingleFile('/link/p.svg')
    expect(h.backend.readFileBinary).toHaveBeenCalledWith('/real/p.svg')
    expect([h.workspace.activePath, h.viewer.objectUrl, h.workspace.activeKind]).toEqual(['/real/p.svg', 'blob:1:image/svg+xml', 'image'])
  })

  it('starts an untitled document beside the tabs after asking about a dirty one', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.newDocument()
    expect([h.workspace.isUntitled, h.workspace.activePath, h.workspace.openTabs, h.editor.content]).toEqual([true, null, ['/w/a.md'], ''])

    h.editor.setContent('draft')
    h.answerPrompts('cancel')
    await h.coordinator.newDocument()
    expect([h.asked, h.editor.content]).toEqual([['Untitled'], 'draft'])
  })

  it('moves the cursor of a file it opens for a search result', async () => {
    const h = await coordinatorHarness({ backend: { readFile: async () => textFile('x\ny') } })
    h.workspace.openFolderWorkspace('/w', [])
    await h.coordinator.openFileAtPosition('/w/a.md', { line: 2, column: 1 })
    expect([h.workspace.activePath, h.editor.pendingCursor]).toEqual(['/w/a.md', { line: 2, column: 1 }])
  })
})

describe('Save', () => {
  it('writes a snapshot while typing goes on, leaving the document dirty', async () => {
    const write = deferred<ReturnType<typeof version>>()
    const writeFile = vi.fn(() => write.promise)
    const h = await coordinatorHarness({ backend: { writeFile } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a1')
    const saving = h.coordinator.save()
    expect(h.editor.saving).toBe(true)
    h.editor.setContent('a12')
    write.resolve(version(2))

    expect(await saving).toBe(true)
    expect(writeFile).toHaveBeenCalledWith('/w/a.md', 'a1', null)
    expect([h.editor.savedContent, h.editor.isDirty, h.editor.saving]).toEqual(['a1', true, false])
  })

  it('does nothing and reports false while a tab is loading', async () => {
    const read = deferred<TextFile>()
    const h = await coordinatorHarness({ backend: { readFile: () => read.promise } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a2')
    const switching = h.coordinator.openFileAtPosition('/w/b.md', { line: 1, column: 1 })
    expect(await h.coordinator.save()).toBe(false)
    read.resolve(textFile('b'))
    await switching
  })

  it('keeps the document dirty when the write fails', async () => {
    const h = await coordinatorHarness({
      backend: {
        writeFile: async () => {
          throw 'writeFailed: No space left on device (os error 28)'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a2')
    expect(await h.coordinator.save()).toBe(false)
    expect([h.editor.isDirty, h.editor.saving, h.workspace.error]).toEqual([true, false, 'Failed to write the file: No space left on device (os error 28)'])
  })
})

describe('Save As', () => {
  it.each([
    ['/w/notes', '/w/notes.md'],
    ['/w/data.json', '/w/data.json'],
    ['/w/v1.0/readme', '/w/v1.0/readme.md'],
  ])('saves %j as %j', async (chosen, written) => {
    const saveFileAs = vi.fn(async (path: string) => path)
    const h = await coordinatorHarness({
      backend: { saveFileAs, listTree: async () => [], fileVersion: async () => version(5) },
      dialogs: { pickSaveTarget: async () => chosen },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    expect(await h.coordinator.saveAs()).toBe(true)
    expect(saveFileAs).toHaveBeenCalledWith(written, 'a')
    expect([h.workspace.openTabs, h.settings.recentFiles, h.disk.version(written)]).toEqual([[written], [written], version(5)])
  })

  it('refuses an unsupported extension without writing', async () => {
    const h = await coordinatorHarness({ dialogs: { pickSaveTarget: async () => '/w/my.notes' } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    expect(await h.coordinator.saveAs()).toBe(false)
    expect(h.workspace.error).toBe('Unsupported extension (choose .md / .markdown / .txt)')
  })

  it('closes a tab open on the target, dropping its edits, and re-keys the saved one', async () => {
    const h = await coordinatorHarness({
      backend: { saveFileAs: async () => '/w/b.md', listTree: async () => { throw 'folderReadFailed: x' }, fileVersion: async () => version(1) },
      dialogs: { pickSaveTarget: async () => '/w/b.md' },
    })
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    h.openTabs('/w', { '/w/b.md': 'b', '/w/a.md': 'a' })
    h.coordinator.stashActiveTab()
    h.editor.activateBuffer('/w/b.md')
    h.workspace.openTab('/w/b.md')
    h.editor.setContent('b edits')
    h.coordinator.stashActiveTab()
    h.workspace.openTab('/w/a.md')
    h.editor.activateBuffer('/w/a.md')

    expect(await h.coordinator.saveAs()).toBe(true)
    expect([h.workspace.openTabs, h.workspace.activePath, [...h.editor.buffers.keys()], h.editor.isDirty, h.workspace.error]).toEqual([
      ['/w/b.md'],
      '/w/b.md',
      [],
      false,
      null,
    ])
  })

  it('gives an untitled document its own tab, defaulting to Untitled.md in the folder', async () => {
    const pickSaveTarget = vi.fn(async (path: string) => path)
    const h = await coordinatorHarness({ backend: { saveFileAs: async (p) => p, listTree: async () => [], fileVersion: async () => null }, dialogs: { pickSaveTarget } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    expect(await h.coordinator.save()).toBe(true)
    expect(pickSaveTarget).toHaveBeenCalledWith('/w/Untitled.md')
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.isUntitled]).toEqual([['/w/a.md', '/w/Untitled.md'], '/w/Untitled.md', false])
  })
})

describe('Save All', () => {
  it('continues past a failing write, reports false and leaves that tab dirty', async () => {
    const writeFile = vi.fn(async (path: string) => {
      if (path === '/w/a.md') throw 'writeFailed: Permission denied (os error 13)'
      return version(2)
    })
    const h = await coordinatorHarness({ backend: { writeFile } })
    h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b', '/w/c.md': 'c' })
    for (const path of ['/w/a.md', '/w/b.md']) {
      h.editor.loadDocument('')
      h.editor.activateBuffer(path)
      h.editor.setContent(`${path} edited`)
      h.editor.stashBuffer(path)
    }
    h.editor.loadDocument('c')

    expect(await h.coordinator.saveAll()).toBe(false)
    expect(writeFile.mock.calls.map((c) => c[0])).toEqual(['/w/a.md', '/w/b.md'])
    expect(h.editor.dirtyBufferPaths).toEqual(new Set(['/w/a.md']))
  })

  it('asks for a place for a dirty untitled document last; cancelling makes the result false', async () => {
    const h = await coordinatorHarness({ dialogs: { pickSaveTarget: async () => null } })
    h.workspace.startUntitled()
    h.editor.setContent('draft')
    expect(await h.coordinator.saveAll()).toBe(false)
  })
})

describe('following a link to another file', () => {
  it('opens it as a tab while a folder is open, leaving the other tabs', async () => {
    const h = await coordinatorHarness({ backend: { readFile: vi.fn(async () => textFile('B', 2)) } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.openLinkedFile('/w/notes/b.md')
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content]).toEqual([['/w/a.md', '/w/notes/b.md'], '/w/notes/b.md', 'B'])
    await h.coordinator.openLinkedFile('/w/notes/b.md')
    expect(h.backend.readFile).toHaveBeenCalledTimes(1)
  })

  it('shows the error and keeps the document when the target is outside or missing', async () => {
    const h = await coordinatorHarness({
      backend: {
        readFile: async () => {
          throw 'outside'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.openLinkedFile('/elsewhere/c.md')
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.error !== null]).toEqual([['/w/a.md'], '/w/a.md', true])
  })

  it('with one file open, opens the target on its own after the unsaved-changes question', async () => {
    const openFile = vi.fn(async (path: string) => ({ path, ...textFile('B', 1) }))
    const h = await coordinatorHarness({ backend: { openFile } })
    h.workspace.openSingleFile('/n/a.md')
    h.editor.loadDocument('a')
    h.editor.setContent('a edited')
    h.answerPrompts('cancel', 'discard')
    await h.coordinator.openLinkedFile('/n/b.md')
    expect([h.asked, h.workspace.activePath, openFile.mock.calls.length]).toEqual([['a.md'], '/n/a.md', 0])

    await h.coordinator.openLinkedFile('/n/b.md')
    expect([h.workspace.openTabs, h.editor.content]).toEqual([['/n/b.md'], 'B'])
  })
})
