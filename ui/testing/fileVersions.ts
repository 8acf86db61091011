import type { FileVersion, TextFile } from '../core/BackendClient'

/** A distinct version for each n: the same n gives equal versions in separate objects. */
export function version(n: number): FileVersion {
  return { size: n, mtime: 1_700_000_000 + n, mtimeNsec: n, inode: 1000 + n }
}

export function textFile(content: string, n = 1): TextFile {
  return { content, version: version(n) }
}
