import { computed, shallowReactive } from 'vue'
import { mergeTree } from './treeMerge'
import type { FileNode } from './BackendClient'
import { basename, documentKind, type DocumentKind, fileExtension, imageExtensions, markdownExtensions, parentDirName, remapPath, searchPath } from './paths'

export interface ClipboardEntry {
  path: string
  isDir: boolean
  mode: 'copy' | 'cut'
}

export interface TabItem {
  path: string
  name: string
  dirName: string | null
  kind: DocumentKind
}

interface WorkspaceState {
  rootPath: string | null
  tree: readonly FileNode[]
  openTabs: readonly string[]
  activePath: string | null
  isUntitled: boolean
  selectedDir: string | null
  clipboard: ClipboardEntry | null
  expandedDirs: ReadonlySet<string>
  isOpening: boolean
  error: string | null
}

function initialState(): WorkspaceState {
  return {
    rootPath: null,
    tree: [],
    openTabs: [],
    activePath: null,
    isUntitled: false,
    selectedDir: null,
    clipboard: null,
    expandedDirs: new Set(),
    isOpening: false,
    error: null,
  }
}

const typeLabels: Record<string, string> = { json: 'JSON', toml: 'TOML', yaml: 'YAML', yml: 'YAML', txt: 'Plain Text', pdf: 'PDF' }
const editorLanguages: Record<string, string> = { json: 'json', yaml: 'yaml', yml: 'yaml', toml: 'ini' }

/** What is open. Collections are replaced as a whole, so views see changes by identity. */
export class WorkspaceStore {
  private readonly s = shallowReactive(initialState())

  get rootPath() { return this.s.rootPath }
  get tree() { return this.s.tree }
  get openTabs() { return this.s.openTabs }
  get activePath() { return this.s.activePath }
  get isUntitled() { return this.s.isUntitled }
  get selectedDir() { return this.s.selectedDir }
  get clipboard() { return this.s.clipboard }
  get expandedDirs() { return this.s.expandedDirs }
  get isOpening() { return this.s.isOpening }
  get error() { return this.s.error }

  private readonly derived = {
    createTargetDir: computed(() => this.s.selectedDir ?? this.s.rootPath),
    hasDocument: computed(() => this.s.activePath !== null || this.s.isUntitled),
    hasWorkspace: computed(() => this.s.rootPath !== null || this.s.activePath !== null || this.s.isUntitled),
    activeKind: computed(() => documentKind(this.s.activePath)),
    activeExtension: computed(() => (this.s.activePath === null ? '' : fileExtension(this.s.activePath))),
    folderName: computed(() => (this.s.rootPath === null ? null : basename(this.s.rootPath))),
    breadcrumbs: computed(() => this.computeBreadcrumbs()),
    tabItems: computed(() => this.computeTabItems()),
  }

  get createTargetDir(): string | null { return this.derived.createTargetDir.value }
  get isFolderOpen(): boolean { return this.s.rootPath !== null }
  get hasDocument(): boolean { return this.derived.hasDocument.value }
  get hasWorkspace(): boolean { return this.derived.hasWorkspace.value }
  get activeKind(): DocumentKind { return this.derived.activeKind.value }
  get folderName(): string | null { return this.derived.folderName.value }
  get breadcrumbs(): string[] { return this.derived.breadcrumbs.value }
  get tabItems(): TabItem[] { return this.derived.tabItems.value }

  get activeLanguage(): string {
    return editorLanguages[this.derived.activeExtension.value] ?? 'markdown'
  }

  get supportsPreview(): boolean {
    return this.activeKind === 'text' && (this.s.activePath === null || markdownExtensions.includes(this.derived.activeExtension.value))
  }

  get activeTypeLabel(): string {
    if (this.s.activePath === searchPath) {
      return 'Search'
    }
    const ext = this.derived.activeExtension.value
    return typeLabels[ext] ?? (imageExtensions.includes(ext) ? 'Image' : 'Markdown')
  }

  get activeFileName(): string | null {
    if (this.s.isUntitled) {
      return 'Untitled'
    }
    return this.s.activePath === null ? null : basename(this.s.activePath)
  }

  openFolderWorkspace(root: string, tree: readonly FileNode[]): void {
    Object.assign(this.s, initialState(), { rootPath: root, tree, isOpening: this.s.isOpening })
  }

  /** A re-listing: unchanged entries keep their objects, so only what changed is drawn again. */
  setTree(tree: readonly FileNode[]): void {
    this.s.tree = mergeTree(this.s.tree, tree)
  }

  openSingleFile(path: string): void {
    Object.assign(this.s, initialState(), { openTabs: [path], activePath: path, isOpening: this.s.isOpening })
  }

  openTab(path: string): void {
    if (!this.s.openTabs.includes(path)) {
      this.s.openTabs = [...this.s.openTabs, path]
    }
    Object.assign(this.s, { activePath: path, isUntitled: false, error: null })
  }

  removeTab(path: string): void {
    this.s.openTabs = this.s.openTabs.filter((tab) => tab !== path)
    if (this.s.activePath === path) {
      this.s.activePath = null
    }
  }

  moveTab(from: number, to: number): void {
    const tabs = [...this.s.openTabs]
    if (from === to || from < 0 || to < 0 || from >= tabs.length || to >= tabs.length) {
      return
    }
    const [moved] = tabs.splice(from, 1)
    tabs.splice(to, 0, moved as string)
    this.s.openTabs = tabs
  }

  renameTabPaths(from: string, to: string): void {
    this.s.openTabs = this.s.openTabs.map((tab) => remapPath(tab, from, to))
    if (this.s.activePath !== null) {
      this.s.activePath = remapPath(this.s.activePath, from, to)
    }
  }

  restoreTabs(paths: readonly string[], active: string | null): void {
    Object.assign(this.s, { openTabs: [...paths], activePath: active, isUntitled: false })
  }

  startUntitled(): void {
    Object.assign(this.s, { activePath: null, isUntitled: true, error: null })
  }

  endUntitled(): void {
    this.s.isUntitled = false
  }

  clearDocument(): void {
    Object.assign(this.s, { openTabs: [], activePath: null, isUntitled: false })
  }

  clearWorkspace(): void {
    Object.assign(this.s, initialState())
  }

  collapseAllDirs(): void {
    Object.assign(this.s, { expandedDirs: new Set(), selectedDir: null })
  }

  setSelectedDir(dir: string | null): void {
    this.s.selectedDir = dir === this.s.rootPath ? null : dir
  }

  setClipboard(entry: ClipboardEntry | null): void {
    this.s.clipboard = entry
  }

  expandDir(dir: string): void {
    if (!this.s.expandedDirs.has(dir)) {
      this.s.expandedDirs = new Set([...this.s.expandedDirs, dir])
    }
  }

  toggleDir(dir: string): void {
    const dirs = new Set(this.s.expandedDirs)
    if (!dirs.delete(dir)) {
      dirs.add(dir)
    }
    this.s.expandedDirs = dirs
  }

  setOpening(flag: boolean): void {
    this.s.isOpening = flag
  }

  setError(text: string | null): void {
    this.s.error = text
  }

  private computeBreadcrumbs(): string[] {
    const { activePath, rootPath, isUntitled } = this.s
    const folderName = this.derived.folderName.value
    if (isUntitled) {
      return ['Untitled']
    }
    if (activePath === searchPath) {
      return []
    }
    if (activePath === null) {
      return folderName === null ? [] : [folderName]
    }
    const root = rootPath?.replace(/\/+$/, '')
    if (root !== undefined && folderName !== null && activePath.startsWith(`${root}/`)) {
      return [folderName, ...activePath.slice(root.length + 1).split('/').filter((s) => s !== '')]
    }
    return [basename(activePath)]
  }

  private computeTabItems(): TabItem[] {
    const names = this.s.openTabs.map((path) => basename(path))
    return this.s.openTabs.map((path, i) => {
      const name = names[i] as string
      const shared = names.filter((n) => n === name).length > 1
      return { path, name, dirName: shared ? parentDirName(path) : null, kind: documentKind(path) }
    })
  }
}
