import { shallowReactive } from 'vue'
import type { FileVersion } from './BackendClient'
import { remapPath } from './paths'

export function sameVersion(a: FileVersion | null | undefined, b: FileVersion | null | undefined): boolean {
  if (a == null || b == null) return a === b
  return a.size === b.size && a.mtime === b.mtime && a.mtimeNsec === b.mtimeNsec && a.inode === b.inode
}

function remapKeys<V>(map: ReadonlyMap<string, V>, from: string, to: string): Map<string, V> {
  return new Map([...map].map(([key, value]) => [remapPath(key, from, to), value]))
}

/**
 * How the open documents stand against their files: the version each text was read or written
 * at, the documents whose file is gone, and those changed on disk while they held unsaved edits
 * (with the version found there). Collections are replaced as a whole.
 */
export class DiskState {
  private readonly s = shallowReactive({
    versions: new Map<string, FileVersion>() as ReadonlyMap<string, FileVersion>,
    deleted: new Set<string>() as ReadonlySet<string>,
    conflicts: new Map<string, FileVersion>() as ReadonlyMap<string, FileVersion>,
    folderGone: false,
  })

  get deletedPaths(): ReadonlySet<string> { return this.s.deleted }
  get folderGone(): boolean { return this.s.folderGone }

  version(path: string): FileVersion | undefined {
    return this.s.versions.get(path)
  }

  isDeleted(path: string): boolean {
    return this.s.deleted.has(path)
  }

  /** The version found on disk while the document held unsaved edits, until the user chooses. */
  conflict(path: string): FileVersion | undefined {
    return this.s.conflicts.get(path)
  }

  /** The document now matches its file at version: no mark and no pending choice remain. */
  setVersion(path: string, version: FileVersion): void {
    this.s.versions = new Map(this.s.versions).set(path, version)
    this.clearMarks(path)
  }

  markDeleted(path: string): void {
    if (this.s.deleted.has(path)) return
    this.s.deleted = new Set([...this.s.deleted, path])
    this.dropConflict(path)
  }

  markConflict(path: string, found: FileVersion): void {
    this.s.conflicts = new Map(this.s.conflicts).set(path, found)
    this.clearDeleted(path)
  }

  clearDeleted(path: string): void {
    if (!this.s.deleted.has(path)) return
    const deleted = new Set(this.s.deleted)
    deleted.delete(path)
    this.s.deleted = deleted
  }

  setFolderGone(flag: boolean): void {
    this.s.folderGone = flag
  }

  /** Follows an entry moved by the user: its documents keep what is known of them. */
  remap(from: string, to: string): void {
    const { versions, deleted, conflicts } = this.s
    Object.assign(this.s, {
      versions: remapKeys(versions, from, to),
      deleted: new Set([...deleted].map((path) => remapPath(path, from, to))),
      conflicts: remapKeys(conflicts, from, to),
    })
  }

  /** Forgets every document but the open ones. */
  retain(open: readonly string[]): void {
    const keep = new Set(open)
    const { versions, deleted, conflicts } = this.s
    if (![...versions.keys(), ...deleted, ...conflicts.keys()].some((path) => !keep.has(path))) return
    Object.assign(this.s, {
      versions: new Map([...versions].filter(([path]) => keep.has(path))),
      deleted: new Set([...deleted].filter((path) => keep.has(path))),
      conflicts: new Map([...conflicts].filter(([path]) => keep.has(path))),
    })
  }

  private clearMarks(path: string): void {
    this.clearDeleted(path)
    this.dropConflict(path)
  }

  private dropConflict(path: string): void {
    if (!this.s.conflicts.has(path)) return
    const conflicts = new Map(this.s.conflicts)
    conflicts.delete(path)
    this.s.conflicts = conflicts
  }
}
