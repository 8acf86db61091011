import { shallowRef, watch } from 'vue'
import type { CursorPosition, EditorStore } from '../editor/EditorStore'
import type { EditorModelRegistry } from '../editor/EditorModelRegistry'
import type { ViewerStore } from '../editor/ViewerStore'
import type { BackendClient } from './BackendClient'
import type { BackupService } from './BackupService'
import type { ClipboardService } from './ClipboardService'
import type { DiskState } from './DiskState'
import { DocumentSaves } from './DocumentSaves'
import { describeError, errorMessage, isMissingPath } from './errors'
import type { FileDialogs } from './FileDialogs'
import { mimeType } from './mimeTypes'
import { openRequested } from './OpenRequests'
import { basename, documentKind, fileExtension, parentDirWithin, textExtensions, untitledKey } from './paths'
import { SessionFlows } from './SessionFlows'
import type { SessionStore } from './SessionStore'
import type { SettingsStore } from './SettingsStore'
import type { LanguageSetting } from './settingsRecord'
import { TabFlows } from './TabFlows'
import type { Texts } from './Texts'
import { TreeOperations } from './TreeOperations'
import type { WorkspaceStore } from './WorkspaceStore'

export type UnsavedChoice = 'save' | 'discard' | 'cancel'

export interface UnsavedPrompt {
  fileName: string
}

export interface DeletePrompt {
  path: string
  isDir: boolean
  name: string
}

export interface ObjectUrls {
  create(blob: Blob): string
  revoke(url: string): void
}

export interface CoordinatorDeps {
  backend: BackendClient
  workspace: WorkspaceStore
  editor: EditorStore
  viewer: ViewerStore
  settings: SettingsStore
  modelRegistry: Pick<EditorModelRegistry, 'sync'>
  dialogs: Pick<FileDialogs, 'pickFile' | 'pickFolder' | 'pickSaveTarget'>
  texts: Pick<Texts, 't'>
  clipboard: Pick<ClipboardService, 'writeText'>
  isDesktop: boolean
  objectUrls: ObjectUrls
  /** Starts the interface again, e.g. in a new language. */
  reload: () => void
  session: Pick<SessionStore, 'load' | 'persistDebounced' | 'flush'>
  /** Ends the application without questioning the window close that follows. */
  quit: () => Promise<void>
  /** The project-search state, forgotten whenever the workspace is replaced or closed. */
  search?: { reset(): void }
  /** Told when the run ends normally, after the unsaved-changes question. */
  backups?: Pick<BackupService, 'endRun'>
  disk: DiskState
}

/** The one writer of the stores during user-level operations. */
export class WorkspaceCoordinator {
  private transitioning = false
  private openToken = 0
  private readonly prompt = shallowRef<UnsavedPrompt | null>(null)
  private answerPrompt: ((choice: UnsavedChoice) => void) | null = null
  private readonly pendingDelete = shallowRef<DeletePrompt | null>(null)

  private readonly backend: BackendClient
  private readonly ws: WorkspaceStore
  private readonly editor: EditorStore
  private readonly viewer: ViewerStore
  private readonly settings: SettingsStore
  private readonly tabs: TabFlows
  private readonly treeOps: TreeOperations
  private readonly sessionFlows: SessionFlows
  readonly saves: DocumentSaves

  constructor(private readonly deps: CoordinatorDeps) {
    ;({ backend: this.backend, workspace: this.ws, editor: this.editor, viewer: this.viewer, settings: this.settings } = deps)
    this.tabs = new TabFlows(this, deps)
    this.treeOps = new TreeOperations(this, deps)
    this.sessionFlows = new SessionFlows(this, deps)
    this.saves = new DocumentSaves(deps)
    // Closing a tab disposes its model; switching keeps it (and with it the undo history).
    watch(
      () => [this.ws.openTabs, this.ws.isUntitled] as const,
      ([tabs, untitled]) => {
        const keys = tabs.filter((tab) => documentKind(tab) === 'text')
        deps.modelRegistry.sync(untitled ? [...keys, untitledKey] : keys)
      },
      { flush: 'sync' },
    )
    // After the whole change, so that a renamed tab's versions have moved before the old paths go.
    watch(() => this.ws.openTabs, (tabs) => deps.disk.retain(tabs))
  }

  get unsavedPrompt(): UnsavedPrompt | null {
    return this.prompt.value
  }

  get deletePrompt(): DeletePrompt | null {
    return this.pendingDelete.value
  }

  requestDelete(path: string, isDir: boolean): void {
    this.pendingDelete.value = { path, isDir, name: basename(path) }
  }

  cancelDelete(): void {
    this.pendingDelete.value = null
  }

  describeError(error: unknown): string {
    return describeError(error, (key, params) => this.deps.texts.t(key, params))
  }

  dismissError(): void {
    this.ws.setError(null)
  }

  /** Runs one user-level operation; while one runs, others are dropped and answer the fallback. */
  async runExclusive<T>(task: () => Promise<T>, fallback: T): Promise<T> {
    if (this.transitioning) {
      return fallback
    }
    this.transitioning = true
    try {
      return await task()
    } finally {
      this.transitioning = false
    }
  }

  bumpOpenToken(): number {
    return ++this.openToken
  }

  stashActiveTab(): void {
    const active = this.ws.activePath
    if (active !== null && documentKind(active) === 'text') {
      this.editor.stashBuffer(active)
    }
  }

  // Workspace opening

  openFile(): Promise<void> {
    return this.replaceWorkspace(async () => {
      const path = await this.deps.dialogs.pickFile()
      if (path !== null) await this.loadSingleFile(path)
    })
  }

  openFolder(): Promise<void> {
    return this.replaceWorkspace(async () => {
      const path = await this.deps.dialogs.pickFolder()
      if (path !== null) await this.loadFolder(path)
    })
  }

  openRecentFile(path: string): Promise<void> {
    return this.replaceWorkspace(async () => {
      const failure = await this.loadSingleFile(path)
      if (failure !== null && isMissingPath(failure)) this.settings.removeRecentFile(path)
    })
  }

  openRecentFolder(path: string): Promise<void> {
    return this.replaceWorkspace(async () => {
      const failure = await this.loadFolder(path)
      if (failure !== null && isMissingPath(failure)) this.settings.removeRecentFolder(path)
    })
  }

  /** Runs `open` as one transition, once the unsaved-work question allows replacing the workspace. */
  private replaceWorkspace(open: () => Promise<void>): Promise<void> {
    return this.runExclusive(async () => {
      if (await this.canReplaceWorkspace()) await open()
    }, undefined)
  }

  /** Answers null, or the raw error message when the folder could not be opened. */
  async loadFolder(path: string): Promise<string | null> {
    const token = this.bumpOpenToken()
    this.ws.setOpening(true)
    try {
      const { root, tree } = await this.backend.setRootDir(path, this.settings.showHiddenFiles)
      if (token === this.openToken) {
        this.ws.openFolderWorkspace(root, tree)
        this.editor.reset()
        this.viewer.reset()
        this.deps.search?.reset()
        this.settings.addRecentFolder(root)
      }
      return null
    } catch (error) {
      return this.failLoad(token, error)
    } finally {
      this.ws.setOpening(false)
    }
  }

  async refreshTree(): Promise<void> {
    if (!this.ws.isFolderOpen) return
    try {
      this.ws.setTree(await this.backend.listTree(this.settings.showHiddenFiles, [...this.ws.expandedDirs]))
    } catch (error) {
      this.ws.setError(this.describeError(error))
    }
  }

  /** Re-lists the open folder after a change of ours; a failure only reaches the console and the old tree stays. */
  async relistTree(): Promise<void> {
    if (!this.ws.isFolderOpen) return
    try {
      this.ws.setTree(await this.backend.listTree(this.settings.showHiddenFiles, [...this.ws.expandedDirs]))
    } catch (error) {
      console.warn('ovek: re-listing the folder failed', error)
    }
  }

  /** Opens or closes a folder of the tree and selects it; an opened folder's children are listed then. */
  async toggleDir(path: string): Promise<void> {
    this.ws.toggleDir(path)
    this.ws.setSelectedDir(path)
    if (this.ws.expandedDirs.has(path)) await this.relistTree()
  }

  /** Opens these folders of the tree, listing those that were closed. */
  async expandDirs(paths: readonly string[]): Promise<void> {
    const closed = paths.filter((path) => !this.ws.expandedDirs.has(path))
    closed.forEach((path) => this.ws.expandDir(path))
    if (closed.length > 0) await this.relistTree()
  }

  async setShowHiddenFiles(flag: boolean): Promise<void> {
    this.settings.setShowHiddenFiles(flag)
    await this.refreshTree()
  }

  changeLanguage(lang: LanguageSetting): Promise<void> {
    return this.runExclusive(async () => {
      if (lang === this.settings.language || !(await this.canReplaceWorkspace())) return
      if (this.deps.isDesktop) {
        await this.backend.clearWorkspace().catch((error: unknown) => console.warn('ovek: clear_workspace failed', error))
      }
      await this.settings.setLanguage(lang)
      await this.deps.session.flush()
      await this.deps.backups?.endRun()
      this.deps.reload()
    }, undefined)
  }

  /** May the window close? Asks about unsaved work; refuses while another operation runs. */
  handleWindowCloseRequest(): Promise<boolean> {
    return this.runExclusive(async () => {
      if (!(await this.canReplaceWorkspace())) return false
      await this.deps.session.flush()
      await this.deps.backups?.endRun()
      return true
    }, false)
  }

  quitApplication(): Promise<void> {
    return this.runExclusive(async () => {
      if (!(await this.canReplaceWorkspace())) return
      await this.deps.session.flush()
      await this.deps.backups?.endRun()
      await this.deps.quit()
    }, undefined)
  }

  /** Paths the desktop asks us to open, all in one request. */
  openRequested(paths: readonly string[]): Promise<void> {
    return this.runExclusive(() => openRequested(this, this.ws, this.settings, paths), undefined)
  }

  // Session

  get sessionTracking(): boolean {
    return this.sessionFlows.sessionTracking
  }

  /** Brings back the last session, once at start-up; the snapshot is tracked from then on. */
  restoreSessionOnStartup(): Promise<void> {
    return this.sessionFlows.restoreOnStartup()
  }

  // Documents

  async openWorkspaceTab(path: string): Promise<void> {
    const token = this.bumpOpenToken()
    this.ws.setOpening(true)
    try {
      const kind = documentKind(path)
      if (kind === 'search') {
        this.activate(path)
        this.editor.resetActive()
        return
      }
      if (kind === 'text' && this.editor.hasBuffer(path)) {
        this.activate(path)
        this.editor.activateBuffer(path)
      } else if (kind === 'text') {
        const { content, version } = await this.backend.readFile(path)
        if (token !== this.openToken) return
        this.activate(path)
        this.editor.loadDocument(content)
        this.deps.disk.setVersion(path, version)
      } else {
        const url = await this.objectUrlFor(path)
        if (token !== this.openToken) {
          this.deps.objectUrls.revoke(url)
          return
        }
        this.stashActiveTab()
        this.ws.openTab(path)
        this.editor.resetActive()
        this.viewer.show(url)
      }
      if (this.ws.rootPath !== null) this.ws.setSelectedDir(parentDirWithin(path, this.ws.rootPath))
    } catch (error) {
      this.failLoad(token, error)
    } finally {
      this.ws.setOpening(false)
    }
  }

  /** Makes one file the whole workspace; answers null, or the raw error message. */
  async loadSingleFile(path: string, cursor: CursorPosition | null = null): Promise<string | null> {
    const token = this.bumpOpenToken()
    this.ws.setOpening(true)
    try {
      const kind = documentKind(path)
      if (kind === 'image' || kind === 'pdf') {
        const canonical = await this.backend.openFileBinary(path)
        const url = await this.objectUrlFor(canonical)
        if (token !== this.openToken) {
          this.deps.objectUrls.revoke(url)
          return null
        }
        this.ws.openSingleFile(canonical)
        this.editor.reset()
        this.viewer.show(url)
        this.deps.search?.reset()
        this.settings.addRecentFile(canonical)
      } else {
        const opened = await this.backend.openFile(path)
        if (token !== this.openToken) return null
        this.ws.openSingleFile(opened.path)
        this.editor.reset()
        this.viewer.reset()
        this.deps.search?.reset()
        this.editor.loadDocument(opened.content, cursor)
        this.deps.disk.setVersion(opened.path, opened.version)
        this.settings.addRecentFile(opened.path)
      }
      return null
    } catch (error) {
      return this.failLoad(token, error)
    } finally {
      this.ws.setOpening(false)
    }
  }

  newDocument(): Promise<void> {
    return this.runExclusive(async () => {
      if (!(await this.canLeaveUntitled())) return
      this.stashActiveTab()
      this.bumpOpenToken()
      this.ws.startUntitled()
      this.viewer.reset()
      this.editor.loadDocument('')
    }, undefined)
  }

  openFileAtPosition(path: string, position: CursorPosition): Promise<void> {
    return this.runExclusive(async () => {
      if (!(await this.canLeaveUntitled())) return
      if (this.ws.activePath !== path) {
        this.bumpOpenToken()
        await this.openWorkspaceTab(path)
      }
      if (this.ws.activePath === path && documentKind(path) === 'text') this.editor.requestCursor(position)
    }, undefined)
  }

  /** Follows a link to another file: a tab while a folder is open, else that file on its own. */
  openLinkedFile(path: string): Promise<void> {
    return this.runExclusive(async () => {
      if (path === this.ws.activePath) return
      if (this.ws.rootPath === null) {
        if (await this.canReplaceWorkspace()) await this.loadSingleFile(path)
        return
      }
      if (!(await this.canLeaveUntitled())) return
      this.bumpOpenToken()
      await this.openWorkspaceTab(path)
    }, undefined)
  }

  save(): Promise<boolean> {
    return this.runExclusive(() => this.saveInternal(), false)
  }

  saveAs(): Promise<boolean> {
    return this.runExclusive(() => this.saveAsInternal(), false)
  }

  saveAll(): Promise<boolean> {
    return this.runExclusive(async () => {
      let allSaved = true
      for (const tab of [...this.ws.openTabs]) {
        if (this.isTabDirty(tab) && !(await this.saveTab(tab))) allSaved = false
      }
      if (this.ws.isUntitled && this.editor.isDirty) allSaved = (await this.saveInternal()) && allSaved
      return allSaved
    }, false)
  }

  async saveTab(path: string): Promise<boolean> {
    if (path === this.ws.activePath) return this.saveInternal()
    const buffer = this.editor.buffers.get(path)
    if (buffer === undefined) return true
    try {
      if (!(await this.saves.write(path, buffer.content))) return false
      this.editor.markBufferSaved(path, buffer.content)
      return true
    } catch (error) {
      this.ws.setError(this.describeError(error))
      return false
    }
  }

  isTabDirty(path: string): boolean {
    if (documentKind(path) !== 'text') return false
    return path === this.ws.activePath ? this.editor.isDirty : this.editor.dirtyBufferPaths.has(path)
  }

  // Tabs and closing

  activateTab(path: string): Promise<void> {
    return this.tabs.activateTab(path)
  }

  activateAdjacentTab(direction: 1 | -1): Promise<void> {
    return this.tabs.activateAdjacentTab(direction)
  }

  openProjectSearchTab(): Promise<void> {
    return this.tabs.openProjectSearchTab()
  }

  moveTab(from: number, to: number): void {
    this.ws.moveTab(from, to)
  }

  closeTab(path: string): Promise<void> {
    return this.tabs.closeTab(path)
  }

  /** Close File: the active tab, or the untitled document while it is active. */
  closeActiveTab(): Promise<void> {
    return this.tabs.closeActiveTab()
  }

  closeOtherTabs(keep: string): Promise<void> {
    return this.tabs.closeOtherTabs(keep)
  }

  closeAllTabs(): Promise<void> {
    return this.tabs.closeAllTabs()
  }

  closeFolder(): Promise<void> {
    return this.tabs.closeFolder()
  }

  /** The dialog closes at once; the deletion itself is dropped while another operation runs. */
  async confirmDelete(): Promise<void> {
    const prompt = this.pendingDelete.value
    this.pendingDelete.value = null
    if (prompt !== null) await this.tabs.trash(prompt)
  }

  // File tree

  /** Opens a file clicked in the tree; nothing when it is already the active tab. */
  async selectTreeFile(path: string): Promise<void> {
    if (path === this.ws.activePath) return
    await this.runExclusive(async () => {
      if (await this.canLeaveUntitled()) await this.openWorkspaceTab(path)
    }, undefined)
  }

  createFile(name: string): Promise<boolean> {
    return this.runExclusive(() => this.treeOps.createFile(name), false)
  }

  createFolder(name: string): Promise<boolean> {
    return this.runExclusive(() => this.treeOps.createFolder(name), false)
  }

  /** True when renamed, or when the name leaves the path as it was. */
  renameEntry(path: string, isDir: boolean, name: string): Promise<boolean> {
    return this.runExclusive(() => this.treeOps.renameEntry(path, isDir, name), false)
  }

  copyEntry(path: string, isDir: boolean): void {
    this.ws.setClipboard({ path, isDir, mode: 'copy' })
  }

  cutEntry(path: string, isDir: boolean): void {
    this.ws.setClipboard({ path, isDir, mode: 'cut' })
  }

  pasteInto(dir: string): Promise<boolean> {
    return this.runExclusive(() => this.treeOps.pasteInto(dir), false)
  }

  copyAbsolutePath(path: string): Promise<void> {
    return this.treeOps.copyAbsolutePath(path)
  }

  // The unsaved-changes question

  promptUnsaved(fileName: string): Promise<UnsavedChoice> {
    this.prompt.value = { fileName }
    return new Promise((resolve) => (this.answerPrompt = resolve))
  }

  resolveUnsavedPrompt(choice: UnsavedChoice): void {
    const answer = this.answerPrompt
    this.answerPrompt = null
    this.prompt.value = null
    answer?.(choice)
  }

  async canLeaveUntitled(): Promise<boolean> {
    if (!this.ws.isUntitled || !this.editor.isDirty) return true
    const choice = await this.promptUnsaved('Untitled')
    return choice === 'save' ? this.saveInternal() : choice === 'discard'
  }

  async canCloseTabs(paths: readonly string[]): Promise<boolean> {
    for (const path of paths) {
      if (!this.isTabDirty(path)) continue
      const choice = await this.promptUnsaved(basename(path))
      if (choice === 'cancel' || (choice === 'save' && !(await this.saveTab(path)))) return false
    }
    return true
  }

  async canReplaceWorkspace(): Promise<boolean> {
    return (await this.canLeaveUntitled()) && this.canCloseTabs([...this.ws.openTabs])
  }

  private activate(path: string): void {
    this.stashActiveTab()
    this.ws.openTab(path)
    this.viewer.reset()
  }

  private failLoad(token: number, error: unknown): string {
    if (token === this.openToken) this.ws.setError(this.describeError(error))
    return errorMessage(error)
  }

  async objectUrlFor(path: string): Promise<string> {
    const bytes = await this.backend.readFileBinary(path)
    return this.deps.objectUrls.create(new Blob([bytes], { type: mimeType(path) }))
  }

  private async saveInternal(): Promise<boolean> {
    if (!this.ws.hasDocument || this.ws.activeKind !== 'text') return false
    const path = this.ws.activePath
    if (path === null) return this.saveAsInternal()
    const snapshot = this.editor.content
    this.editor.setSaving(true)
    try {
      if (!(await this.saves.write(path, snapshot))) return false
      this.editor.markSaved(snapshot)
      return true
    } catch (error) {
      this.ws.setError(this.describeError(error))
      return false
    } finally {
      this.editor.setSaving(false)
    }
  }

  private async saveAsInternal(): Promise<boolean> {
    if (!this.ws.hasDocument || this.ws.activeKind !== 'text') return false
    const old = this.ws.activePath
    const folder = this.ws.rootPath
    let target = await this.deps.dialogs.pickSaveTarget(old ?? (folder !== null ? `${folder}/Untitled.md` : 'Untitled.md'))
    if (target === null) return false
    if (!basename(target).includes('.')) target += '.md'
    if (!textExtensions.includes(fileExtension(target))) {
      this.ws.setError(this.deps.texts.t('errors.unsupportedSaveExt'))
      return false
    }
    const snapshot = this.editor.content
    this.editor.setSaving(true)
    try {
      const final = await this.backend.saveFileAs(target, snapshot)
      this.editor.markSaved(snapshot)
      if (final !== old && this.ws.openTabs.includes(final)) {
        this.ws.removeTab(final)
        this.editor.dropBuffer(final)
      }
      if (old !== null) {
        this.ws.renameTabPaths(old, final)
        this.editor.renameBufferPaths(old, final)
      } else {
        this.ws.openTab(final)
      }
      await this.saves.learnVersion(final)
      this.settings.addRecentFile(final)
      await this.relistTree()
      return true
    } catch (error) {
      this.ws.setError(this.describeError(error))
      return false
    } finally {
      this.editor.setSaving(false)
    }
  }
}
