import { watch } from 'vue'
import { documentKind, parentDirWithin, searchPath } from './paths'
import type { SessionTab, SessionSnapshot } from './sessionSnapshot'
import type { SessionStore } from './SessionStore'
import type { CoordinatorDeps, WorkspaceCoordinator } from './WorkspaceCoordinator'

type Host = Pick<WorkspaceCoordinator, 'runExclusive' | 'loadFolder' | 'loadSingleFile' | 'objectUrlFor'>

type Deps = Pick<CoordinatorDeps, 'backend' | 'workspace' | 'editor' | 'viewer' | 'settings' | 'isDesktop' | 'objectUrls' | 'disk'> & {
  session: Pick<SessionStore, 'load' | 'persistDebounced' | 'flush'>
}

/** The snapshot of what is open now: tabs without the search tab, each with its cursor. */
export function currentSnapshot(deps: Pick<Deps, 'workspace' | 'editor'>): SessionSnapshot | null {
  const { workspace: ws, editor } = deps
  const paths = ws.openTabs.filter((tab) => tab !== searchPath)
  if (ws.rootPath === null && paths.length === 0) {
    return null
  }
  const tabs = paths.map((path): SessionTab => {
    if (path === ws.activePath) {
      return { path, cursor: { line: editor.cursorLine, column: editor.cursorColumn } }
    }
    const parked = editor.buffers.get(path)
    return { path, cursor: parked ? { ...parked.cursor } : { line: 1, column: 1 } }
  })
  const active = ws.activePath === null ? -1 : paths.indexOf(ws.activePath)
  return { rootPath: ws.rootPath, tabs, activeIndex: Math.max(active, 0) }
}

/** Restoring the last session at start-up, and keeping its snapshot up to date afterwards. */
export class SessionFlows {
  private tracking = false

  constructor(
    private readonly host: Host,
    private readonly deps: Deps,
  ) {}

  get sessionTracking(): boolean {
    return this.tracking
  }

  async restoreOnStartup(): Promise<void> {
    try {
      if (!this.deps.isDesktop || !this.deps.settings.restoreSession) return
      const snapshot = await this.deps.session.load()
      if (snapshot === null) return
      await this.host.runExclusive(async () => {
        await this.restore(snapshot)
        // A session that cannot come back fails silently: the user sees the welcome page or the folder.
        this.deps.workspace.setError(null)
      }, undefined)
    } finally {
      this.startTracking()
    }
  }

  /** Reads every stored text tab now; the ones that cannot be read are dropped. */
  async restoreFolderTabs(tabs: readonly SessionTab[], activeIndex: number): Promise<void> {
    const { workspace: ws, editor, backend } = this.deps
    const read = await Promise.all(
      tabs.map(async (tab) => {
        if (documentKind(tab.path) !== 'text') return true
        try {
          const { content, version } = await backend.readFile(tab.path)
          editor.setRestoredBuffer(tab.path, content, tab.cursor)
          this.deps.disk.setVersion(tab.path, version)
          return true
        } catch {
          return false
        }
      }),
    )
    const kept = tabs.filter((_, i) => read[i]).map((tab) => tab.path)
    const wanted = tabs[Math.min(Math.max(activeIndex, 0), tabs.length - 1)]?.path
    const active = kept.find((path) => path === wanted) ?? kept.at(-1)
    if (active === undefined) return
    ws.restoreTabs(kept, active)
    if (documentKind(active) === 'text') {
      editor.activateBuffer(active)
    } else {
      try {
        this.deps.viewer.show(await this.host.objectUrlFor(active))
      } catch {
        ws.removeTab(active)
      }
    }
    if (ws.rootPath !== null) ws.setSelectedDir(parentDirWithin(active, ws.rootPath))
  }

  private async restore(snapshot: SessionSnapshot): Promise<void> {
    const { rootPath, tabs, activeIndex } = snapshot
    if (rootPath !== null) {
      if ((await this.host.loadFolder(rootPath)) === null && tabs.length > 0) await this.restoreFolderTabs(tabs, activeIndex)
      return
    }
    const tab = tabs[Math.min(activeIndex, tabs.length - 1)]
    if (tab !== undefined) await this.host.loadSingleFile(tab.path, tab.cursor)
  }

  private startTracking(): void {
    if (this.tracking) return
    this.tracking = true
    const { workspace: ws, editor } = this.deps
    watch(
      () => [ws.rootPath, ws.openTabs, ws.activePath, editor.buffers, editor.cursorLine, editor.cursorColumn],
      () => this.deps.session.persistDebounced(currentSnapshot(this.deps)),
    )
  }
}
