import { shallowRef } from 'vue'
import type { BackendClient, ReplaceTarget, SearchFileResult, SearchLine, SearchOptions } from '../core/BackendClient'
import { documentKind, searchPath } from '../core/paths'
import type { SettingsStore } from '../core/SettingsStore'
import type { WorkspaceCoordinator } from '../core/WorkspaceCoordinator'
import type { WorkspaceStore } from '../core/WorkspaceStore'
import type { EditorStore } from '../editor/EditorStore'
import { buildLocalPattern } from './localPattern'
import { replaceInText, splitLines } from './localText'
import { buildPathFilter } from './pathPatterns'
import type { SearchMatchRef, SearchStore } from './SearchStore'
import { overlayUnsaved, type UnsavedText } from './unsavedOverlay'

export interface ReplaceAllPrompt {
  files: number
  matches: number
}

/** Consecutive line records of one file, as the panel shows them. */
export interface SearchBlock {
  first: number
  last: number
}

export interface SearchCoordinatorDeps {
  backend: Pick<BackendClient, 'searchInFolder' | 'replaceInFile' | 'replaceInFiles' | 'readFile'>
  store: SearchStore
  workspace: WorkspaceStore
  editor: EditorStore
  settings: Pick<SettingsStore, 'showHiddenFiles'>
  coordinator: Pick<WorkspaceCoordinator, 'openProjectSearchTab' | 'openFileAtPosition' | 'closeTab' | 'describeError'>
}

/**
 * Runs project searches, overlays the unsaved text of open tabs, widens context, jumps to matches
 * and replaces them: in the editor for files with an open tab, on disk for the others.
 */
export class SearchCoordinator {
  private searchToken = 0
  private readonly prompt = shallowRef<ReplaceAllPrompt | null>(null)
  // The options of the search whose results are on show: replacing follows what the user sees,
  // even when the query box has been edited since.
  private shownOptions: SearchOptions | null = null

  constructor(private readonly deps: SearchCoordinatorDeps) {}

  private get store() {
    return this.deps.store
  }

  private get ws() {
    return this.deps.workspace
  }

  get replaceAllPrompt(): ReplaceAllPrompt | null {
    return this.prompt.value
  }

  async open(): Promise<void> {
    if (await this.showTab()) this.store.requestFocus()
  }

  async openReplace(): Promise<void> {
    if (await this.showTab()) this.store.showReplace()
  }

  close(): Promise<void> {
    return this.deps.coordinator.closeTab(searchPath)
  }

  /** Searches with the query box and options; answers whether these results were applied. */
  async run(): Promise<boolean> {
    const options = this.store.options
    if (!this.ws.isFolderOpen || options.query === '') return false
    const token = ++this.searchToken
    const root = this.ws.rootPath
    const showHidden = this.deps.settings.showHiddenFiles
    // A newer search, or another folder opened meanwhile, makes this answer stale.
    const current = () => token === this.searchToken && this.ws.rootPath === root
    this.store.startSearch(options.query)
    try {
      const answer = await this.deps.backend.searchInFolder(options, showHidden)
      if (!current()) return false
      this.shownOptions = options
      this.store.setResults(this.overlay(answer.files, options, showHidden), answer.truncated)
      return true
    } catch (error) {
      if (current()) this.store.setError(this.deps.coordinator.describeError(error))
      return false
    }
  }

  /** Index -1: a line without a live match, opened without an active match. */
  async jumpTo(match: Pick<SearchMatchRef, 'path' | 'line' | 'start'>, index: number): Promise<void> {
    this.store.setActiveMatch(index)
    await this.deps.coordinator.openFileAtPosition(match.path, { line: match.line, column: match.start + 1 })
  }

  async openFile(file: SearchFileResult): Promise<void> {
    const record = file.lines.find((l) => l.ranges.length > 0)
    const position = record === undefined ? { line: 1, column: 1 } : { line: record.line, column: (record.ranges[0]?.[0] ?? 0) + 1 }
    await this.deps.coordinator.openFileAtPosition(file.path, position)
  }

  /** Reveals up to two more lines above or below a block. */
  async expandContext(file: SearchFileResult, block: SearchBlock, direction: 'up' | 'down'): Promise<void> {
    try {
      const lines = splitLines(await this.currentText(file.path))
      const [from, to] = direction === 'up' ? [Math.max(1, block.first - 2), block.first - 1] : [block.last + 1, Math.min(lines.length, block.last + 2)]
      const records: SearchLine[] = []
      for (let n = from; n <= to; n++) records.push({ line: n, text: lines[n - 1] ?? '', ranges: [] })
      this.store.mergeContextLines(file.path, records, lines.length)
    } catch (error) {
      this.store.setError(this.deps.coordinator.describeError(error))
    }
  }

  async replaceNext(): Promise<void> {
    const match = this.store.activeMatch
    if (match === null || this.store.searching || this.store.replacing) return
    const ordinal = this.store.occurrenceOfMatch(match)
    if (ordinal === 0) return
    const remembered = this.store.activeMatchIndex
    this.store.setReplacing(true)
    try {
      await this.replaceInTarget(match.path, [ordinal])
      if (await this.run()) this.store.setActiveMatch(Math.min(remembered, this.store.totalMatches - 1))
    } catch (error) {
      this.store.setError(this.deps.coordinator.describeError(error))
    } finally {
      this.store.setReplacing(false)
    }
  }

  requestReplaceAll(): void {
    if (this.store.totalMatches > 0 && !this.store.searching && !this.store.replacing) {
      this.prompt.value = { files: this.store.visibleFiles.length, matches: this.store.totalMatches }
    }
  }

  cancelReplaceAll(): void {
    this.prompt.value = null
  }

  async confirmReplaceAll(): Promise<void> {
    this.prompt.value = null
    if (this.store.replacing) return
    const targets: ReplaceTarget[] = this.store.visibleFiles.map((file) => ({ path: file.path, occurrences: this.store.occurrencesForReplace(file.path) }))
    this.store.setReplacing(true)
    try {
      const failures = new Map<string, unknown>()
      const onDisk: ReplaceTarget[] = []
      for (const target of targets) {
        const text = this.textInMemory(target.path)
        if (text === undefined) {
          onDisk.push(target)
          continue
        }
        try {
          this.replaceInMemory(target.path, text, target.occurrences)
        } catch (error) {
          failures.set(target.path, error)
        }
      }
      if (onDisk.length > 0) await this.replaceOnDisk(onDisk, failures)
      const failed = targets.find((target) => failures.has(target.path))
      if (await this.run()) this.store.setActiveMatch(0)
      if (failed !== undefined) this.store.setError(this.deps.coordinator.describeError(failures.get(failed.path)))
    } finally {
      this.store.setReplacing(false)
    }
  }

  /** Makes the search tab active; answers whether it is. */
  private async showTab(): Promise<boolean> {
    if (!this.ws.isFolderOpen) return false
    await this.deps.coordinator.openProjectSearchTab()
    return this.ws.activePath === searchPath
  }

  /** The text of a tab that holds it in memory: the active document's, or its parked buffer's. */
  private textInMemory(path: string): string | undefined {
    if (path === this.ws.activePath && !this.ws.isUntitled && documentKind(path) === 'text') return this.deps.editor.content
    return this.deps.editor.buffers.get(path)?.content
  }

  private async currentText(path: string): Promise<string> {
    return this.textInMemory(path) ?? (await this.deps.backend.readFile(path)).content
  }

  private unsavedTexts(): UnsavedText[] {
    const { editor } = this.deps
    const texts: UnsavedText[] = []
    const active = this.ws.activePath
    if (active !== null && !this.ws.isUntitled && documentKind(active) === 'text' && editor.isDirty) texts.push({ path: active, text: editor.content })
    for (const [path, buffer] of editor.buffers) {
      if (buffer.content !== buffer.savedContent) texts.push({ path, text: buffer.content })
    }
    return texts
  }

  private overlay(files: SearchFileResult[], options: SearchOptions, showHidden: boolean): SearchFileResult[] {
    const unsaved = this.unsavedTexts()
    const root = this.ws.rootPath
    if (unsaved.length === 0 || root === null) return files
    const built = buildLocalPattern(options)
    const accepts = buildPathFilter({ root, includeText: options.includeGlobs, excludeText: options.excludeGlobs, showHidden })
    return overlayUnsaved(files, unsaved, 'pattern' in built ? built.pattern : null, accepts)
  }

  /** Replaces in the tab's text when a tab holds the file, else in the file on disk; failures are thrown as error values. */
  private async replaceInTarget(path: string, occurrences: readonly number[] | null): Promise<void> {
    const text = this.textInMemory(path)
    if (text === undefined) await this.deps.backend.replaceInFile(path, this.replaceOptions, this.store.replaceText, occurrences)
    else this.replaceInMemory(path, text, occurrences)
  }

  private get replaceOptions(): SearchOptions {
    return this.shownOptions ?? this.store.options
  }

  /** Changes the tab's text, so that its undo takes the replacement as one edit. */
  private replaceInMemory(path: string, text: string, occurrences: readonly number[] | null): void {
    const options = this.replaceOptions
    const built = buildLocalPattern(options)
    // Only what the core accepted gets here; this engine may still lack a construct the core has.
    if ('error' in built) throw `invalidRegex: ${built.error}`
    const replaced = replaceInText(text, built.pattern, this.store.replaceText, options.isRegex, occurrences)
    if (replaced.count === 0) return
    if (path === this.ws.activePath) this.deps.editor.setContent(replaced.text)
    else this.deps.editor.updateBufferContent(path, replaced.text)
  }

  /** One core call for every file without a tab; each file's failure, or the call's for all of them, lands in failures. */
  private async replaceOnDisk(targets: readonly ReplaceTarget[], failures: Map<string, unknown>): Promise<void> {
    try {
      await this.deps.backend.replaceInFiles(this.replaceOptions, this.store.replaceText, targets, (files) => {
        for (const file of files) if ('error' in file) failures.set(file.path, file.error)
      })
    } catch (error) {
      for (const target of targets) failures.set(target.path, error)
    }
  }
}
