import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness, deferred } from '../testing/coordinatorHarness'
import type { FileNode } from './BackendClient'
import { basename } from './paths'
import { textFile } from '../testing/fileVersions'

const file = (path: string): FileNode => ({ name: basename(path), path, isDir: false, children: [] })
const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })

const tree = [dir('/w/docs', [dir('/w/docs/old'), file('/w/docs/Notes.md'), file('/w/docs/report.md')]), dir('/w/other'), file('/w/a.md')]

describe('creating entries', () => {
  it('creates "draft" as draft.md in the selected folder, opens it empty and makes it the first recent file', async () => {
    const createFile = vi.fn(async (path: string) => path)
    const listTree = vi.fn(async () => tree)
    const h = await coordinatorHarness({ backend: { createFile, listTree } })
    h.openTabs('/w', { '/w/a.md': 'a edited' })
    h.settings.addRecentFile('/w/a.md')
    h.workspace.setSelectedDir('/w/docs')

    expect(await h.coordinator.createFile('  draft ')).toBe(true)
    expect(createFile).toHaveBeenCalledWith('/w/docs/draft.md')
    expect(listTree.mock.calls).toEqual([[false, ['/w/docs']]])
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content, h.editor.isDirty]).toEqual([
      ['/w/a.md', '/w/docs/draft.md'],
      '/w/docs/draft.md',
      '',
      false,
    ])
    expect(h.editor.buffers.get('/w/a.md')?.content).toBe('a edited')
    expect([...h.workspace.expandedDirs]).toEqual(['/w/docs'])
    expect(h.settings.recentFiles).toEqual(['/w/docs/draft.md', '/w/a.md'])
    expect(h.workspace.tree).toBe(tree)
  })

  it.each([
    ['notes.txt', '/w/notes.txt'],
    ['data.JSON', '/w/data.JSON'],
    ['photo.png', '/w/photo.png.md'],
    ['.hidden', '/w/.hidden.md'],
  ])('creates %j in the root as %j, without expanding anything', async (name, path) => {
    const createFile = vi.fn(async (p: string) => p)
    const h = await coordinatorHarness({ backend: { createFile, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.createFile(name)).toBe(true)
    expect(createFile).toHaveBeenCalledWith(path)
    expect(h.workspace.expandedDirs.size).toBe(0)
  })

  it('asks about a dirty untitled document before a file, never before a folder', async () => {
    const createDir = vi.fn(async () => {})
    const h = await coordinatorHarness({ backend: { createDir, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    await h.coordinator.newDocument()
    h.editor.setContent('unsaved')

    h.answerPrompts('cancel')
    expect(await h.coordinator.createFile('draft')).toBe(false)
    expect(h.asked).toEqual(['Untitled'])
    expect(await h.coordinator.createFolder('drafts')).toBe(true)
    expect(createDir).toHaveBeenCalledWith('/w/drafts')
    expect(h.asked).toEqual(['Untitled'])
    expect([h.workspace.isUntitled, h.editor.content]).toEqual([true, 'unsaved'])
  })

  it('drops the untitled document when the user discards it for a new file', async () => {
    const h = await coordinatorHarness({ backend: { createFile: async (p: string) => p, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    await h.coordinator.newDocument()
    h.editor.setContent('unsaved')
    h.answerPrompts('discard')
    expect(await h.coordinator.createFile('draft')).toBe(true)
    expect([h.workspace.isUntitled, h.workspace.activePath, h.editor.content]).toEqual([false, '/w/draft.md', ''])
  })

  it('refuses a bad name with the invalid-name notice and calls nothing', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.createFolder('a/b')).toBe(false)
    expect(h.workspace.error).toBe('Invalid name (empty, slashes, or a leading dot are not allowed)')
  })

  it('shows a failure of the core and changes nothing else', async () => {
    const h = await coordinatorHarness({
      backend: {
        createFile: async () => {
          throw 'alreadyExists'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    expect(await h.coordinator.createFile('a')).toBe(false)
    expect([h.workspace.error, h.workspace.openTabs, h.editor.content, h.settings.recentFiles]).toEqual([
      'A file or folder with that name already exists',
      ['/w/a.md'],
      'a',
      [],
    ])
  })

  it('succeeds although the re-listing fails, keeping the old tree and showing no error', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const h = await coordinatorHarness({
      backend: {
        createDir: async () => {},
        listTree: async () => {
          throw 'folderReadFailed: Permission denied (os error 13)'
        },
      },
    })
    h.workspace.openFolderWorkspace('/w', tree)
    h.workspace.setSelectedDir('/w/other')
    expect(await h.coordinator.createFolder('new')).toBe(true)
    expect([h.workspace.tree, h.workspace.error, [...h.workspace.expandedDirs]]).toEqual([tree, null, ['/w/other']])
    expect(warn).toHaveBeenCalled()
  })

  it('keeps the text of a tab still open for a file of the same name that had vanished', async () => {
    const h = await coordinatorHarness({ backend: { createFile: async (p: string) => p, listTree: async () => tree } })
    h.openTabs('/w', { '/w/gone.md': 'kept text', '/w/a.md': 'a' })
    expect(await h.coordinator.createFile('gone')).toBe(true)
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content, h.editor.buffers.has('/w/gone.md')]).toEqual([
      ['/w/gone.md', '/w/a.md'],
      '/w/gone.md',
      'kept text',
      false,
    ])
  })

  it('drops a second create while the first runs', async () => {
    const created = deferred<string>()
    const createFile = vi.fn(() => created.promise)
    const h = await coordinatorHarness({ backend: { createFile, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    const first = h.coordinator.createFile('one')
    expect(await h.coordinator.createFile('two')).toBe(false)
    created.resolve('/w/one.md')
    expect(await first).toBe(true)
    expect(createFile).toHaveBeenCalledTimes(1)
  })

  it('does nothing without an open folder', async () => {
    const h = await coordinatorHarness()
    expect([await h.coordinator.createFile('a'), await h.coordinator.createFolder('a')]).toEqual([false, false])
  })
})

describe('renaming entries', () => {
  it.each([
    ['a.md', 'A.md', '/w/A.md'],
    ['a.md', 'notes', '/w/notes.md'],
    ['photo.png', 'holiday.png', '/w/holiday.png'],
    ['photo.png', 'holiday', '/w/holiday.md'],
    ['docs', 'notes.d', '/w/notes.d'],
  ])('renames %j to %j as a move to %j', async (name, typed, target) => {
    const moveEntry = vi.fn(async (_: string, to: string) => to)
    const h = await coordinatorHarness({ backend: { moveEntry, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.renameEntry(`/w/${name}`, name === 'docs', typed)).toBe(true)
    expect(moveEntry).toHaveBeenCalledWith(`/w/${name}`, target)
  })

  it('calls nothing when the name leaves the path as it was', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.renameEntry('/w/docs/report.md', false, 'report')).toBe(true)
  })

  it('re-keys the tabs, the parked dirty buffer, the selected folder and drops a clipboard inside the folder', async () => {
    const moveEntry = vi.fn(async () => '/w/notes')
    const h = await coordinatorHarness({ backend: { moveEntry, listTree: async () => tree } })
    h.openTabs('/w', { '/w/docs/old/x.md': 'x', '/w/a.md': 'a', '/w/docs/report.md': 'report' })
    h.editor.updateBufferContent('/w/docs/old/x.md', 'x edited')
    h.workspace.setSelectedDir('/w/docs/old')
    h.coordinator.cutEntry('/w/docs/old/x.md', false)

    expect(await h.coordinator.renameEntry('/w/docs', true, 'notes')).toBe(true)
    expect(moveEntry).toHaveBeenCalledWith('/w/docs', '/w/notes')
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.selectedDir, h.workspace.clipboard]).toEqual([
      ['/w/notes/old/x.md', '/w/a.md', '/w/notes/report.md'],
      '/w/notes/report.md',
      '/w/notes/old',
      null,
    ])
    expect(h.editor.buffers.get('/w/notes/old/x.md')?.content).toBe('x edited')
    expect(h.coordinator.isTabDirty('/w/notes/old/x.md')).toBe(true)
    expect(h.editor.content).toBe('report')
  })

  it('keeps a clipboard entry outside the renamed folder', async () => {
    const h = await coordinatorHarness({ backend: { moveEntry: async () => '/w/documents', listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    h.coordinator.copyEntry('/w/docs2.md', false)
    await h.coordinator.renameEntry('/w/docs', true, 'documents')
    expect(h.workspace.clipboard).toEqual({ path: '/w/docs2.md', isDir: false, mode: 'copy' })
  })

  it('shows a failed move and leaves the tabs and the clipboard as they were', async () => {
    const h = await coordinatorHarness({
      backend: {
        moveEntry: async () => {
          throw 'alreadyExists'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.coordinator.copyEntry('/w/a.md', false)
    expect(await h.coordinator.renameEntry('/w/a.md', false, 'b')).toBe(false)
    expect([h.workspace.error, h.workspace.openTabs, h.workspace.clipboard?.path]).toEqual([
      'A file or folder with that name already exists',
      ['/w/a.md'],
      '/w/a.md',
    ])
  })

  it('refuses ".." with the invalid-name notice', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.renameEntry('/w/a.md', false, '..')).toBe(false)
    expect(h.workspace.error).toBe('Invalid name (empty, slashes, or a leading dot are not allowed)')
  })
})

describe('copy, cut and paste', () => {
  it('pastes copies of report.md into its own folder as "report copy.md", then "report copy 2.md"', async () => {
    let listed = tree
    const copyEntry = vi.fn(async (_: string, to: string) => {
      const docs = listed[0] as FileNode
      listed = [{ ...docs, children: [...docs.children, file(to)] }, ...listed.slice(1)]
    })
    const h = await coordinatorHarness({ backend: { copyEntry, listTree: async () => listed } })
    h.workspace.openFolderWorkspace('/w', tree)
    h.coordinator.copyEntry('/w/docs/report.md', false)

    expect(await h.coordinator.pasteInto('/w/docs')).toBe(true)
    expect(await h.coordinator.pasteInto('/w/docs')).toBe(true)
    expect(copyEntry.mock.calls).toEqual([
      ['/w/docs/report.md', '/w/docs/report copy.md'],
      ['/w/docs/report.md', '/w/docs/report copy 2.md'],
    ])
    expect([h.workspace.clipboard?.mode, [...h.workspace.expandedDirs]]).toEqual(['copy', ['/w/docs']])
  })

  it('does nothing for a cut entry pasted where it already is, but clears the cut mark', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    h.coordinator.cutEntry('/w/a.md', false)
    expect(await h.coordinator.pasteInto('/w')).toBe(true)
    expect(h.workspace.clipboard).toBeNull()
  })

  it.each(['cut', 'copy'] as const)('refuses to paste a %s folder into itself or its own subfolder', async (mode) => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    ;(mode === 'cut' ? h.coordinator.cutEntry : h.coordinator.copyEntry).call(h.coordinator, '/w/docs', true)
    for (const target of ['/w/docs/old', '/w/docs']) {
      expect(await h.coordinator.pasteInto(target)).toBe(false)
      expect(h.workspace.error).toBe('Invalid target (a folder cannot be moved or copied into itself)')
    }
    expect(h.workspace.clipboard?.mode).toBe(mode)
  })

  it('pastes a cut folder into a sibling whose name only starts like it', async () => {
    const moveEntry = vi.fn(async (_: string, to: string) => to)
    const h = await coordinatorHarness({ backend: { moveEntry, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', [dir('/w/doc'), dir('/w/docs')])
    h.coordinator.cutEntry('/w/doc', true)
    expect(await h.coordinator.pasteInto('/w/docs')).toBe(true)
    expect(moveEntry).toHaveBeenCalledWith('/w/doc', '/w/docs/doc')
  })

  it('moves a cut file with its dirty tab into another folder, under a copy name when its own is taken', async () => {
    const moveEntry = vi.fn(async (_: string, to: string) => to)
    // The closed folder's children are not known until it is listed expanded.
    const listTree = vi.fn(async (_: boolean, expanded: readonly string[]) => (expanded.includes('/w/docs') ? tree : [dir('/w/docs'), ...tree.slice(1)]))
    const h = await coordinatorHarness({ backend: { moveEntry, listTree } })
    h.openTabs('/w', { '/w/notes.md': 'edited', '/w/a.md': 'a' })
    h.editor.updateBufferContent('/w/notes.md', 'edited again')
    h.workspace.setTree([dir('/w/docs'), ...tree.slice(1), file('/w/notes.md')])
    h.coordinator.cutEntry('/w/notes.md', false)

    expect(await h.coordinator.pasteInto('/w/docs')).toBe(true)
    expect(moveEntry).toHaveBeenCalledWith('/w/notes.md', '/w/docs/notes copy.md')
    expect([h.workspace.openTabs, h.workspace.clipboard, [...h.workspace.expandedDirs]]).toEqual([
      ['/w/docs/notes copy.md', '/w/a.md'],
      null,
      ['/w/docs'],
    ])
    expect(h.editor.buffers.get('/w/docs/notes copy.md')?.content).toBe('edited again')
    expect(listTree.mock.calls).toEqual([
      [false, ['/w/docs']],
      [false, ['/w/docs']],
    ])
  })

  it('uses the root listing for names when pasting into the root', async () => {
    const copyEntry = vi.fn(async () => {})
    const h = await coordinatorHarness({ backend: { copyEntry, listTree: async () => tree } })
    h.workspace.openFolderWorkspace('/w', tree)
    h.coordinator.copyEntry('/w/docs/old', true)
    await h.coordinator.pasteInto('/w')
    h.coordinator.copyEntry('/w/a.md', false)
    await h.coordinator.pasteInto('/w')
    expect(copyEntry.mock.calls).toEqual([
      ['/w/docs/old', '/w/old'],
      ['/w/a.md', '/w/a copy.md'],
    ])
    expect(h.workspace.expandedDirs.size).toBe(0)
  })

  it('keeps the clipboard and the tabs when the move fails', async () => {
    const h = await coordinatorHarness({
      backend: {
        moveEntry: async () => {
          throw 'moveFailed: Invalid cross-device link (os error 18)'
        },
        listTree: async () => tree,
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.coordinator.cutEntry('/w/a.md', false)
    expect(await h.coordinator.pasteInto('/w/docs')).toBe(false)
    expect([h.workspace.error, h.workspace.clipboard?.mode, h.workspace.openTabs]).toEqual([
      'Failed to move: Invalid cross-device link (os error 18)',
      'cut',
      ['/w/a.md'],
    ])
  })

  it('does nothing with an empty clipboard', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    expect(await h.coordinator.pasteInto('/w')).toBe(false)
  })

  it('replaces the clipboard on every copy or cut', async () => {
    const h = await coordinatorHarness()
    h.coordinator.copyEntry('/w/a.md', false)
    h.coordinator.cutEntry('/w/docs', true)
    expect(h.workspace.clipboard).toEqual({ path: '/w/docs', isDir: true, mode: 'cut' })
  })
})

describe('copying an absolute path', () => {
  it('writes it as plain text to the system clipboard', async () => {
    const writeText = vi.fn(async () => {})
    const h = await coordinatorHarness({ clipboard: { writeText } })
    await h.coordinator.copyAbsolutePath('/w/docs/report.md')
    expect([writeText.mock.calls, h.workspace.error]).toEqual([[['/w/docs/report.md']], null])
  })

  it('shows a failure in the error notice', async () => {
    const h = await coordinatorHarness({
      clipboard: {
        writeText: async () => {
          throw new Error('clipboard unavailable')
        },
      },
    })
    await h.coordinator.copyAbsolutePath('/w/a.md')
    expect(h.workspace.error).toBe('clipboard unavailable')
  })
})

describe('selecting a file in the tree', () => {
  it('opens it and selects its folder; clicking the active file does nothing', async () => {
    const readFile = vi.fn(async () => textFile('report'))
    const h = await coordinatorHarness({ backend: { readFile } })
    h.workspace.openFolderWorkspace('/w', tree)
    await h.coordinator.selectTreeFile('/w/docs/report.md')
    await h.coordinator.selectTreeFile('/w/docs/report.md')
    expect([h.workspace.activePath, h.workspace.selectedDir, readFile.mock.calls.length]).toEqual(['/w/docs/report.md', '/w/docs', 1])
  })

  it('keeps a dirty untitled document when the user cancels the question', async () => {
    const h = await coordinatorHarness()
    h.workspace.openFolderWorkspace('/w', tree)
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    h.answerPrompts('cancel')
    await h.coordinator.selectTreeFile('/w/a.md')
    expect([h.workspace.isUntitled, h.editor.content]).toEqual([true, 'draft'])
  })
})
