import { hasKnownExtension, hasTextExtension } from './paths'

/** What a typed name will become: a new file, a file being renamed, or a folder. */
export type EntryNameKind = 'newFile' | 'renamedFile' | 'folder'

export type EntryNameError = 'invalidName' | 'alreadyExists'

const maxNameLength = 255

/** The typed name without surrounding white space, or null when it cannot name an entry. */
export function sanitizeEntryName(text: string): string | null {
  const name = text.trim()
  if (name === '' || name.length > maxNameLength || name === '.' || name === '..' || /[/\\]/.test(name)) {
    return null
  }
  return name
}

/** The name an entry gets: a file without a suitable extension becomes a Markdown file. */
export function entryNameCandidate(sanitized: string, kind: EntryNameKind): string {
  if (kind === 'folder') return sanitized
  const keeps = kind === 'newFile' ? hasTextExtension(sanitized) : hasKnownExtension(sanitized)
  return keeps ? sanitized : `${sanitized}.md`
}

/** The inline verdict on a typed name; `siblings` holds the target folder's names in lower case. */
export function validateEntryName(text: string, kind: EntryNameKind, siblings: ReadonlySet<string>): EntryNameError | null {
  if (text.trim() === '') return null
  const sanitized = sanitizeEntryName(text)
  if (sanitized === null) return 'invalidName'
  return siblings.has(entryNameCandidate(sanitized, kind).toLowerCase()) ? 'alreadyExists' : null
}

/** `name`, or the first free "<base> copy<ext>", "<base> copy 2<ext>", …; `taken` is lower case. */
export function uniqueCopyName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name.toLowerCase())) return name
  const dot = hasKnownExtension(name) ? name.lastIndexOf('.') : name.length
  const base = name.slice(0, dot)
  const extension = name.slice(dot)
  for (let n = 1; ; n++) {
    const candidate = `${base} copy${n === 1 ? '' : ` ${n}`}${extension}`
    if (!taken.has(candidate.toLowerCase())) return candidate
  }
}

/** The lower-cased names of a listing, for the checks above. */
export function lowerCaseNames(nodes: readonly { name: string }[]): Set<string> {
  return new Set(nodes.map((node) => node.name.toLowerCase()))
}
