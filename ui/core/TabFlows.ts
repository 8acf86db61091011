import type { CoordinatorDeps, DeletePrompt, WorkspaceCoordinator } from './WorkspaceCoordinator'
import { isSameOrInside, searchPath } from './paths'

type Host = Pick<
  WorkspaceCoordinator,
  | 'runExclusive'
  | 'bumpOpenToken'
  | 'openWorkspaceTab'
  | 'canLeaveUntitled'
  | 'canCloseTabs'
  | 'canReplaceWorkspace'
  | 'describeError'
  | 'relistTree'
>

type Deps = Pick<CoordinatorDeps, 'backend' | 'workspace' | 'editor' | 'viewer' | 'settings' | 'isDesktop' | 'search'>

/**
 * Switching tabs and every flow that closes documents: one tab, the others, all of them, the
 * untitled document, the folder, and entries moved to the Trash. Each runs under the
 * coordinator's transition guard and asks about unsaved work before anything goes.
 */
export class TabFlows {
  constructor(
    private readonly host: Host,
    private readonly deps: Deps,
  ) {}

  private get ws() {
    return this.deps.workspace
  }

  async activateTab(path: string): Promise<void> {
    if (path === this.ws.activePath || !this.ws.openTabs.includes(path)) return
    await this.host.runExclusive(async () => {
      if (await this.host.canLeaveUntitled()) await this.host.openWorkspaceTab(path)
    }, undefined)
  }

  async activateAdjacentTab(direction: 1 | -1): Promise<void> {
    const tabs = this.ws.openTabs
    const active = this.ws.activePath
    if (tabs.length < 2 || this.ws.isUntitled || active === null) return
    const index = tabs.indexOf(active)
    await this.activateTab(tabs[(index + direction + tabs.length) % tabs.length] as string)
  }

  async openProjectSearchTab(): Promise<void> {
    if (!this.ws.isFolderOpen || this.ws.activePath === searchPath) return
    await this.host.runExclusive(async () => {
      if (!(await this.host.canLeaveUntitled())) return
      this.host.bumpOpenToken()
      await this.host.openWorkspaceTab(searchPath)
    }, undefined)
  }

  closeTab(path: string): Promise<void> {
    return this.host.runExclusive(async () => {
      if (this.ws.openTabs.includes(path) && (await this.host.canCloseTabs([path]))) await this.finishClosing(path)
    }, undefined)
  }

  async closeActiveTab(): Promise<void> {
    if (this.ws.isUntitled) {
      await this.host.runExclusive(() => this.dropUntitled(), undefined)
    } else if (this.ws.activePath !== null) {
      await this.closeTab(this.ws.activePath)
    }
  }

  closeOtherTabs(keep: string): Promise<void> {
    return this.host.runExclusive(async () => {
      if (!this.ws.openTabs.includes(keep)) return
      const others = this.ws.openTabs.filter((tab) => tab !== keep)
      if (others.length === 0 && !this.ws.isUntitled) return
      if (!(await this.host.canLeaveUntitled()) || !(await this.host.canCloseTabs(others))) return
      const active = this.ws.activePath
      this.removeTabs(others)
      this.ws.endUntitled()
      if (active !== keep) {
        // An untitled document saved by the question is a tab of its own now: opening keep parks its text.
        if (active === null || others.includes(active)) this.dropActiveDocument()
        this.host.bumpOpenToken()
        await this.host.openWorkspaceTab(keep)
      }
    }, undefined)
  }

  closeAllTabs(): Promise<void> {
    return this.host.runExclusive(async () => {
      if (await this.host.canReplaceWorkspace()) await this.clearAllDocuments()
    }, undefined)
  }

  closeFolder(): Promise<void> {
    return this.host.runExclusive(async () => {
      if (!(await this.host.canReplaceWorkspace())) return
      if (this.deps.isDesktop) {
        await this.deps.backend.clearWorkspace().catch((error: unknown) => console.warn('ovek: clear_workspace failed', error))
      }
      this.host.bumpOpenToken()
      this.ws.clearWorkspace()
      this.deps.editor.reset()
      this.deps.viewer.reset()
      this.deps.search?.reset()
    }, undefined)
  }

  /** Moves a confirmed entry to the Trash with the tabs it holds; dropped while another operation runs. */
  trash({ path, isDir }: DeletePrompt): Promise<void> {
    return this.host.runExclusive(async () => {
      const affected = this.ws.openTabs.filter((tab) => isSameOrInside(tab, path))
      if (!(await this.host.canCloseTabs(affected))) return
      try {
        await this.deps.backend.deleteEntry(path)
      } catch (error) {
        this.ws.setError(this.host.describeError(error))
        return
      }
      const active = this.ws.activePath
      this.removeTabs(affected)
      if (active !== null && affected.includes(active)) {
        this.dropActiveDocument()
        this.host.bumpOpenToken()
        const last = this.ws.openTabs.at(-1)
        if (last !== undefined) await this.host.openWorkspaceTab(last)
      }
      const { selectedDir, clipboard } = this.ws
      if (selectedDir !== null && isSameOrInside(selectedDir, path)) this.ws.setSelectedDir(null)
      if (clipboard !== null && isSameOrInside(clipboard.path, path)) this.ws.setClipboard(null)
      if (!isDir) this.deps.settings.removeRecentFile(path)
      await this.host.relistTree()
    }, undefined)
  }

  private async finishClosing(path: string): Promise<void> {
    const tabs = this.ws.openTabs
    const index = tabs.indexOf(path)
    const wasActive = path === this.ws.activePath
    const successor = tabs[index + 1] ?? tabs[index - 1]
    this.removeTabs([path])
    if (!wasActive) return
    this.dropActiveDocument()
    this.host.bumpOpenToken()
    if (successor !== undefined) await this.host.openWorkspaceTab(successor)
    else await this.clearAllDocuments()
  }

  private async dropUntitled(): Promise<void> {
    if (!(await this.host.canLeaveUntitled())) return
    this.ws.endUntitled()
    this.dropActiveDocument()
    this.host.bumpOpenToken()
    const last = this.ws.openTabs.at(-1)
    if (last !== undefined) await this.host.openWorkspaceTab(last)
    else await this.clearAllDocuments()
  }

  private async clearAllDocuments(): Promise<void> {
    this.host.bumpOpenToken()
    if (this.ws.isFolderOpen) {
      this.ws.clearDocument()
    } else {
      if (this.deps.isDesktop) {
        await this.deps.backend.closeFile().catch((error: unknown) => console.warn('ovek: close_file failed', error))
      }
      this.ws.clearWorkspace()
    }
    this.deps.editor.reset()
    this.deps.viewer.reset()
  }

  private removeTabs(paths: readonly string[]): void {
    for (const path of paths) {
      this.ws.removeTab(path)
      this.deps.editor.dropBuffer(path)
    }
  }

  /** Nothing of a closed or dropped document stays on show, even if its successor fails to load. */
  private dropActiveDocument(): void {
    this.deps.editor.resetActive()
    this.deps.viewer.reset()
  }
}
