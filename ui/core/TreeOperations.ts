import { entryNameCandidate, lowerCaseNames, sanitizeEntryName, uniqueCopyName } from './entryNames'
import { basename, findDir, isSameOrInside, parentDirWithin, remapPath } from './paths'
import type { CoordinatorDeps, WorkspaceCoordinator } from './WorkspaceCoordinator'

type Host = Pick<WorkspaceCoordinator, 'canLeaveUntitled' | 'stashActiveTab' | 'bumpOpenToken' | 'openWorkspaceTab' | 'describeError' | 'relistTree'>

type Deps = Pick<CoordinatorDeps, 'backend' | 'workspace' | 'editor' | 'viewer' | 'settings' | 'clipboard' | 'texts' | 'disk'>

/** Creating, renaming, copying and moving entries of the open folder; the coordinator runs them under its guard. */
export class TreeOperations {
  constructor(
    private readonly host: Host,
    private readonly deps: Deps,
  ) {}

  private get ws() {
    return this.deps.workspace
  }

  async createFile(name: string): Promise<boolean> {
    const target = this.ws.createTargetDir
    if (target === null) return false
    const sanitized = this.checkedName(name)
    if (sanitized === null || !(await this.host.canLeaveUntitled())) return false
    let created: string
    try {
      created = await this.deps.backend.createFile(`${target}/${entryNameCandidate(sanitized, 'newFile')}`)
    } catch (error) {
      return this.fail(error)
    }
    await this.relistAndExpand(target)
    await this.showNewFile(created)
    this.deps.settings.addRecentFile(created)
    return true
  }

  async createFolder(name: string): Promise<boolean> {
    const target = this.ws.createTargetDir
    if (target === null) return false
    const sanitized = this.checkedName(name)
    if (sanitized === null) return false
    try {
      await this.deps.backend.createDir(`${target}/${sanitized}`)
    } catch (error) {
      return this.fail(error)
    }
    await this.relistAndExpand(target)
    return true
  }

  async renameEntry(path: string, isDir: boolean, name: string): Promise<boolean> {
    const root = this.ws.rootPath
    if (root === null) return false
    const sanitized = this.checkedName(name)
    if (sanitized === null) return false
    const target = `${parentDirWithin(path, root)}/${entryNameCandidate(sanitized, isDir ? 'folder' : 'renamedFile')}`
    if (target === path) return true
    let moved: string
    try {
      moved = await this.deps.backend.moveEntry(path, target)
    } catch (error) {
      return this.fail(error)
    }
    this.remapAfterMove(path, moved)
    const clip = this.ws.clipboard
    if (clip !== null && isSameOrInside(clip.path, path)) this.ws.setClipboard(null)
    await this.host.relistTree()
    return true
  }

  async pasteInto(dir: string): Promise<boolean> {
    const root = this.ws.rootPath
    const clip = this.ws.clipboard
    if (root === null || clip === null) return false
    if (clip.isDir && isSameOrInside(dir, clip.path)) {
      this.ws.setError(this.deps.texts.t('errors.invalidTarget'))
      return false
    }
    if (clip.mode === 'cut' && parentDirWithin(clip.path, root) === dir) {
      this.ws.setClipboard(null)
      return true
    }
    // The copy's free name is chosen among the folder's children: list them if it is closed.
    if (dir !== root && !this.ws.expandedDirs.has(dir)) await this.relistAndExpand(dir)
    const children = dir === root ? this.ws.tree : (findDir(this.ws.tree, dir)?.children ?? [])
    const destination = `${dir}/${uniqueCopyName(basename(clip.path), lowerCaseNames(children))}`
    try {
      if (clip.mode === 'cut') {
        this.remapAfterMove(clip.path, await this.deps.backend.moveEntry(clip.path, destination))
        this.ws.setClipboard(null)
      } else {
        await this.deps.backend.copyEntry(clip.path, destination)
      }
    } catch (error) {
      return this.fail(error)
    }
    await this.relistAndExpand(dir)
    return true
  }

  async copyAbsolutePath(path: string): Promise<void> {
    try {
      await this.deps.clipboard.writeText(path)
    } catch (error) {
      this.fail(error)
    }
  }

  /** The sanitized name, or null after showing why the name cannot be used. */
  private checkedName(name: string): string | null {
    const sanitized = sanitizeEntryName(name)
    if (sanitized === null) this.ws.setError(this.deps.texts.t('errors.invalidName'))
    return sanitized
  }

  private fail(error: unknown): false {
    this.ws.setError(this.host.describeError(error))
    return false
  }

  private async relistAndExpand(dir: string): Promise<void> {
    if (dir !== this.ws.rootPath) this.ws.expandDir(dir)
    await this.host.relistTree()
  }

  /** The new file becomes the active tab, empty, without being read back. */
  private async showNewFile(path: string): Promise<void> {
    // A tab left open for a file of that name that vanished from the disk keeps its text.
    if (this.ws.openTabs.includes(path)) {
      if (this.ws.activePath !== path) await this.host.openWorkspaceTab(path)
      return
    }
    this.host.stashActiveTab()
    this.host.bumpOpenToken()
    this.ws.openTab(path)
    this.deps.viewer.reset()
    this.deps.editor.loadDocument('')
  }

  /** Tabs, parked buffers and the selected folder follow an entry to its new place. */
  private remapAfterMove(from: string, to: string): void {
    this.deps.disk.remap(from, to)
    this.ws.renameTabPaths(from, to)
    this.deps.editor.renameBufferPaths(from, to)
    const selected = this.ws.selectedDir
    if (selected !== null) this.ws.setSelectedDir(remapPath(selected, from, to))
  }
}
