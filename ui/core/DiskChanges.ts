import type { EditorStore } from '../editor/EditorStore'
import type { ViewerStore } from '../editor/ViewerStore'
import type { BackendClient, FileVersion, TextFile } from './BackendClient'
import { type DiskState, sameVersion } from './DiskState'
import { isMissingPath } from './errors'
import { documentKind, isSameOrInside } from './paths'
import type { ObjectUrls, WorkspaceCoordinator } from './WorkspaceCoordinator'
import type { WorkspaceStore } from './WorkspaceStore'

interface Deps {
  backend: Pick<BackendClient, 'fileVersion' | 'readFile'>
  workspace: WorkspaceStore
  editor: EditorStore
  viewer: ViewerStore
  disk: DiskState
  coordinator: Pick<WorkspaceCoordinator, 'isTabDirty' | 'objectUrlFor'>
  objectUrls: Pick<ObjectUrls, 'revoke'>
}

/** What a document's file on disk means for it. */
type DiskDecision = 'none' | 'deleted' | 'returned' | 'compare'

/** found: the file's version now (null: nothing there); known: the version the document's text is based on. */
function decide(found: FileVersion | null, known: FileVersion | undefined, conflict: FileVersion | undefined, deleted: boolean): DiskDecision {
  if (found === null) return deleted ? 'none' : 'deleted'
  if (sameVersion(found, known)) return deleted ? 'returned' : 'none'
  // The user has been told about this very version and not chosen yet.
  if (sameVersion(found, conflict)) return 'none'
  return 'compare'
}

/**
 * Brings open documents up to date with their files: a clean text is reloaded in place (one
 * undoable edit), a dirty one is only marked as changed on disk, a gone file is marked deleted
 * and keeps its text, an image or PDF on show is read again.
 */
export class DiskChanges {
  constructor(private readonly deps: Deps) {}

  /** Checks the open documents at or below the given paths, or every one. */
  async check(scope: Iterable<string> | 'all'): Promise<void> {
    const within = scope === 'all' ? null : [...scope]
    const affected = this.deps.workspace.openTabs.filter(
      (tab) => documentKind(tab) !== 'search' && (within === null || within.some((path) => isSameOrInside(tab, path))),
    )
    for (const path of affected) await this.checkOne(path)
  }

  /** "Reload": the file's text replaces the document's, unsaved edits included (undo brings them back). */
  async reload(path: string): Promise<void> {
    const file = await this.read(path)
    if (file !== null && this.isOpen(path)) this.apply(path, file)
  }

  /** "Keep my version": the version found on disk becomes the base, so the next save writes without asking. */
  keepMine(path: string): void {
    const found = this.deps.disk.conflict(path)
    if (found !== undefined) this.deps.disk.setVersion(path, found)
  }

  private async checkOne(path: string): Promise<void> {
    const { backend, disk } = this.deps
    let found: FileVersion | null
    try {
      found = await backend.fileVersion(path)
    } catch (error) {
      if (!isMissingPath(error)) {
        console.warn('ovek: reading the version of an open file failed', error)
        return
      }
      found = null
    }
    if (!this.isOpen(path)) return
    switch (decide(found, disk.version(path), disk.conflict(path), disk.isDeleted(path))) {
      case 'none':
        return
      case 'deleted':
        disk.markDeleted(path)
        return
      case 'returned':
        disk.clearDeleted(path)
        return
      case 'compare':
        await this.compare(path, found as FileVersion)
    }
  }

  private async compare(path: string, found: FileVersion): Promise<void> {
    const { disk, coordinator } = this.deps
    if (documentKind(path) !== 'text') {
      disk.setVersion(path, found)
      await this.showAgain(path)
      return
    }
    const file = await this.read(path)
    if (file === null || !this.isOpen(path)) return
    const saved = this.savedText(path)
    if (saved === undefined) return
    // Touched but not changed, or changed back: the text stays, only the version is new.
    if (file.content === saved) disk.setVersion(path, file.version)
    else if (coordinator.isTabDirty(path)) disk.markConflict(path, file.version)
    else this.apply(path, file)
  }

  private async read(path: string): Promise<TextFile | null> {
    try {
      return await this.deps.backend.readFile(path)
    } catch (error) {
      if (isMissingPath(error)) this.deps.disk.markDeleted(path)
      else console.warn('ovek: reading a changed file failed', error)
      return null
    }
  }

  private apply(path: string, file: TextFile): void {
    const { workspace, editor, disk } = this.deps
    if (path === workspace.activePath) {
      editor.setContent(file.content)
      editor.markSaved(file.content)
    } else {
      editor.updateBufferContent(path, file.content)
      editor.markBufferSaved(path, file.content)
    }
    disk.setVersion(path, file.version)
  }

  private async showAgain(path: string): Promise<void> {
    if (path !== this.deps.workspace.activePath) return
    try {
      const url = await this.deps.coordinator.objectUrlFor(path)
      if (path === this.deps.workspace.activePath) this.deps.viewer.show(url)
      else this.deps.objectUrls.revoke(url)
    } catch (error) {
      console.warn('ovek: reading a changed file failed', error)
    }
  }

  private savedText(path: string): string | undefined {
    const { workspace, editor } = this.deps
    return path === workspace.activePath ? editor.savedContent : editor.buffers.get(path)?.savedContent
  }

  private isOpen(path: string): boolean {
    return this.deps.workspace.openTabs.includes(path)
  }
}
