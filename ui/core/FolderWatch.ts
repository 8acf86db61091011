import { watch } from 'vue'
import type { BackendClient, Watch } from './BackendClient'
import type { DiskChanges } from './DiskChanges'
import type { DiskState } from './DiskState'
import type { PreviewFiles } from './PreviewFiles'
import { errorMessage, isMissingPath } from './errors'
import { type ChangeBatch, type CoalescerTiming, defaultTiming, EventCoalescer } from './eventCoalescer'
import { findDir, searchPath } from './paths'
import type { SettingsStore } from './SettingsStore'
import type { WorkspaceStore } from './WorkspaceStore'

interface Deps {
  backend: Pick<BackendClient, 'watchStart' | 'listTree'>
  workspace: WorkspaceStore
  settings: Pick<SettingsStore, 'showHiddenFiles'>
  disk: DiskState
  documents: Pick<DiskChanges, 'check'>
  previewFiles?: Pick<PreviewFiles, 'changed'>
  timing?: CoalescerTiming
}

interface Target {
  path: string
  recursive: boolean
}

const keyOf = (t: Target) => `${t.recursive ? 'tree' : 'file'}:${t.path}`

// Listing a folder that is no longer there; ENOTDIR when a file took its place.
function isFolderGone(error: unknown): boolean {
  return isMissingPath(error) || /\(os error (2|20)\)$/.test(errorMessage(error))
}

/**
 * Keeps the tree and the open documents in step with the disk: the open folder is watched
 * (a single file on its own), each burst of changes gives one re-list and one check of the
 * documents it touched.
 */
export class FolderWatch {
  private readonly watches = new Map<string, Promise<Watch | null>>()
  private readonly coalescer: EventCoalescer
  private relists = 0

  constructor(private readonly deps: Deps) {
    this.coalescer = new EventCoalescer((batch) => this.flush(batch), deps.timing ?? defaultTiming)
  }

  /** How many times changes on disk had the tree listed again. */
  get relistCount(): number {
    return this.relists
  }

  /** Follows the workspace until the returned stopper is called. */
  start(): () => void {
    const { workspace: ws, disk } = this.deps
    const stopRoot = watch(
      () => ws.rootPath,
      () => disk.setFolderGone(false),
    )
    const stopTargets = watch(
      () => this.targets().map(keyOf).join('\n'),
      () => this.sync(this.targets()),
      { immediate: true },
    )
    return () => {
      stopRoot()
      stopTargets()
      this.sync([])
      this.coalescer.dispose()
    }
  }

  private targets(): Target[] {
    const { rootPath, openTabs } = this.deps.workspace
    if (rootPath !== null) return [{ path: rootPath, recursive: true }]
    return openTabs.filter((tab) => tab !== searchPath).map((path) => ({ path, recursive: false }))
  }

  private sync(targets: readonly Target[]): void {
    const wanted = new Map(targets.map((t) => [keyOf(t), t]))
    for (const [key, started] of this.watches) {
      if (wanted.has(key)) continue
      this.watches.delete(key)
      void started.then((w) => w?.stop()).catch((error: unknown) => console.warn('ovek: stopping a watch failed', error))
    }
    for (const [key, { path, recursive }] of wanted) {
      if (this.watches.has(key)) continue
      const started = this.deps.backend
        .watchStart(path, recursive, (event) => {
          if (this.watches.get(key) === started) this.coalescer.push(event)
        })
        .catch((error: unknown) => {
          console.warn(`ovek: watching ${path} failed`, error)
          return null
        })
      this.watches.set(key, started)
    }
  }

  private async flush(batch: ChangeBatch): Promise<void> {
    this.deps.previewFiles?.changed(batch.overflow ? 'all' : batch.paths)
    if (this.deps.workspace.isFolderOpen) await this.relist()
    await this.deps.documents.check(batch.overflow ? 'all' : batch.paths)
  }

  private async relist(): Promise<void> {
    const { backend, workspace: ws, settings, disk } = this.deps
    const root = ws.rootPath
    this.relists += 1
    try {
      const tree = await backend.listTree(settings.showHiddenFiles, [...ws.expandedDirs])
      if (ws.rootPath !== root) return
      ws.setTree(tree)
      const selected = ws.selectedDir
      if (selected !== null && findDir(ws.tree, selected) === null) ws.setSelectedDir(null)
    } catch (error) {
      if (ws.rootPath !== root) return
      if (isFolderGone(error)) disk.setFolderGone(true)
      else console.warn('ovek: re-listing the folder failed', error)
    }
  }
}
