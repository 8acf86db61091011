import { watch } from 'vue'
import type { EditorStore } from '../editor/EditorStore'
import type { BackendClient, DocumentBackup, FileVersion } from './BackendClient'
import type { WorkspaceStore } from './WorkspaceStore'

/** A document's backup key: its path, or null for the untitled document. */
export type BackupKey = string | null

export const backupDelayMs = 700

/** Every document whose text differs from what is on disk, with that text. */
export function unsavedDocuments(
  ws: Pick<WorkspaceStore, 'isUntitled' | 'activePath' | 'activeKind'>,
  editor: Pick<EditorStore, 'content' | 'isDirty' | 'buffers' | 'dirtyBufferPaths'>,
): Map<BackupKey, string> {
  const docs = new Map<BackupKey, string>()
  for (const path of editor.dirtyBufferPaths) docs.set(path, (editor.buffers.get(path) as { content: string }).content)
  if (editor.isDirty && (ws.isUntitled || (ws.activePath !== null && ws.activeKind === 'text'))) {
    docs.set(ws.isUntitled ? null : ws.activePath, editor.content)
  }
  return docs
}

interface Deps {
  backend: Pick<BackendClient, 'runBegin' | 'runEnd' | 'backupList' | 'backupClear' | 'backupWrite' | 'backupRemove'>
  workspace: Pick<WorkspaceStore, 'isUntitled' | 'activePath' | 'activeKind' | 'rootPath' | 'setError'>
  editor: Pick<EditorStore, 'content' | 'isDirty' | 'buffers' | 'dirtyBufferPaths'>
  /** The version of the file a document's text was based on. */
  baseVersion: (path: string) => FileVersion | null
  describeError: (error: unknown) => string
}

/**
 * Keeps a backup of every unsaved document in the core, so that a crash loses nothing: written
 * once typing pauses, removed when the document is saved, reverted or closed, and all of them
 * dropped when the run ends normally.
 */
export class BackupService {
  private readonly timers = new Map<BackupKey, ReturnType<typeof setTimeout>>()
  /** The text last sent for each key whose backup exists or is on its way. */
  private readonly written = new Map<BackupKey, string | null>()
  /** The text each unsaved document had at the last look, so that only a change restarts its wait. */
  private readonly seen = new Map<BackupKey, string>()
  /** Backups of a crash that could not be reopened; they outlive this run. */
  private readonly kept = new Set<BackupKey>()
  private stopWatching: (() => void) | null = null
  private queue: Promise<void> = Promise.resolve()
  private failing = false
  private active = false

  constructor(private readonly deps: Deps) {}

  /** Marks the run as started and answers the backups of a run that did not end normally. */
  async beginRun(): Promise<DocumentBackup[]> {
    const { backend } = this.deps
    try {
      const { abnormalEnd } = await backend.runBegin()
      this.active = true
      if (abnormalEnd) return await backend.backupList()
      await backend.backupClear()
    } catch (error) {
      console.warn('ovek: unsaved work cannot be backed up in this run', error)
    }
    return []
  }

  /** Restored backups: their keys are owned from now on. */
  adopt(backups: readonly Pick<DocumentBackup, 'path'>[]): void {
    for (const { path } of backups) {
      if (!this.written.has(path)) this.written.set(path, null)
    }
  }

  keepForNextRun(paths: readonly string[]): void {
    paths.forEach((path) => this.kept.add(path))
  }

  /** Starts following the documents; unsaved ones not backed up yet are written at once. */
  start(): void {
    if (!this.active || this.stopWatching !== null) return
    let first = true
    this.stopWatching = watch(
      () => unsavedDocuments(this.deps.workspace, this.deps.editor),
      (docs) => {
        this.sync(docs, first)
        first = false
      },
      { immediate: true },
    )
  }

  /** After the unsaved-changes question of a normal end: every backup goes, and the run is marked as ended. */
  async endRun(): Promise<void> {
    this.stop()
    if (!this.active) return
    this.active = false
    const kept = this.kept
    await this.enqueue(async () => {
      if (kept.size === 0) {
        await this.deps.backend.backupClear()
        await this.deps.backend.runEnd()
        return
      }
      // Without the end mark the next start offers the kept backups again.
      for (const key of this.written.keys()) if (!kept.has(key)) await this.deps.backend.backupRemove(key)
    })
  }

  /** Resolves once every backup call issued so far has finished. */
  settled(): Promise<void> {
    return this.queue
  }

  private stop(): void {
    this.stopWatching?.()
    this.stopWatching = null
    this.timers.forEach((timer) => clearTimeout(timer))
    this.timers.clear()
  }

  private sync(docs: Map<BackupKey, string>, now: boolean): void {
    for (const [key, content] of docs) {
      if (this.seen.get(key) === content) continue
      this.seen.set(key, content)
      if (this.written.get(key) === content) {
        this.cancel(key)
      } else if (now) {
        this.write(key, content)
      } else {
        this.cancel(key)
        this.timers.set(
          key,
          setTimeout(() => {
            this.timers.delete(key)
            const latest = unsavedDocuments(this.deps.workspace, this.deps.editor).get(key)
            if (latest !== undefined) this.write(key, latest)
          }, backupDelayMs),
        )
      }
    }
    for (const key of new Set([...this.written.keys(), ...this.timers.keys(), ...this.seen.keys()])) {
      if (!docs.has(key) && !this.kept.has(key)) this.remove(key)
    }
  }

  private cancel(key: BackupKey): void {
    clearTimeout(this.timers.get(key))
    this.timers.delete(key)
  }

  private write(key: BackupKey, content: string): void {
    this.written.set(key, content)
    this.kept.delete(key)
    const root = this.deps.workspace.rootPath
    const version = key === null ? null : this.deps.baseVersion(key)
    void this.enqueue(() => this.deps.backend.backupWrite(key, content, version, root))
  }

  private remove(key: BackupKey): void {
    this.cancel(key)
    this.seen.delete(key)
    if (this.written.delete(key)) void this.enqueue(() => this.deps.backend.backupRemove(key))
  }

  /** Calls run one after another, so that a removal never overtakes the write before it. */
  private enqueue(task: () => Promise<void>): Promise<void> {
    this.queue = this.queue.then(task).then(
      () => {
        this.failing = false
      },
      (error: unknown) => {
        console.warn('ovek: backup failed', error)
        // One notice per run of failures, not one per keystroke.
        if (!this.failing) this.deps.workspace.setError(this.deps.describeError(error))
        this.failing = true
      },
    )
    return this.queue
  }
}
