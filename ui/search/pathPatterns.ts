/**
 * The include and exclude path patterns for text the core does not see (unsaved tabs), with the
 * core's glob dialect: "?" and "*" stay within one path component, "**" is a component of its
 * own, "[ab]" and "[!ab]" are classes, "{a,b}" is a choice, a backslash escapes. A piece matches
 * the whole relative path or a tail of it starting at a component, and everything below.
 */

const whiteSpace = /^[\t-\r \u{85}\u{A0}\u{1680}\u{2000}-\u{200A}\u{2028}\u{2029}\u{202F}\u{205F}\u{3000}]+|[\t-\r \u{85}\u{A0}\u{1680}\u{2000}-\u{200A}\u{2028}\u{2029}\u{202F}\u{205F}\u{3000}]+$/gu

// Folders the core's search never enters.
const skippedFolders = new Set(['.git', 'node_modules', 'target', 'dist'])

function literal(char: string): string {
  return /^[A-Za-z0-9]$/.test(char) ? char : `\\u{${(char.codePointAt(0) ?? 0).toString(16)}}`
}

/** One glob as a regular-expression body, or null when it is malformed. */
function translateGlob(glob: string): string | null {
  const chars = [...glob]
  let out = ''
  let inAlternates = false
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i] as string
    if (c === '*' && chars[i + 1] === '*') {
      const endsAtEnd = i + 2 === chars.length
      if ((i > 0 && chars[i - 1] !== '/') || !(endsAtEnd || chars[i + 2] === '/')) return null
      out += endsAtEnd ? '.*' : '(?:.*/)?'
      i += endsAtEnd ? 1 : 2
      continue
    }
    switch (c) {
      case '?':
        out += String.raw`[^\/]`
        break
      case '*':
        out += String.raw`[^\/]*`
        break
      case '\\':
        if (i + 1 === chars.length) return null
        out += literal(chars[++i] as string)
        break
      case '[': {
        let k = i + 1
        const negated = chars[k] === '!' || chars[k] === '^'
        if (negated) k++
        let items = ''
        let first = true
        let closed = false
        while (k < chars.length) {
          if (chars[k] === ']' && !first) {
            closed = true
            break
          }
          first = false
          const low = chars[k++] as string
          if (k + 1 < chars.length && chars[k] === '-' && chars[k + 1] !== ']') {
            const high = chars[k + 1] as string
            if ((high.codePointAt(0) ?? 0) < (low.codePointAt(0) ?? 0)) return null
            items += `${literal(low)}-${literal(high)}`
            k += 2
          } else {
            items += literal(low)
          }
        }
        if (!closed) return null
        out += negated ? `[^\\/${items}]` : `[${items}]`
        i = k
        break
      }
      case '{':
        if (inAlternates) return null
        inAlternates = true
        out += '(?:'
        break
      case '}':
        if (!inAlternates) return null
        inAlternates = false
        out += ')'
        break
      case ',':
        out += inAlternates ? '|' : literal(c)
        break
      default:
        out += literal(c)
    }
  }
  return inAlternates ? null : out
}

/** The patterns of a comma-separated text; null when it names none or one of them is malformed. */
export function buildGlobSet(text: string): RegExp | null {
  const bodies: string[] = []
  for (const raw of text.split(',')) {
    const piece = raw.replace(whiteSpace, '').replace(/\/+$/, '')
    if (piece === '') continue
    const body = translateGlob(piece)
    if (body === null) return null
    bodies.push(`(?:.*/)?(?:${body})(?:/.*)?`)
  }
  return bodies.length === 0 ? null : new RegExp(`^(?:${bodies.join('|')})$`, 'isv')
}

export interface PathFilterOptions {
  root: string
  includeText: string
  excludeText: string
  showHidden: boolean
}

/** The path relative to the folder, or the path itself when it lies outside. */
export function relativePath(path: string, root: string): string {
  const base = root.replace(/\/+$/, '')
  return path.startsWith(`${base}/`) ? path.slice(base.length + 1) : path
}

/** Whether the core's search would look at a file at `path`, by its path alone. */
export function buildPathFilter({ root, includeText, excludeText, showHidden }: PathFilterOptions): (path: string) => boolean {
  const include = buildGlobSet(includeText)
  const exclude = buildGlobSet(excludeText)
  return (path) => {
    const relative = relativePath(path, root)
    const segments = relative.split('/').filter((s) => s !== '')
    if (!showHidden && segments.some((s) => s.startsWith('.'))) return false
    if (segments.slice(0, -1).some((s) => skippedFolders.has(s))) return false
    if (include !== null && !include.test(relative)) return false
    return exclude === null || !exclude.test(relative)
  }
}
