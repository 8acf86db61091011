import { shallowRef } from 'vue'
import type { BackupService } from './BackupService'
import type { DocumentBackup } from './BackendClient'
import { sameVersion } from './DiskState'
import { basename, isSameOrInside } from './paths'
import type { CoordinatorDeps, WorkspaceCoordinator } from './WorkspaceCoordinator'

type Host = Pick<
  WorkspaceCoordinator,
  'runExclusive' | 'loadFolder' | 'loadSingleFile' | 'openWorkspaceTab' | 'stashActiveTab' | 'bumpOpenToken'
>

type Deps = Pick<CoordinatorDeps, 'backend' | 'workspace' | 'editor' | 'viewer' | 'disk'> & {
  backups: Pick<BackupService, 'beginRun' | 'adopt' | 'keepForNextRun' | 'start'>
}

/** What the notice after a restore tells, by file name. */
export interface RecoveryReport {
  restored: string[]
  changedOnDisk: string[]
  /** A file that could not be reopened whose text became the untitled document. */
  movedToUntitled: string | null
  /** Files that could not be reopened; their backups wait for the next start. */
  kept: string[]
}

const startCursor = { line: 1, column: 1 }

/**
 * Brings back the unsaved documents of a run that did not end normally: each in its tab, dirty,
 * with its backed-up text, whether or not the last session is restored as well.
 */
export class CrashRecovery {
  private readonly report = shallowRef<RecoveryReport | null>(null)
  private readonly changed = shallowRef<ReadonlySet<string>>(new Set())

  constructor(
    private readonly host: Host,
    private readonly deps: Deps,
  ) {}

  get notice(): RecoveryReport | null {
    return this.report.value
  }

  /** Restored documents whose file changed on disk after their backup was taken. */
  get changedOnDiskPaths(): ReadonlySet<string> {
    return this.changed.value
  }

  dismissNotice(): void {
    this.report.value = null
  }

  /** Once at start-up: the run is marked as begun, the session restored, then any backups on top. */
  async start(restoreSession: () => Promise<void>): Promise<void> {
    const backups = await this.deps.backups.beginRun()
    await restoreSession()
    if (backups.length > 0) {
      await this.host.runExclusive(async () => {
        await this.restore(backups)
        // A folder or file that failed to open is told by the notice instead.
        this.deps.workspace.setError(null)
      }, undefined)
    }
    this.deps.backups.start()
  }

  private async restore(backups: readonly DocumentBackup[]): Promise<void> {
    const files = backups.filter((b): b is DocumentBackup & { path: string } => b.path !== null).sort((a, b) => a.savedAt - b.savedAt)
    const newest = files.at(-1)
    const untitledBackup = backups.find((b) => b.path === null)
    if (newest !== undefined) await this.openWorkspaceOf(newest)
    else if (untitledBackup?.root != null && this.deps.workspace.rootPath === null) await this.host.loadFolder(untitledBackup.root)
    const placed: string[] = []
    const unplaced: (DocumentBackup & { path: string })[] = []
    const changed: string[] = []
    for (const backup of files) {
      const state = await this.place(backup)
      if (state === null) {
        unplaced.push(backup)
        continue
      }
      placed.push(backup.path)
      if (state === 'changed') changed.push(backup.path)
    }
    let untitled = untitledBackup?.content ?? null
    const moved = untitled === null ? unplaced.shift() : undefined
    if (moved !== undefined) untitled = moved.content
    const kept = new Set<DocumentBackup>(unplaced)
    this.deps.backups.adopt(backups.filter((b) => !kept.has(b)))
    this.deps.backups.keepForNextRun(unplaced.map((b) => b.path))

    if (untitled !== null) this.showUntitled(untitled)
    else await this.activate(placed.at(-1))

    this.changed.value = new Set(changed)
    this.report.value = {
      restored: [...placed.map((path) => basename(path)), ...(untitled !== null ? ['Untitled'] : [])],
      changedOnDisk: changed.map((path) => basename(path)),
      movedToUntitled: moved === undefined ? null : basename(moved.path),
      kept: unplaced.map((b) => basename(b.path)),
    }
  }

  /** The folder (or single file) the newest backup was made in, unless it is open already. */
  private async openWorkspaceOf(backup: DocumentBackup & { path: string }): Promise<void> {
    const ws = this.deps.workspace
    if (backup.root !== null) {
      if (ws.rootPath !== backup.root) await this.host.loadFolder(backup.root)
    } else if (ws.rootPath !== null || !ws.openTabs.includes(backup.path)) {
      await this.host.loadSingleFile(backup.path)
    }
  }

  /** Puts the backed-up text into the file's tab; null when the file cannot be reopened where it was. */
  private async place(backup: DocumentBackup & { path: string }): Promise<'same' | 'changed' | null> {
    const { workspace: ws, editor, backend, disk } = this.deps
    const { path, content } = backup
    const inPlace =
      backup.root === null ? ws.rootPath === null && ws.openTabs.includes(path) : ws.rootPath === backup.root && isSameOrInside(path, backup.root)
    if (!inPlace) return null
    if (path === ws.activePath) {
      editor.setContent(content)
    } else if (editor.hasBuffer(path)) {
      editor.updateBufferContent(path, content)
    } else {
      try {
        const file = await backend.readFile(path)
        editor.setRestoredBuffer(path, file.content, startCursor)
        disk.setVersion(path, file.version)
      } catch {
        return null
      }
      editor.updateBufferContent(path, content)
      if (!ws.openTabs.includes(path)) ws.restoreTabs([...ws.openTabs, path], ws.activePath)
    }
    if (backup.version === null) return 'same'
    // The text is based on the backed-up version; a file that moved on since gets the disk notice.
    disk.setVersion(path, backup.version)
    const now = await backend.fileVersion(path).catch(() => null)
    if (sameVersion(now, backup.version)) return 'same'
    if (now === null) disk.markDeleted(path)
    else disk.markConflict(path, now)
    return 'changed'
  }

  private showUntitled(text: string): void {
    const { workspace: ws, editor, viewer } = this.deps
    this.host.stashActiveTab()
    this.host.bumpOpenToken()
    ws.startUntitled()
    viewer.reset()
    editor.loadDocument('')
    editor.setContent(text)
  }

  private async activate(path: string | undefined): Promise<void> {
    if (path === undefined || path === this.deps.workspace.activePath) return
    this.host.bumpOpenToken()
    await this.host.openWorkspaceTab(path)
  }
}
