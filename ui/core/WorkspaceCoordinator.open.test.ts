import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness, deferred } from '../testing/coordinatorHarness'
import type { OpenedFolder } from './BackendClient'
import { textFile, version } from '../testing/fileVersions'

const tree = [{ name: 'a.md', path: '/w/proj/a.md', isDir: false, children: [] }]

describe('opening a folder', () => {
  it('lists it with the hidden-files setting and forgets the previous workspace', async () => {
    const setRootDir = vi.fn(async () => ({ root: '/w/proj', tree }))
    const h = await coordinatorHarness({ backend: { setRootDir }, dialogs: { pickFolder: async () => '/w/link' } })
    h.settings.setShowHiddenFiles(true)
    h.openTabs('/old', { '/old/x.md': 'x' })
    h.editor.setContent('x') // not dirty
    h.viewer.show('blob:old')

    await h.coordinator.openFolder()

    expect(setRootDir).toHaveBeenCalledWith('/w/link', true)
    expect([h.workspace.rootPath, h.workspace.tree, h.workspace.openTabs, h.editor.buffers.size, h.viewer.objectUrl]).toEqual([
      '/w/proj',
      tree,
      [],
      0,
      null,
    ])
    expect(h.urls.revoked).toEqual(['blob:old'])
    expect(h.settings.recentFolders).toEqual(['/w/proj'])
    expect(h.workspace.isOpening).toBe(false)
  })

  it('does nothing when the dialog is cancelled', async () => {
    const h = await coordinatorHarness({ dialogs: { pickFolder: async () => null } })
    await h.coordinator.openFolder()
    expect(h.workspace.hasWorkspace).toBe(false)
  })

  it('shows a failure translated, keeps the previous workspace, and answers the raw message', async () => {
    const h = await coordinatorHarness({
      backend: {
        setRootDir: async () => {
          throw 'notAFolder'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    expect(await h.coordinator.loadFolder('/w/a.md')).toBe('notAFolder')
    expect([h.workspace.error, h.workspace.rootPath, h.workspace.activePath]).toEqual(['Not a folder', '/w', '/w/a.md'])
  })

  it('discards a listing overtaken by a newer open, without an error', async () => {
    const slow = deferred<OpenedFolder>()
    const h = await coordinatorHarness({
      backend: {
        setRootDir: vi.fn().mockReturnValueOnce(slow.promise).mockResolvedValueOnce({ root: '/second', tree: [] }),
      },
    })
    const first = h.coordinator.loadFolder('/first')
    await h.coordinator.loadFolder('/second')
    slow.reject('readFailed: gone')
    await first
    expect([h.workspace.rootPath, h.workspace.error, h.settings.recentFolders]).toEqual(['/second', null, ['/second']])
  })
})

describe('opening recent entries', () => {
  it.each([
    ['resolveFailed: No such file or directory (os error 2)', []],
    ['notFound', []],
    ['outside', ['/gone']],
  ])('a recent folder failing with %j leaves the list %j', async (failure, left) => {
    const h = await coordinatorHarness({
      backend: {
        setRootDir: async () => {
          throw failure
        },
      },
    })
    h.settings.addRecentFolder('/gone')
    await h.coordinator.openRecentFolder('/gone')
    expect(h.settings.recentFolders).toEqual(left)
    expect(h.workspace.error).not.toBeNull()
  })

  it('drops a recent file that no longer resolves', async () => {
    const h = await coordinatorHarness({
      backend: {
        openFile: async () => {
          throw 'resolveFailed: No such file or directory (os error 2)'
        },
      },
    })
    h.settings.addRecentFile('/gone.md')
    await h.coordinator.openRecentFile('/gone.md')
    expect([h.settings.recentFiles, h.workspace.error]).toEqual([[], 'The path could not be resolved: No such file or directory (os error 2)'])
  })
})

describe('Open File', () => {
  it('asks about a dirty tab first, and Cancel keeps everything', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a changed')
    h.answerPrompts('cancel')

    await h.coordinator.openFile()

    expect(h.asked).toEqual(['a.md'])
    expect([h.workspace.rootPath, h.editor.content]).toEqual(['/w', 'a changed'])
  })

  it('replaces an open folder with the chosen file alone, even inside that folder', async () => {
    const h = await coordinatorHarness({
      dialogs: { pickFile: async () => '/w/a.md' },
      backend: { openFile: async () => ({ path: '/w/a.md', ...textFile('A') }) },
    })
    h.workspace.openFolderWorkspace('/w', tree)
    await h.coordinator.openFile()
    expect([h.workspace.rootPath, h.workspace.openTabs, h.editor.content, h.settings.recentFiles]).toEqual([
      null,
      ['/w/a.md'],
      'A',
      ['/w/a.md'],
    ])
  })

  it('drops a second operation while the first runs', async () => {
    const answer = deferred<string | null>()
    const pickFile = vi.fn(() => answer.promise)
    const h = await coordinatorHarness({ dialogs: { pickFile } })
    const first = h.coordinator.openFile()
    await h.coordinator.openFile()
    await h.coordinator.openFolder()
    answer.resolve(null)
    await first
    expect(pickFile).toHaveBeenCalledOnce()
  })
})

describe('the tree', () => {
  it('re-lists with the new hidden-files setting and keeps the old tree on failure', async () => {
    const listTree = vi.fn().mockResolvedValueOnce(tree).mockRejectedValueOnce('folderReadFailed: Permission denied (os error 13)')
    const h = await coordinatorHarness({ backend: { listTree } })
    h.workspace.openFolderWorkspace('/w', [])
    await h.coordinator.setShowHiddenFiles(true)
    expect([listTree.mock.calls, h.workspace.tree, h.settings.showHiddenFiles]).toEqual([[[true, []]], tree, true])

    await h.coordinator.refreshTree()
    expect([h.workspace.tree, h.workspace.error]).toEqual([tree, 'Failed to read the folder: Permission denied (os error 13)'])
  })

  it('does not list without a folder', async () => {
    const h = await coordinatorHarness()
    await h.coordinator.refreshTree()
  })
})

describe('the unsaved-changes question', () => {
  it('asks once per dirty document, untitled first, in tab order; saves stay done after a later Cancel', async () => {
    const writeFile = vi.fn(async () => version(2))
    const h = await coordinatorHarness({ backend: { writeFile } })
    h.openTabs('/w', { '/w/a.md': 'a', '/w/clean.md': 'c', '/w/b.md': 'b' })
    h.editor.setContent('b2')
    h.coordinator.stashActiveTab()
    h.workspace.openTab('/w/a.md')
    h.editor.activateBuffer('/w/a.md')
    h.editor.setContent('a2')
    h.coordinator.stashActiveTab()
    h.workspace.startUntitled()
    h.editor.loadDocument('')
    h.editor.setContent('draft')
    h.answerPrompts('discard', 'save', 'cancel')

    expect(await h.coordinator.canReplaceWorkspace()).toBe(false)
    expect(h.asked).toEqual(['Untitled', 'a.md', 'b.md'])
    expect(writeFile.mock.calls).toEqual([['/w/a.md', 'a2', null]])
    expect(h.editor.dirtyBufferPaths).toEqual(new Set(['/w/b.md']))
  })

  it.each([
    ['a clean untitled document', '', [], true],
    ['Discard', 'draft', ['discard'], true],
    ['Cancel', 'draft', ['cancel'], false],
    ['Save, then cancelling the Save As dialog', 'draft', ['save'], false],
  ] as const)('leaving the untitled document after %s', async (_name, text, choices, canLeave) => {
    const h = await coordinatorHarness({ dialogs: { pickSaveTarget: async () => null } })
    h.workspace.startUntitled()
    h.editor.setContent(text)
    h.answerPrompts(...choices)
    expect(await h.coordinator.canLeaveUntitled()).toBe(canLeave)
    expect(h.asked).toEqual(choices.length > 0 ? ['Untitled'] : [])
  })

  it('stops at a failed save with its error shown', async () => {
    const h = await coordinatorHarness({
      backend: {
        writeFile: async () => {
          throw 'writeFailed: Read-only file system (os error 30)'
        },
      },
    })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a2')
    h.answerPrompts('save')
    expect(await h.coordinator.canCloseTabs(['/w/a.md'])).toBe(false)
    expect(h.workspace.error).toBe('Failed to write the file: Read-only file system (os error 30)')
  })

  it('shows the question until a button answers it', async () => {
    const h = await coordinatorHarness()
    const choice = h.coordinator.promptUnsaved('a.md')
    expect(h.coordinator.unsavedPrompt).toEqual({ fileName: 'a.md' })
    h.coordinator.resolveUnsavedPrompt('discard')
    await expect(choice).resolves.toBe('discard')
    expect(h.coordinator.unsavedPrompt).toBeNull()
  })
})

describe('changing the language', () => {
  it('does nothing for the language already set', async () => {
    const h = await coordinatorHarness()
    await h.coordinator.changeLanguage('system')
    expect(h.reload).not.toHaveBeenCalled()
  })

  it('asks first; Cancel keeps the language and the document', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('a2')
    h.answerPrompts('cancel')
    await h.coordinator.changeLanguage('ja')
    expect([h.settings.language, h.editor.content, h.reload.mock.calls.length]).toEqual(['system', 'a2', 0])
  })

  it('clears the core workspace, ignoring its failure, writes the setting and reloads', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const h = await coordinatorHarness({
      backend: {
        clearWorkspace: async () => {
          throw 'lockPoisoned'
        },
      },
    })
    await h.coordinator.changeLanguage('ja')
    expect(h.persist).toHaveBeenCalledWith(expect.objectContaining({ language: 'ja' }))
    expect(h.reload).toHaveBeenCalledOnce()
  })
})
