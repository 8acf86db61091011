import { computed, shallowReactive } from 'vue'
import type { SearchFileResult, SearchLine, SearchOptions } from '../core/BackendClient'

/** A match that still counts: not dismissed. */
export interface SearchMatchRef {
  path: string
  line: number
  /** Position of the range within its line record, from 0. */
  rangeIndex: number
  /** UTF-16 offsets into the line's text. */
  start: number
  end: number
}

/** The box of the panel that the last focus request named. */
export type SearchFocusTarget = 'query' | 'replace' | 'filter'

interface SearchState {
  query: string
  submittedQuery: string | null
  caseSensitive: boolean
  wholeWord: boolean
  isRegex: boolean
  files: readonly SearchFileResult[]
  truncated: boolean
  searching: boolean
  error: string | null
  collapsedPaths: ReadonlySet<string>
  activeMatchIndex: number
  focusRequest: number
  replaceVisible: boolean
  replaceText: string
  replacing: boolean
  replaceFocusRequest: number
  filtersVisible: boolean
  includeText: string
  excludeText: string
  filterFocusRequest: number
  fileLineCounts: ReadonlyMap<string, number>
  dismissedKeys: ReadonlySet<string>
  focusTarget: SearchFocusTarget
}

function initialState(): SearchState {
  return {
    query: '',
    submittedQuery: null,
    caseSensitive: false,
    wholeWord: false,
    isRegex: false,
    files: [],
    truncated: false,
    searching: false,
    error: null,
    collapsedPaths: new Set(),
    activeMatchIndex: -1,
    focusRequest: 0,
    replaceVisible: false,
    replaceText: '',
    replacing: false,
    replaceFocusRequest: 0,
    filtersVisible: false,
    includeText: '',
    excludeText: '',
    filterFocusRequest: 0,
    fileLineCounts: new Map(),
    dismissedKeys: new Set(),
    focusTarget: 'query',
  }
}

export function matchKey(path: string, line: number, rangeIndex: number): string {
  return `${path}:${line}:${rangeIndex}`
}

/**
 * The project search: query, options, results, dismissed matches and the active match. It
 * belongs to the application, so the search tab finds it as it was left.
 */
export class SearchStore {
  private readonly s = shallowReactive(initialState())

  private readonly derived = {
    flatMatches: computed(() => this.computeFlatMatches()),
    visibleFiles: computed(() => this.s.files.filter((file) => this.remainingFileMatches(file) > 0)),
    filesByPath: computed(() => new Map(this.s.files.map((file) => [file.path, file]))),
  }

  get query() { return this.s.query }
  get submittedQuery() { return this.s.submittedQuery }
  get caseSensitive() { return this.s.caseSensitive }
  get wholeWord() { return this.s.wholeWord }
  get isRegex() { return this.s.isRegex }
  get files() { return this.s.files }
  get truncated() { return this.s.truncated }
  get searching() { return this.s.searching }
  get error() { return this.s.error }
  get collapsedPaths() { return this.s.collapsedPaths }
  get activeMatchIndex() { return this.s.activeMatchIndex }
  get focusRequest() { return this.s.focusRequest }
  get replaceVisible() { return this.s.replaceVisible }
  get replaceText() { return this.s.replaceText }
  get replacing() { return this.s.replacing }
  get replaceFocusRequest() { return this.s.replaceFocusRequest }
  get filtersVisible() { return this.s.filtersVisible }
  get includeText() { return this.s.includeText }
  get excludeText() { return this.s.excludeText }
  get filterFocusRequest() { return this.s.filterFocusRequest }
  get fileLineCounts() { return this.s.fileLineCounts }
  get dismissedKeys() { return this.s.dismissedKeys }
  /** Which box a panel shown now should focus. */
  get focusTarget() { return this.s.focusTarget }

  get options(): SearchOptions {
    const { query, caseSensitive, wholeWord, isRegex, includeText, excludeText } = this.s
    return { query, caseSensitive, wholeWord, isRegex, includeGlobs: includeText, excludeGlobs: excludeText }
  }

  get hasSearched(): boolean { return this.s.submittedQuery !== null }
  get flatMatches(): readonly SearchMatchRef[] { return this.derived.flatMatches.value }
  get visibleFiles(): readonly SearchFileResult[] { return this.derived.visibleFiles.value }
  get totalMatches(): number { return this.flatMatches.length }
  get activeMatch(): SearchMatchRef | null { return this.flatMatches[this.s.activeMatchIndex] ?? null }

  setQuery(text: string): void {
    this.s.query = text
  }

  setReplaceText(text: string): void {
    this.s.replaceText = text
  }

  setIncludeText(text: string): void {
    this.s.includeText = text
  }

  setExcludeText(text: string): void {
    this.s.excludeText = text
  }

  toggleCaseSensitive(): void {
    this.s.caseSensitive = !this.s.caseSensitive
  }

  toggleWholeWord(): void {
    this.s.wholeWord = !this.s.wholeWord
  }

  toggleRegex(): void {
    this.s.isRegex = !this.s.isRegex
  }

  startSearch(query: string): void {
    Object.assign(this.s, { submittedQuery: query, searching: true, error: null })
  }

  setResults(files: readonly SearchFileResult[], truncated: boolean): void {
    Object.assign(this.s, {
      files,
      truncated,
      searching: false,
      error: null,
      collapsedPaths: new Set(),
      fileLineCounts: new Map(),
      dismissedKeys: new Set(),
      activeMatchIndex: files.length > 0 ? 0 : -1,
    })
  }

  /** Context lines learned later; records already there (which may carry ranges) win. */
  mergeContextLines(path: string, lines: readonly SearchLine[], totalLines: number): void {
    const index = this.s.files.findIndex((file) => file.path === path)
    const file = this.s.files[index]
    if (file === undefined) return
    const known = new Set(file.lines.map((l) => l.line))
    const merged = [...file.lines, ...lines.filter((l) => !known.has(l.line))].sort((a, b) => a.line - b.line)
    const files = [...this.s.files]
    files[index] = { ...file, lines: merged }
    this.s.files = files
    this.s.fileLineCounts = new Map(this.s.fileLineCounts).set(path, totalLines)
  }

  setError(message: string): void {
    Object.assign(this.s, { error: message, searching: false, files: [], truncated: false, activeMatchIndex: -1 })
  }

  toggleCollapsed(path: string): void {
    const paths = new Set(this.s.collapsedPaths)
    if (!paths.delete(path)) paths.add(path)
    this.s.collapsedPaths = paths
  }

  setActiveMatch(index: number): void {
    this.s.activeMatchIndex = index >= 0 && index < this.totalMatches ? index : -1
  }

  /** +1 or -1, wrapping at both ends; from no active match, +1 goes to the first and -1 to the last. */
  stepActiveMatch(delta: 1 | -1): void {
    const total = this.totalMatches
    if (total === 0) return
    const current = this.s.activeMatchIndex
    this.s.activeMatchIndex = current < 0 ? (delta > 0 ? 0 : total - 1) : (current + delta + total) % total
  }

  isMatchDismissed(path: string, line: number, rangeIndex: number): boolean {
    return this.s.dismissedKeys.has(matchKey(path, line, rangeIndex))
  }

  remainingFileMatches(file: SearchFileResult): number {
    let count = 0
    for (const record of file.lines) {
      record.ranges.forEach((_range, r) => {
        if (!this.isMatchDismissed(file.path, record.line, r)) count++
      })
    }
    return count
  }

  /** The match's number among all ranges of its file, dismissed ones included, from 1; 0 when unknown. */
  occurrenceOfMatch(match: Pick<SearchMatchRef, 'path' | 'line' | 'rangeIndex'>): number {
    let ordinal = 0
    for (const record of this.fileOf(match.path)?.lines ?? []) {
      if (record.line === match.line) {
        return match.rangeIndex < record.ranges.length ? ordinal + match.rangeIndex + 1 : 0
      }
      ordinal += record.ranges.length
    }
    return 0
  }

  /** Null when nothing of the file is dismissed (replace every occurrence); else the numbers of the live matches. */
  occurrencesForReplace(path: string): number[] | null {
    const live: number[] = []
    let ordinal = 0
    let dismissed = false
    for (const record of this.fileOf(path)?.lines ?? []) {
      record.ranges.forEach((_range, r) => {
        ordinal++
        if (this.isMatchDismissed(path, record.line, r)) dismissed = true
        else live.push(ordinal)
      })
    }
    return dismissed ? live : null
  }

  dismissLine(path: string, line: number): void {
    const record = this.fileOf(path)?.lines.find((l) => l.line === line)
    this.dismiss(path, record === undefined ? [] : [record])
  }

  dismissFile(path: string): void {
    this.dismiss(path, this.fileOf(path)?.lines ?? [])
  }

  requestFocus(): void {
    this.s.focusRequest++
    this.s.focusTarget = 'query'
  }

  showReplace(): void {
    this.s.replaceVisible = true
    this.s.replaceFocusRequest++
    this.s.focusTarget = 'replace'
  }

  toggleReplaceVisible(): void {
    if (this.s.replaceVisible) {
      this.s.replaceVisible = false
      if (this.s.focusTarget === 'replace') this.s.focusTarget = 'query'
    } else {
      this.showReplace()
    }
  }

  toggleFiltersVisible(): void {
    if (this.s.filtersVisible) {
      this.s.filtersVisible = false
      if (this.s.focusTarget === 'filter') this.s.focusTarget = 'query'
    } else {
      this.s.filtersVisible = true
      this.s.filterFocusRequest++
      this.s.focusTarget = 'filter'
    }
  }

  /** The panel has focused the box that was asked for; a panel shown later starts at the query box. */
  settleFocus(): void {
    this.s.focusTarget = 'query'
  }

  setReplacing(flag: boolean): void {
    this.s.replacing = flag
  }

  reset(): void {
    Object.assign(this.s, initialState())
  }

  private fileOf(path: string): SearchFileResult | undefined {
    return this.derived.filesByPath.value.get(path)
  }

  private dismiss(path: string, records: readonly SearchLine[]): void {
    const keys = new Set(this.s.dismissedKeys)
    for (const record of records) record.ranges.forEach((_range, r) => keys.add(matchKey(path, record.line, r)))
    this.s.dismissedKeys = keys
    const total = this.totalMatches
    const index = this.s.activeMatchIndex
    if (total === 0) this.s.activeMatchIndex = -1
    else if (index >= total) this.s.activeMatchIndex = total - 1
  }

  private computeFlatMatches(): SearchMatchRef[] {
    const matches: SearchMatchRef[] = []
    for (const file of this.s.files) {
      for (const record of file.lines) {
        record.ranges.forEach(([start, end], rangeIndex) => {
          if (!this.s.dismissedKeys.has(matchKey(file.path, record.line, rangeIndex))) {
            matches.push({ path: file.path, line: record.line, rangeIndex, start, end })
          }
        })
      }
    }
    return matches
  }
}
