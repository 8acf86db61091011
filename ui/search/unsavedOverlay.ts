import type { SearchFileResult } from '../core/BackendClient'
import type { LocalPattern } from './localPattern'
import { searchText } from './localText'

/** The unsaved text of an open tab. */
export interface UnsavedText {
  path: string
  text: string
}

/**
 * The core searched the saved files; where a tab holds unsaved text, that text is searched
 * instead. A file of the core's answer keeps its place only while its text still matches; an
 * unsaved text the core did not report joins at the end when it matches and its path passes
 * `accepts`. No match limit applies here.
 */
export function overlayUnsaved(
  files: readonly SearchFileResult[],
  unsaved: readonly UnsavedText[],
  pattern: LocalPattern | null,
  accepts: (path: string) => boolean,
): SearchFileResult[] {
  if (unsaved.length === 0 || pattern === null) return [...files]
  const texts = new Map(unsaved.map((u) => [u.path, u.text]))
  const result: SearchFileResult[] = []
  for (const file of files) {
    const text = texts.get(file.path)
    if (text === undefined) {
      result.push(file)
      continue
    }
    texts.delete(file.path)
    const lines = searchText(text, pattern)
    if (lines.length > 0) result.push({ path: file.path, lines })
  }
  for (const [path, text] of texts) {
    if (!accepts(path)) continue
    const lines = searchText(text, pattern)
    if (lines.length > 0) result.push({ path, lines })
  }
  return result
}
