import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness, deferred } from '../testing/coordinatorHarness'
import type { BackendClient } from './BackendClient'
import { routeTarget } from './router'
import { version } from '../testing/fileVersions'

const abc = { '/w/a.md': 'a', '/w/b.md': 'b', '/w/c.md': 'c' }

describe('closing one tab', () => {
  it.each([
    ['the active middle tab', '/w/b.md', '/w/b.md', '/w/c.md'],
    ['the active rightmost tab', '/w/c.md', '/w/c.md', '/w/b.md'],
    ['an inactive tab', '/w/c.md', '/w/a.md', '/w/c.md'],
  ])('closing %s', async (_, active, closed, successor) => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    await h.coordinator.activateTab(active)
    await h.coordinator.closeTab(closed)

    expect(h.workspace.openTabs).toEqual(Object.keys(abc).filter((tab) => tab !== closed))
    expect([h.workspace.activePath, h.editor.content, h.editor.hasBuffer(closed), h.editor.hasBuffer(successor)]).toEqual([
      successor,
      successor.slice(3, 4),
      false,
      false,
    ])
  })

  it('leaves the folder open on the empty page after its last tab', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a', '/w/p.png': '' })
    h.viewer.show('blob:p')
    await h.coordinator.closeTab('/w/a.md')
    await h.coordinator.closeTab('/w/p.png')

    expect([h.workspace.rootPath, h.workspace.openTabs, routeTarget(h.workspace), h.editor.content, h.editor.buffers.size, h.viewer.objectUrl]).toEqual(
      ['/w', [], '/empty', '', 0, null],
    )
  })

  it.each([
    ['answered', true, async () => {}],
    ['failing', true, async () => Promise.reject('noWorkspace')],
    ['outside the desktop shell', false, undefined],
  ])('returns to the welcome page after the only tab of a single file, close_file %s', async (_, isDesktop, closeFile) => {
    const spy = closeFile && vi.fn(closeFile)
    const h = await coordinatorHarness({ isDesktop, backend: spy ? { closeFile: spy } : {} })
    h.workspace.openSingleFile('/f/a.md')
    h.editor.loadDocument('a')
    await h.coordinator.closeTab('/f/a.md')

    expect(spy === undefined || spy.mock.calls.length === 1).toBe(true)
    expect([h.workspace.hasWorkspace, routeTarget(h.workspace), h.editor.content, h.workspace.error]).toEqual([false, '/welcome', '', null])
  })

  it.each([
    ['discard', ['/w/b.md'], undefined],
    ['cancel', ['/w/a.md', '/w/b.md'], 'a2'],
  ] as const)('a dirty tab asks first; %s', async (choice, left, edits) => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
    await h.coordinator.activateTab('/w/a.md')
    h.editor.setContent('a2')
    await h.coordinator.activateTab('/w/b.md')
    h.answerPrompts(choice)
    await h.coordinator.closeTab('/w/a.md')

    expect([h.asked, h.workspace.openTabs, h.editor.buffers.get('/w/a.md')?.content]).toEqual([['a.md'], left, edits])
  })

  it('shows nothing of the closed document when its neighbour cannot be read', async () => {
    const h = await coordinatorHarness({ backend: { readFileBinary: async () => Promise.reject('notFound') } })
    h.openTabs('/w', { '/w/a.md': 'a', '/w/gone.png': '', '/w/c.md': 'c' })
    await h.coordinator.activateTab('/w/a.md')
    await h.coordinator.closeTab('/w/a.md')

    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.error, h.editor.content, h.editor.isDirty]).toEqual([
      ['/w/gone.png', '/w/c.md'],
      null,
      'The file was not found',
      '',
      false,
    ])
  })
})

describe('closing other and all tabs', () => {
  it('asks about the untitled document first, then each dirty other tab, and ends on the kept tab', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    h.editor.updateBufferContent('/w/a.md', 'a2')
    h.editor.setContent('c2')
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    h.answerPrompts('discard', 'discard', 'discard')
    await h.coordinator.closeOtherTabs('/w/b.md')

    expect(h.asked).toEqual(['Untitled', 'a.md', 'c.md'])
    expect([h.workspace.openTabs, h.workspace.activePath, h.workspace.isUntitled, h.editor.content, h.editor.buffers.size]).toEqual([
      ['/w/b.md'],
      '/w/b.md',
      false,
      'b',
      0,
    ])
  })

  it('Close Others with only the untitled document beside the tab drops it', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.newDocument()
    await h.coordinator.closeOtherTabs('/w/a.md')
    expect([h.workspace.isUntitled, h.workspace.activePath, h.editor.content]).toEqual([false, '/w/a.md', 'a'])
  })

  it('Close Others with a dirty untitled document answered Save keeps the saved file and its text', async () => {
    const h = await coordinatorHarness({
      backend: { saveFileAs: async (path: string) => path, listTree: async () => [], fileVersion: async () => version(1) },
      dialogs: { pickSaveTarget: async () => '/w/draft.md' },
    })
    h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    h.answerPrompts('save')
    await h.coordinator.closeOtherTabs('/w/a.md')
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content]).toEqual([['/w/a.md', '/w/draft.md'], '/w/a.md', 'a'])

    await h.coordinator.activateTab('/w/draft.md')
    expect([h.editor.content, h.editor.isDirty]).toEqual(['draft', false])
  })

  it('Close All answered Save then Cancel writes the first and closes nothing', async () => {
    const writeFile = vi.fn(async () => version(2))
    const h = await coordinatorHarness({ backend: { writeFile } })
    h.openTabs('/w', abc)
    h.editor.updateBufferContent('/w/a.md', 'a2')
    h.editor.setContent('c2')
    h.answerPrompts('save', 'cancel')
    await h.coordinator.closeAllTabs()

    expect(h.asked).toEqual(['a.md', 'c.md'])
    expect(writeFile.mock.calls).toEqual([['/w/a.md', 'a2', null]])
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content]).toEqual([Object.keys(abc), '/w/c.md', 'c2'])
  })

  it('Close All in a folder keeps the folder and empties everything else', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    await h.coordinator.closeAllTabs()
    expect([h.workspace.rootPath, h.workspace.openTabs, h.editor.buffers.size, routeTarget(h.workspace)]).toEqual(['/w', [], 0, '/empty'])
  })
})

describe('the untitled document', () => {
  it('Close File drops it and activates the last tab, not a neighbour', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    await h.coordinator.activateTab('/w/a.md')
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    h.answerPrompts('discard')
    await h.coordinator.closeActiveTab()
    expect([h.workspace.isUntitled, h.workspace.activePath, h.editor.content]).toEqual([false, '/w/c.md', 'c'])
  })

  it('Close File of an untitled document with no tab beside it returns to the welcome page', async () => {
    const closeFile = vi.fn(async () => {})
    const h = await coordinatorHarness({ backend: { closeFile } })
    await h.coordinator.newDocument()
    await h.coordinator.closeActiveTab()
    expect([closeFile.mock.calls.length, routeTarget(h.workspace)]).toEqual([1, '/welcome'])
  })

  it.each([
    ['cancel', true, null, 'draft'],
    ['discard', false, '/w/a.md', 'a'],
  ] as const)('switching tabs away from a dirty one answered %s', async (choice, untitled, active, content) => {
    const h = await coordinatorHarness()
    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    h.answerPrompts(choice)
    await h.coordinator.activateTab('/w/a.md')
    expect([h.asked, h.workspace.isUntitled, h.workspace.activePath, h.editor.content]).toEqual([['Untitled'], untitled, active, content])
  })
})

describe('switching tabs', () => {
  it.each([
    ['/w/c.md', 1, '/w/a.md'],
    ['/w/a.md', -1, '/w/c.md'],
    ['/w/a.md', 1, '/w/b.md'],
  ] as const)('from %s by %i activates %s', async (from, direction, to) => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    await h.coordinator.activateTab(from)
    await h.coordinator.activateAdjacentTab(direction)
    expect(h.workspace.activePath).toBe(to)
  })

  it('does nothing while the untitled document is active', async () => {
    const h = await coordinatorHarness()
    h.openTabs('/w', abc)
    await h.coordinator.newDocument()
    await h.coordinator.activateAdjacentTab(1)
    expect([h.workspace.isUntitled, h.workspace.activePath]).toEqual([true, null])
  })

  it('opens the search tab only with a folder open', async () => {
    const h = await coordinatorHarness()
    h.workspace.openSingleFile('/f/a.md')
    await h.coordinator.openProjectSearchTab()
    expect(h.workspace.openTabs).toEqual(['/f/a.md'])

    h.openTabs('/w', { '/w/a.md': 'a' })
    await h.coordinator.openProjectSearchTab()
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.buffers.has('/w/a.md')]).toEqual([['/w/a.md', 'ovek://search'], 'ovek://search', true])
  })
})

describe('closing the folder', () => {
  it('asks first, tells the core, and forgets the workspace with its search state', async () => {
    const clearWorkspace = vi.fn(async () => Promise.reject('lockPoisoned'))
    const search = { reset: vi.fn() }
    const h = await coordinatorHarness({ backend: { clearWorkspace }, search })
    h.openTabs('/w', abc)
    h.editor.setContent('c2')
    h.answerPrompts('cancel', 'discard')
    await h.coordinator.closeFolder()
    expect([clearWorkspace.mock.calls.length, h.workspace.rootPath, search.reset.mock.calls.length]).toEqual([0, '/w', 0])

    await h.coordinator.closeFolder()
    expect([clearWorkspace.mock.calls.length, routeTarget(h.workspace), h.editor.content, h.editor.buffers.size, search.reset.mock.calls.length]).toEqual(
      [1, '/welcome', '', 0, 1],
    )
  })
})

describe('moving to the Trash', () => {
  // x.md, d/a.md (dirty, parked), d2.md, d/b.md, d/c.md (active)
  async function folderWithTabs(backend: Partial<BackendClient> = {}) {
    const h = await coordinatorHarness({ backend: { listTree: async () => [], ...backend } })
    h.openTabs('/w', { '/w/x.md': 'x', '/w/d/a.md': 'a', '/w/d2.md': 'd2', '/w/d/b.md': 'b', '/w/d/c.md': 'c' })
    h.editor.updateBufferContent('/w/d/a.md', 'a2')
    h.workspace.setSelectedDir('/w/d/sub')
    h.workspace.setClipboard({ path: '/w/d/b.md', isDir: false, mode: 'cut' })
    for (const recent of ['/w/d/a.md', '/w/x.md']) h.settings.addRecentFile(recent)
    return h
  }

  it('a folder with the active tab: one question, Save writes first, then the last tab outside becomes active', async () => {
    const calls: string[] = []
    const h = await folderWithTabs({
      writeFile: async (path) => {
        calls.push(`write ${path}`)
        return version(2)
      },
      deleteEntry: async (path) => void calls.push(`trash ${path}`),
    })
    h.answerPrompts('save')
    h.coordinator.requestDelete('/w/d', true)
    await h.coordinator.confirmDelete()

    expect([h.asked, calls]).toEqual([['a.md'], ['write /w/d/a.md', 'trash /w/d']])
    expect([h.workspace.openTabs, h.workspace.activePath, h.editor.content, [...h.editor.buffers.keys()]]).toEqual([
      ['/w/x.md', '/w/d2.md'],
      '/w/d2.md',
      'd2',
      ['/w/x.md'],
    ])
    expect([h.workspace.selectedDir, h.workspace.clipboard, h.settings.recentFiles, h.coordinator.deletePrompt]).toEqual([
      null,
      null,
      ['/w/x.md', '/w/d/a.md'],
      null,
    ])
  })

  it('leaves the empty page with the folder open when no tab remains', async () => {
    const h = await coordinatorHarness({ backend: { deleteEntry: async () => {}, listTree: async () => Promise.reject('ioError') } })
    h.openTabs('/w', { '/w/d/a.md': 'a', '/w/d/p.png': '' })
    h.viewer.show('blob:p')
    h.coordinator.requestDelete('/w/d', true)
    await h.coordinator.confirmDelete()
    expect([h.workspace.rootPath, h.workspace.openTabs, routeTarget(h.workspace), h.viewer.objectUrl, h.workspace.error]).toEqual([
      '/w',
      [],
      '/empty',
      null,
      null,
    ])
  })

  it('a file leaves the recent files; inactive tabs elsewhere stay as they are', async () => {
    const deleteEntry = vi.fn(async () => {})
    const h = await folderWithTabs({ deleteEntry })
    h.coordinator.requestDelete('/w/x.md', false)
    await h.coordinator.confirmDelete()
    expect([h.workspace.openTabs, h.workspace.activePath, h.settings.recentFiles, h.workspace.selectedDir, h.workspace.clipboard?.path]).toEqual([
      ['/w/d/a.md', '/w/d2.md', '/w/d/b.md', '/w/d/c.md'],
      '/w/d/c.md',
      ['/w/d/a.md'],
      '/w/d/sub',
      '/w/d/b.md',
    ])
  })

  it('a failed move shows the error and changes nothing', async () => {
    const h = await folderWithTabs({ deleteEntry: async () => Promise.reject('deleteFailed: Permission denied') })
    h.coordinator.requestDelete('/w/x.md', false)
    await h.coordinator.confirmDelete()
    expect([h.workspace.error, h.workspace.openTabs.length, h.workspace.clipboard?.path, h.settings.recentFiles]).toEqual([
      'Failed to delete: Permission denied',
      5,
      '/w/d/b.md',
      ['/w/x.md', '/w/d/a.md'],
    ])
  })

  it('Cancel in the question keeps the entry', async () => {
    const h = await folderWithTabs()
    h.answerPrompts('cancel')
    h.coordinator.requestDelete('/w/d', true)
    await h.coordinator.confirmDelete()
    expect([h.workspace.openTabs.length, h.coordinator.deletePrompt]).toEqual([5, null])
  })

  it('a confirmation given while a tab is loading is lost and the entry stays', async () => {
    const read = deferred<ArrayBuffer>()
    const h = await coordinatorHarness({ backend: { readFileBinary: () => read.promise } })
    h.openTabs('/w', { '/w/p.png': '', '/w/a.md': 'a' })
    const loading = h.coordinator.activateTab('/w/p.png')
    h.coordinator.requestDelete('/w/a.md', false)
    await h.coordinator.confirmDelete()
    read.resolve(new ArrayBuffer(0))
    await loading

    expect([h.coordinator.deletePrompt, h.workspace.openTabs, h.workspace.activePath]).toEqual([null, ['/w/p.png', '/w/a.md'], '/w/p.png'])
  })
})
