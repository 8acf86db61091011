import { describe, expect, it, vi } from 'vitest'
import type { BackendClient, FileReplaced, ReplaceTarget, SearchFileResult, SearchOptions, SearchResponse } from '../core/BackendClient'
import { searchPath } from '../core/paths'
import { coordinatorHarness, deferred } from '../testing/coordinatorHarness'
import { buildLocalPattern, type LocalPattern } from './localPattern'
import { replaceInText, searchText } from './localText'
import { SearchCoordinator } from './SearchCoordinator'
import { type SearchMatchRef, SearchStore } from './SearchStore'
import { textFile } from '../testing/fileVersions'

async function setup(backend: Partial<BackendClient> = {}) {
  const store = new SearchStore()
  const h = await coordinatorHarness({ backend, search: store })
  const search = new SearchCoordinator({ backend: h.backend, store, workspace: h.workspace, editor: h.editor, settings: h.settings, coordinator: h.coordinator })
  return { ...h, store, search }
}

function fileAt(store: SearchStore, index: number): SearchFileResult {
  const file = store.files[index]
  if (file === undefined) throw new Error(`no result ${index}`)
  return file
}

function answer(files: SearchFileResult[], truncated = false): SearchResponse {
  return { files, matchCount: files.reduce((n, f) => n + f.lines.reduce((m, l) => m + l.ranges.length, 0), 0), truncated }
}

function hit(path: string, text = 'a cat', line = 1): SearchFileResult {
  const start = text.indexOf('cat')
  return { path, lines: [{ line, text, ranges: [[start, start + 3]] }] }
}

/** A search backend that finds "cat" in the given saved texts, as the core would. */
function savedTexts(texts: Record<string, string>) {
  return vi.fn(async (options: SearchOptions) => {
    const files = Object.entries(texts)
      .filter(([, text]) => text.includes(options.query))
      .map(([path, text]) => {
        const lines = text.split('\n')
        const k = lines.findIndex((l) => l.includes(options.query))
        return hit(path, lines[k], k + 1)
      })
    return answer(files)
  })
}

describe('SearchCoordinator: searching', () => {
  it('does nothing with an empty query or without a folder', async () => {
    const { search, store, workspace } = await setup()
    await search.run()
    workspace.openFolderWorkspace('/w', [])
    await search.run()
    expect(store.hasSearched).toBe(false)
  })

  it('sends the options with the hidden-files setting and stores the answer', async () => {
    const searchInFolder = vi.fn(async () => answer([hit('/w/a.md')], true))
    const { search, store, workspace, settings } = await setup({ searchInFolder })
    workspace.openFolderWorkspace('/w', [])
    settings.setShowHiddenFiles(true)
    store.setQuery('cat')
    store.setIncludeText('docs')
    await search.run()
    expect(searchInFolder).toHaveBeenCalledWith({ query: 'cat', caseSensitive: false, wholeWord: false, isRegex: false, includeGlobs: 'docs', excludeGlobs: '' }, true)
    expect([store.submittedQuery, store.totalMatches, store.truncated, store.activeMatchIndex]).toEqual(['cat', 1, true, 0])
  })

  it('drops the answer of a superseded search, and of a search in a folder no longer open', async () => {
    const first = deferred<SearchResponse>()
    const second = deferred<SearchResponse>()
    const searchInFolder = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise)
    const { search, store, workspace } = await setup({ searchInFolder })
    workspace.openFolderWorkspace('/w', [])
    store.setQuery('cat')
    const old = search.run()
    const current = search.run()
    second.resolve(answer([hit('/w/new.md')]))
    await current
    first.resolve(answer([hit('/w/old.md')]))
    expect(await old).toBe(false)
    expect(store.files.map((f) => f.path)).toEqual(['/w/new.md'])

    const late = deferred<SearchResponse>()
    searchInFolder.mockReturnValueOnce(late.promise)
    const pending = search.run()
    workspace.openFolderWorkspace('/other', [])
    store.reset()
    late.reject('invalidRegex: missing )')
    await pending
    expect([store.error, store.files]).toEqual([null, []])
  })

  it('shows a failure of the core as its text, keeping the query and options', async () => {
    const { search, store, workspace } = await setup({
      searchInFolder: async () => {
        throw 'invalidGlob: error parsing glob \'{a\': unclosed alternate group'
      },
    })
    workspace.openFolderWorkspace('/w', [])
    store.setQuery('cat')
    store.toggleRegex()
    await search.run()
    expect(store.error).toBe("Invalid path pattern: error parsing glob '{a': unclosed alternate group")
    expect([store.query, store.isRegex, store.searching]).toEqual(['cat', true, false])
  })
})

describe('SearchCoordinator: unsaved tabs', () => {
  async function withTabs(saved: Record<string, string>, unsaved: Record<string, string>, filters: { include?: string; exclude?: string } = {}) {
    const h = await setup({ searchInFolder: savedTexts(saved) })
    h.openTabs('/w', saved)
    await h.search.open()
    for (const [path, text] of Object.entries(unsaved)) h.editor.updateBufferContent(path, text)
    h.store.setQuery('cat')
    h.store.setIncludeText(filters.include ?? '')
    h.store.setExcludeText(filters.exclude ?? '')
    await h.search.run()
    return h
  }

  it('lists an unsaved tab that gains a match after the core files, and drops one that lost its only match', async () => {
    const { store } = await withTabs({ '/w/a.md': 'a cat', '/w/b.md': 'one cat', '/w/c.md': 'dog' }, { '/w/a.md': 'no more', '/w/c.md': 'x\n\nnow a cat' })
    expect(store.files).toEqual([
      hit('/w/b.md', 'one cat'),
      { path: '/w/c.md', lines: [{ line: 1, text: 'x', ranges: [] }, { line: 2, text: '', ranges: [] }, { line: 3, text: 'now a cat', ranges: [[6, 9]] }] },
    ])
  })

  it('filters unsaved tabs the core did not report by the include and exclude text', async () => {
    const saved = { '/w/docs/a.txt': '', '/w/b.md': '', '/w/c.txt': '', '/w/drafts/d.md': '', '/w/x/drafts/e.md': '' }
    const unsaved = Object.fromEntries(Object.keys(saved).map((path) => [path, 'cat']))
    const { store } = await withTabs(saved, unsaved, { include: 'docs/**, *.md', exclude: 'drafts' })
    expect(store.files.map((f) => f.path)).toEqual(['/w/docs/a.txt', '/w/b.md'])
  })
})

describe('SearchCoordinator: jumping and context', () => {
  async function withResults(files: SearchFileResult[], backend: Partial<BackendClient> = {}) {
    const h = await setup({ searchInFolder: async () => answer(files), ...backend })
    h.workspace.openFolderWorkspace('/w', [])
    h.store.setQuery('cat')
    await h.search.run()
    return h
  }

  it('opens a match with the cursor on it, and a context line at column 1 without an active match', async () => {
    const { search, store, editor, workspace } = await withResults([hit('/w/a.md', 'x cat', 4)], { readFile: async () => textFile('text') })
    await search.jumpTo(store.flatMatches[0] as SearchMatchRef, 0)
    expect([workspace.activePath, editor.pendingCursor, store.activeMatchIndex]).toEqual(['/w/a.md', { line: 4, column: 3 }, 0])
    await search.jumpTo({ path: '/w/a.md', line: 5, start: 0 }, -1)
    expect([editor.pendingCursor, store.activeMatchIndex]).toEqual([{ line: 5, column: 1 }, -1])
  })

  it('opens a file at its first range, or at its start without one', async () => {
    const { search, editor } = await withResults([], { readFile: async () => textFile('text') })
    await search.openFile({ path: '/w/a.md', lines: [{ line: 2, text: 'x', ranges: [] }, { line: 3, text: 'ab cat', ranges: [[3, 6]] }] })
    expect(editor.pendingCursor).toEqual({ line: 3, column: 4 })
    await search.openFile({ path: '/w/b.md', lines: [] })
    expect(editor.pendingCursor).toEqual({ line: 1, column: 1 })
  })

  it('reveals two more lines above a block and at most to the end below, learning the line count', async () => {
    const ten = Array.from({ length: 10 }, (_, k) => `line ${k + 1}`).join('\n') + '\n'
    const file: SearchFileResult = { path: '/w/a.md', lines: [3, 4, 5, 6, 7, 8, 9].map((n) => ({ line: n, text: `line ${n}`, ranges: n === 5 ? [[0, 4]] : [] })) }
    const readFile = vi.fn(async () => textFile(ten))
    const { search, store } = await withResults([file], { readFile })
    await search.expandContext(fileAt(store, 0), { first: 3, last: 9 }, 'up')
    await search.expandContext(fileAt(store, 0), { first: 1, last: 9 }, 'down')
    expect(fileAt(store, 0).lines.map((l) => l.line)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])
    expect(fileAt(store, 0).lines[9]).toEqual({ line: 10, text: 'line 10', ranges: [] })
    expect(store.fileLineCounts.get('/w/a.md')).toBe(10)
    expect(readFile).toHaveBeenCalledWith('/w/a.md')
  })

  it('widens context from the text of an open tab, and shows a failure in place of the results', async () => {
    const h = await setup({ searchInFolder: async () => answer([hit('/w/a.md', 'a cat', 2), hit('/w/b.md')]), readFile: async () => { throw 'notFound' } })
    h.openTabs('/w', { '/w/a.md': 'a cat' })
    await h.search.open()
    h.editor.updateBufferContent('/w/a.md', 'zero\na cat')
    h.store.setQuery('cat')
    await h.search.run()
    await h.search.expandContext(fileAt(h.store, 0), { first: 2, last: 2 }, 'up')
    expect(fileAt(h.store, 0).lines[0]).toEqual({ line: 1, text: 'zero', ranges: [] })
    await h.search.expandContext(fileAt(h.store, 1), { first: 1, last: 1 }, 'down')
    expect([h.store.error, h.store.files]).toEqual(['The file was not found', []])
  })
})

describe('SearchCoordinator: replacing', () => {
  /** a.md and b.md open as parked tabs, the others only on disk, where a stand-in core searches and replaces. */
  async function withFolder(texts: Record<string, string>, backend: Partial<BackendClient> = {}) {
    const disk = { ...texts }
    const patternOf = (options: SearchOptions) => (buildLocalPattern(options) as { pattern: LocalPattern }).pattern
    const replaceOne = (path: string, options: SearchOptions, replacement: string, occurrences: readonly number[] | null) => {
      const replaced = replaceInText(disk[path] as string, patternOf(options), replacement, options.isRegex, occurrences)
      disk[path] = replaced.text
      return replaced.count
    }
    const replaceInFile = vi.fn(async (path: string, options: SearchOptions, replacement: string, occurrences: readonly number[] | null) => ({
      replacedCount: replaceOne(path, options, replacement, occurrences),
    }))
    const replaceInFiles = vi.fn(async (options: SearchOptions, replacement: string, targets: readonly ReplaceTarget[], onProgress: (files: FileReplaced[]) => void) => {
      const files = targets.map(({ path, occurrences }) => ({ path, replacedCount: replaceOne(path, options, replacement, occurrences) }))
      onProgress(files)
      const replacedCount = files.reduce((n, f) => n + f.replacedCount, 0)
      return { replacedCount, filesChanged: files.filter((f) => f.replacedCount > 0).length, filesFailed: 0 }
    })
    const h = await setup({
      searchInFolder: vi.fn(async (options: SearchOptions) =>
        answer(Object.entries(disk).flatMap(([path, text]) => {
          const lines = searchText(text, patternOf(options))
          return lines.length === 0 ? [] : [{ path, lines }]
        })),
      ),
      replaceInFile,
      replaceInFiles,
      ...backend,
    })
    h.openTabs('/w', { '/w/a.md': texts['/w/a.md'] as string, '/w/b.md': texts['/w/b.md'] as string })
    await h.search.open()
    h.store.setQuery('cat')
    await h.search.run()
    return { ...h, disk, replaceInFile, replaceInFiles }
  }

  const texts = { '/w/a.md': 'cat cat', '/w/b.md': 'a cat', '/w/c.md': 'cat and cat', '/w/d.md': 'one cat' }

  it('asks before replacing all, with the visible files and matches', async () => {
    const { search, store } = await withFolder(texts)
    store.dismissFile('/w/d.md')
    search.requestReplaceAll()
    expect(search.replaceAllPrompt).toEqual({ files: 3, matches: 5 })
    search.cancelReplaceAll()
    expect(search.replaceAllPrompt).toBeNull()
  })

  it('replaces all: open tabs in memory and left unsaved, every other file in one core call, dismissed matches kept', async () => {
    const { search, store, editor, disk, replaceInFile, replaceInFiles } = await withFolder({ ...texts, '/w/e.md': 'cat\ncat' })
    store.dismissLine('/w/c.md', 1)
    store.dismissLine('/w/e.md', 1)
    store.setReplaceText('dog')
    search.requestReplaceAll()
    await search.confirmReplaceAll()
    expect(editor.buffers.get('/w/a.md')).toMatchObject({ content: 'dog dog', savedContent: 'cat cat' })
    expect(editor.buffers.get('/w/b.md')).toMatchObject({ content: 'a dog', savedContent: 'a cat' })
    expect(editor.dirtyBufferPaths).toEqual(new Set(['/w/a.md', '/w/b.md']))
    expect(replaceInFile).not.toHaveBeenCalled()
    expect(replaceInFiles.mock.calls.map(([options, replacement, targets]) => [options.query, replacement, targets])).toEqual([
      [
        'cat',
        'dog',
        [
          { path: '/w/d.md', occurrences: null },
          { path: '/w/e.md', occurrences: [2] },
        ],
      ],
    ])
    expect(disk).toMatchObject({ '/w/a.md': 'cat cat', '/w/c.md': 'cat and cat', '/w/d.md': 'one dog', '/w/e.md': 'cat\ndog' })
    expect([store.files.map((f) => f.path), store.activeMatchIndex, store.replacing]).toEqual([['/w/c.md', '/w/e.md'], 0, false])
  })

  it('replace all goes on after failing files and then shows the first failure in result order', async () => {
    const many = Object.fromEntries(Array.from({ length: 4 }, (_, k) => [`/w/f${k}.md`, 'cat']))
    const replaceInFiles = vi.fn(async (_o: SearchOptions, _r: string, targets: readonly ReplaceTarget[], onProgress: (files: FileReplaced[]) => void) => {
      // Batches of a pool of threads may arrive out of result order.
      onProgress([
        { path: '/w/f2.md', replacedCount: 1 },
        { path: '/w/f3.md', error: 'writeFailed: disk full' },
      ])
      onProgress([
        { path: '/w/f0.md', replacedCount: 1 },
        { path: '/w/f1.md', error: 'notFound' },
      ])
      return { replacedCount: 2, filesChanged: 2, filesFailed: targets.length - 2 }
    })
    const { search, store } = await withFolder({ '/w/a.md': 'cat', '/w/b.md': 'x', ...many }, { replaceInFiles })
    store.setReplaceText('dog')
    await search.confirmReplaceAll()
    expect(replaceInFiles).toHaveBeenCalledTimes(1)
    expect([store.error, store.replacing]).toEqual(['The file was not found', false])
  })

  it('shows why the core refused the whole call, after the tabs were replaced and the search ran again', async () => {
    const replaceInFiles = vi.fn(async () => {
      throw 'writeFailed: Permission denied (os error 13)'
    })
    const { search, store, editor, backend } = await withFolder(texts, { replaceInFiles })
    store.setReplaceText('dog')
    await search.confirmReplaceAll()
    expect(editor.buffers.get('/w/a.md')?.content).toBe('dog dog')
    expect(backend.searchInFolder).toHaveBeenCalledTimes(2)
    expect([store.error, store.replacing]).toEqual(['Failed to write the file: Permission denied (os error 13)', false])
  })

  it('makes no core call when every file to replace has a tab', async () => {
    const { search, store, editor, replaceInFiles } = await withFolder(texts)
    store.dismissFile('/w/c.md')
    store.dismissFile('/w/d.md')
    store.setReplaceText('dog')
    await search.confirmReplaceAll()
    expect([replaceInFiles.mock.calls.length, editor.buffers.get('/w/b.md')?.content]).toEqual([0, 'a dog'])
  })

  it('replaces the next match by its number in the file, then selects the match that took its place', async () => {
    const { search, store, disk, replaceInFile } = await withFolder(texts)
    store.setReplaceText('dog')
    store.setActiveMatch(4)
    expect(store.activeMatch).toMatchObject({ path: '/w/c.md', rangeIndex: 1 })
    await search.replaceNext()
    expect(replaceInFile).toHaveBeenCalledWith('/w/c.md', expect.objectContaining({ query: 'cat' }), 'dog', [2])
    expect(disk['/w/c.md']).toBe('cat and dog')
    expect([store.activeMatchIndex, store.activeMatch?.path]).toEqual([4, '/w/d.md'])
  })

  it('replaces with the options of the results on show, even when the query box has changed since', async () => {
    const { search, store, editor } = await withFolder(texts)
    store.setReplaceText('dog')
    store.setQuery('a')
    await search.replaceNext()
    expect(editor.buffers.get('/w/a.md')?.content).toBe('dog cat')
  })

  it('swaps regular-expression groups in an open tab; "$$" is one dollar; without the option "$1" stays as written', async () => {
    const { search, store, editor } = await withFolder({ '/w/a.md': 'key=value', '/w/b.md': 'x=y' })
    store.setQuery('(\\w+)=(\\w+)')
    store.toggleRegex()
    await search.run()
    store.setReplaceText('$2=$1 $$')
    await search.confirmReplaceAll()
    expect([editor.buffers.get('/w/a.md')?.content, editor.buffers.get('/w/b.md')?.content]).toEqual(['value=key $', 'y=x $'])
    store.toggleRegex()
    store.setQuery('=')
    await search.run()
    store.setReplaceText('$1')
    await search.replaceNext()
    expect(editor.buffers.get('/w/a.md')?.content).toBe('value$1key $')
  })

  it('changes the active document through its content, so that the editor takes it as one edit', async () => {
    const h = await setup({ searchInFolder: async () => answer([hit('/w/a.md', 'a cat')]) })
    h.openTabs('/w', { '/w/a.md': 'a cat' })
    h.store.setQuery('cat')
    await h.search.run()
    h.store.setReplaceText('dog')
    await h.search.replaceNext()
    expect([h.workspace.activePath, h.editor.content, h.editor.isDirty]).toEqual(['/w/a.md', 'a dog', true])
  })

  it('does nothing while a search or a replacement runs', async () => {
    const { search, store, replaceInFile } = await withFolder(texts)
    store.setReplacing(true)
    search.requestReplaceAll()
    await search.replaceNext()
    await search.confirmReplaceAll()
    store.setReplacing(false)
    store.startSearch('cat')
    search.requestReplaceAll()
    await search.replaceNext()
    expect([search.replaceAllPrompt, replaceInFile.mock.calls.length]).toEqual([null, 0])
  })
})

describe('SearchCoordinator: the tab', () => {
  it('opens the search tab and asks for the query box, or the replace row; nothing without a folder', async () => {
    const { search, store, workspace } = await setup()
    await search.open()
    expect(workspace.openTabs).toEqual([])
    workspace.openFolderWorkspace('/w', [])
    await search.open()
    expect([workspace.activePath, store.focusRequest]).toEqual([searchPath, 1])
    await search.openReplace()
    expect([store.replaceVisible, store.replaceFocusRequest, store.focusTarget]).toEqual([true, 1, 'replace'])
    await search.close()
    expect(workspace.openTabs).toEqual([])
  })

  it('forgets the search when another folder or file is opened', async () => {
    const { store, coordinator, workspace } = await setup({
      setRootDir: async (path) => ({ root: path, tree: [] }),
      openFile: async (path) => ({ path, ...textFile('') }),
    })
    workspace.openFolderWorkspace('/w', [])
    store.setQuery('cat')
    await coordinator.loadFolder('/other')
    expect(store.query).toBe('')
    store.setQuery('cat')
    await coordinator.loadSingleFile('/x.md')
    expect(store.query).toBe('')
  })
})
