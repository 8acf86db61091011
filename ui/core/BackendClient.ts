import type { ShellBridge } from './DesktopContext'

export interface FileNode {
  name: string
  path: string
  isDir: boolean
  /** Listed for expanded folders only; empty for a folder that is not. */
  children: FileNode[]
}

export interface OpenedFolder {
  root: string
  tree: FileNode[]
}

/** What tells one state of a file from another; compare it field by field, never read into it. */
export interface FileVersion {
  size: number
  mtime: number
  mtimeNsec: number
  inode: number
}

export interface TextFile {
  content: string
  version: FileVersion
}

export interface OpenedDocument extends TextFile {
  path: string
}

export type WatchEventKind = 'create' | 'modify' | 'remove' | 'access' | 'other'

/** One change under a watch; "other" without paths means events were lost. */
export interface WatchEvent {
  kind: WatchEventKind
  paths: string[]
}

export interface Watch {
  readonly id: number
  /** Stops the watch in the core and closes its channel. */
  stop(): Promise<void>
}

export interface SearchOptions {
  query: string
  caseSensitive: boolean
  wholeWord: boolean
  isRegex: boolean
  /** Comma-separated path patterns; empty for none. */
  includeGlobs: string
  excludeGlobs: string
}

export interface SearchLine {
  /** Counted from 1. */
  line: number
  text: string
  /** [start, end) of each match in UTF-16 code units; empty for a context line. */
  ranges: [number, number][]
}

export interface SearchFileResult {
  path: string
  lines: SearchLine[]
}

export interface SearchResponse {
  files: SearchFileResult[]
  matchCount: number
  truncated: boolean
}

export interface ReplaceResponse {
  replacedCount: number
}

export interface ReplaceTarget {
  path: string
  /** 1-based numbers of the matches to replace, or null for all. */
  occurrences: readonly number[] | null
}

/** What became of one file of a replacement in many files. */
export type FileReplaced = { path: string; replacedCount: number } | { path: string; error: string }

export interface ReplaceFilesResponse {
  replacedCount: number
  filesChanged: number
  filesFailed: number
}

/** The unsaved text of one document as the core keeps it; path null is the untitled document. */
export interface DocumentBackup {
  path: string | null
  content: string
  /** The version of the file the text was based on, when known. */
  version: FileVersion | null
  /** The folder open at the time; null in single-file mode. */
  root: string | null
  /** Milliseconds since the epoch. */
  savedAt: number
}

/** The workspace commands of the core. Answers and failures pass through untouched. */
export class BackendClient {
  constructor(private readonly shell: ShellBridge) {}

  setRootDir(path: string, showHidden: boolean): Promise<OpenedFolder> {
    return this.shell.invoke('set_root_dir', { path, showHidden })
  }

  /** The top level, with the children of the `expanded` folders whose parents are expanded too. */
  listTree(showHidden: boolean, expanded: readonly string[]): Promise<FileNode[]> {
    return this.shell.invoke('list_tree', { showHidden, expanded })
  }

  openFile(path: string): Promise<OpenedDocument> {
    return this.shell.invoke('open_file', { path })
  }

  openFileBinary(path: string): Promise<string> {
    return this.shell.invoke('open_file_binary', { path })
  }

  readFile(path: string): Promise<TextFile> {
    return this.shell.invoke('read_file', { path })
  }

  /** null when nothing is at path. */
  fileVersion(path: string): Promise<FileVersion | null> {
    return this.shell.invoke('file_version', { path })
  }

  readFileBinary(path: string): Promise<ArrayBuffer> {
    return this.shell.invoke('read_file_binary', { path })
  }

  /** An image the preview of documentPath (null: the untitled document) shows; path is absolute or relative to it. */
  readPreviewImage(documentPath: string | null, path: string): Promise<ArrayBuffer> {
    return this.shell.invoke('read_preview_image', { documentPath, source: path })
  }

  /** Writes an exported copy of a document (HTML) at a path the user chose; answers its canonical path. */
  exportFile(path: string, content: string): Promise<string> {
    return this.shell.invoke('export_file', { path, content })
  }

  /** Fails with "changedOnDisk" when the file is no longer at baseVersion; null writes without that check. */
  writeFile(path: string, content: string, baseVersion: FileVersion | null): Promise<FileVersion> {
    return this.shell.invoke('write_file', { path, content, baseVersion })
  }

  saveFileAs(path: string, content: string): Promise<string> {
    return this.shell.invoke('save_file_as', { path, content })
  }

  createFile(path: string): Promise<string> {
    return this.shell.invoke('create_file', { path })
  }

  createDir(path: string): Promise<void> {
    return this.shell.invoke('create_dir', { path })
  }

  moveEntry(from: string, to: string): Promise<string> {
    return this.shell.invoke('move_entry', { from, to })
  }

  copyEntry(from: string, to: string): Promise<void> {
    return this.shell.invoke('copy_entry', { from, to })
  }

  deleteEntry(path: string): Promise<void> {
    return this.shell.invoke('delete_entry', { path })
  }

  searchInFolder(options: SearchOptions, showHidden: boolean): Promise<SearchResponse> {
    return this.shell.invoke('search_in_folder', { ...options, showHidden })
  }

  /** occurrences: 1-based numbers of the matches to replace, or null for all. */
  replaceInFile(path: string, options: SearchOptions, replacement: string, occurrences: readonly number[] | null): Promise<ReplaceResponse> {
    return this.shell.invoke('replace_in_file', { path, ...options, replacement, occurrences })
  }

  /** Replaces in every target in one core call; onProgress gets the outcomes of a few files at a time, all before the answer. */
  async replaceInFiles(
    options: SearchOptions,
    replacement: string,
    targets: readonly ReplaceTarget[],
    onProgress: (files: FileReplaced[]) => void,
  ): Promise<ReplaceFilesResponse> {
    const channel = this.shell.channel<{ files: FileReplaced[] }>((message) => onProgress(message.files))
    try {
      return await this.shell.invoke('replace_in_files', { ...options, replacement, targets, onProgress: channel.id })
    } finally {
      channel.close()
    }
  }

  /** Reports changes at path (below it too when recursive) to onEvent until stopped; skipped folders are left out. */
  async watchStart(path: string, recursive: boolean, onEvent: (event: WatchEvent) => void): Promise<Watch> {
    const channel = this.shell.channel<WatchEvent>(onEvent)
    let id: number
    try {
      id = await this.shell.invoke<number>('watch_start', { path, recursive, onEvent: channel.id, skipIgnored: true })
    } catch (error) {
      channel.close()
      throw error
    }
    return {
      id,
      stop: async () => {
        try {
          await this.shell.invoke('watch_stop', { id })
        } finally {
          channel.close()
        }
      },
    }
  }

  closeFile(): Promise<void> {
    return this.shell.invoke('close_file')
  }

  clearWorkspace(): Promise<void> {
    return this.shell.invoke('clear_workspace')
  }

  backupWrite(path: string | null, content: string, version: FileVersion | null, root: string | null): Promise<void> {
    return this.shell.invoke('backup_write', { path, content, version, root })
  }

  backupRemove(path: string | null): Promise<void> {
    return this.shell.invoke('backup_remove', { path })
  }

  backupList(): Promise<DocumentBackup[]> {
    return this.shell.invoke('backup_list')
  }

  backupClear(): Promise<void> {
    return this.shell.invoke('backup_clear')
  }

  /** Marks this run as started; abnormalEnd tells that the previous one never ended normally. */
  runBegin(): Promise<{ abnormalEnd: boolean }> {
    return this.shell.invoke('run_begin')
  }

  runEnd(): Promise<void> {
    return this.shell.invoke('run_end')
  }
}
