import { describe, expect, it } from 'vitest'
import type { SearchFileResult } from '../core/BackendClient'
import { SearchStore } from './SearchStore'

// a.md: line 2 has two matches, line 4 one; b.md: line 1 has one.
const files: SearchFileResult[] = [
  {
    path: '/w/a.md',
    lines: [
      { line: 1, text: 'x', ranges: [] },
      { line: 2, text: 'cat cat', ranges: [[0, 3], [4, 7]] },
      { line: 3, text: 'y', ranges: [] },
      { line: 4, text: 'cat', ranges: [[0, 3]] },
    ],
  },
  { path: '/w/b.md', lines: [{ line: 1, text: 'a cat', ranges: [[2, 5]] }] },
]

function withResults(truncated = false): SearchStore {
  const store = new SearchStore()
  store.setQuery('cat')
  store.startSearch('cat')
  store.setResults(files, truncated)
  return store
}

describe('SearchStore', () => {
  it('lists the live matches in file, line and range order, the first one active after a search', () => {
    const store = withResults()
    expect(store.searching).toBe(false)
    expect(store.flatMatches).toEqual([
      { path: '/w/a.md', line: 2, rangeIndex: 0, start: 0, end: 3 },
      { path: '/w/a.md', line: 2, rangeIndex: 1, start: 4, end: 7 },
      { path: '/w/a.md', line: 4, rangeIndex: 0, start: 0, end: 3 },
      { path: '/w/b.md', line: 1, rangeIndex: 0, start: 2, end: 5 },
    ])
    expect(store.activeMatch).toEqual(store.flatMatches[0])
    store.setResults([], false)
    expect(store.activeMatchIndex).toBe(-1)
  })

  it.each<[number, 1 | -1, number]>([
    [3, 1, 0],
    [0, -1, 3],
    [1, 1, 2],
    [-1, 1, 0],
    [-1, -1, 3],
  ])('steps from %i by %i to %i, wrapping at both ends', (from, delta, to) => {
    const store = withResults()
    store.setActiveMatch(from)
    store.stepActiveMatch(delta)
    expect(store.activeMatchIndex).toBe(to)
  })

  it('does not step without matches, and refuses an index out of range', () => {
    const store = new SearchStore()
    store.stepActiveMatch(1)
    expect(store.activeMatchIndex).toBe(-1)
    const found = withResults()
    found.setActiveMatch(4)
    expect(found.activeMatchIndex).toBe(-1)
  })

  it.each([
    ['keeps the index, so the next match takes the place of the dismissed one', 0, '/w/a.md', 2, 0, '/w/a.md:4:0'],
    ['moves a now too high index to the last match', 3, '/w/b.md', 1, 2, '/w/a.md:4:0'],
    ['keeps no active match as none', -1, '/w/a.md', 4, -1, null],
  ])('dismissing a line %s', (_what, active, path, line, index, key) => {
    const store = withResults()
    store.setActiveMatch(active)
    store.dismissLine(path, line)
    expect(store.activeMatchIndex).toBe(index)
    const match = store.activeMatch
    expect(match && `${match.path}:${match.line}:${match.rangeIndex}`).toBe(key)
  })

  it('takes dismissed matches out of the counts and the visible files, but keeps the truncation flag', () => {
    const store = withResults(true)
    store.dismissFile('/w/b.md')
    expect(store.totalMatches).toBe(3)
    expect(store.visibleFiles.map((f) => f.path)).toEqual(['/w/a.md'])
    expect(store.remainingFileMatches(files[0] as SearchFileResult)).toBe(3)
    expect(store.isMatchDismissed('/w/b.md', 1, 0)).toBe(true)
    store.dismissFile('/w/a.md')
    expect(store.activeMatchIndex).toBe(-1)
    expect(store.visibleFiles).toEqual([])
    expect(store.truncated).toBe(true)
  })

  it('numbers a match among all ranges of its file, dismissed ones included', () => {
    const store = withResults()
    store.dismissLine('/w/a.md', 2)
    expect(store.occurrenceOfMatch({ path: '/w/a.md', line: 4, rangeIndex: 0 })).toBe(3)
    expect(store.occurrenceOfMatch({ path: '/w/a.md', line: 2, rangeIndex: 1 })).toBe(2)
    expect(store.occurrenceOfMatch({ path: '/w/b.md', line: 1, rangeIndex: 0 })).toBe(1)
    expect(store.occurrenceOfMatch({ path: '/w/a.md', line: 3, rangeIndex: 0 })).toBe(0)
    expect(store.occurrenceOfMatch({ path: '/w/c.md', line: 1, rangeIndex: 0 })).toBe(0)
  })

  it('replaces a whole file while nothing of it is dismissed, else only the numbers of its live matches', () => {
    const store = withResults()
    expect(store.occurrencesForReplace('/w/a.md')).toBeNull()
    store.dismissLine('/w/a.md', 4)
    expect(store.occurrencesForReplace('/w/a.md')).toEqual([1, 2])
    expect(store.occurrencesForReplace('/w/b.md')).toBeNull()
    store.dismissLine('/w/a.md', 2)
    expect(store.occurrencesForReplace('/w/a.md')).toEqual([])
  })

  it('merges context lines without replacing records that carry ranges, and learns the line count', () => {
    const store = withResults()
    store.mergeContextLines(
      '/w/a.md',
      [
        { line: 4, text: 'cat', ranges: [] },
        { line: 6, text: 'z', ranges: [] },
        { line: 5, text: 'w', ranges: [] },
      ],
      6,
    )
    expect(store.files[0]?.lines.map((l) => [l.line, l.ranges.length])).toEqual([
      [1, 0],
      [2, 2],
      [3, 0],
      [4, 1],
      [5, 0],
      [6, 0],
    ])
    expect(store.fileLineCounts.get('/w/a.md')).toBe(6)
    store.mergeContextLines('/w/gone.md', [{ line: 1, text: '', ranges: [] }], 1)
    expect(store.fileLineCounts.has('/w/gone.md')).toBe(false)
  })

  it('a new search forgets dismissals, folds and line counts; an error empties the results', () => {
    const store = withResults(true)
    store.dismissLine('/w/a.md', 2)
    store.toggleCollapsed('/w/b.md')
    store.mergeContextLines('/w/a.md', [], 4)
    store.setResults(files, false)
    expect([store.dismissedKeys.size, store.collapsedPaths.size, store.fileLineCounts.size, store.truncated]).toEqual([0, 0, 0, false])
    store.startSearch('(')
    store.setError('Invalid regular expression: missing )')
    expect([store.files, store.searching, store.activeMatchIndex, store.submittedQuery]).toEqual([[], false, -1, '('])
  })

  it('builds the search options from the boxes and toggles', () => {
    const store = new SearchStore()
    store.setQuery('q')
    store.setIncludeText('docs/**')
    store.setExcludeText('drafts')
    store.toggleCaseSensitive()
    store.toggleRegex()
    expect(store.options).toEqual({ query: 'q', caseSensitive: true, wholeWord: false, isRegex: true, includeGlobs: 'docs/**', excludeGlobs: 'drafts' })
    expect(store.hasSearched).toBe(false)
  })

  it('asks for the focus of the box whose row it shows, and a later panel starts at the query box', () => {
    const store = new SearchStore()
    store.showReplace()
    expect([store.replaceVisible, store.replaceFocusRequest, store.focusTarget]).toEqual([true, 1, 'replace'])
    store.toggleReplaceVisible()
    expect([store.replaceVisible, store.replaceFocusRequest, store.focusTarget]).toEqual([false, 1, 'query'])
    store.toggleFiltersVisible()
    expect([store.filtersVisible, store.filterFocusRequest, store.focusTarget]).toEqual([true, 1, 'filter'])
    store.settleFocus()
    expect(store.focusTarget).toBe('query')
    store.requestFocus()
    expect(store.focusRequest).toBe(1)
  })

  it('reset brings everything back to the start', () => {
    const store = withResults(true)
    store.showReplace()
    store.setReplaceText('dog')
    store.reset()
    expect([store.query, store.submittedQuery, store.files, store.replaceVisible, store.replaceText, store.truncated]).toEqual(['', null, [], false, '', false])
  })
})
