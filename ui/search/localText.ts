import type { SearchLine } from '../core/BackendClient'
import { findFrom, type LocalPattern, nextCharOffset } from './localPattern'

/** Lines shown before and after each matching line, as the core shows them. */
export const contextRadius = 2

/**
 * The lines of a text as the core counts them: a line ends at each line feed, a carriage return
 * just before it belongs to the ending, a final line feed opens no further line, and an empty
 * text has no lines.
 */
export function splitLines(text: string): string[] {
  if (text === '') return []
  const lines = text.split('\n')
  if (lines.at(-1) === '') lines.pop()
  const last = text.endsWith('\n') ? lines.length : lines.length - 1
  for (let k = 0; k < last; k++) {
    const line = lines[k] as string
    if (line.endsWith('\r')) lines[k] = line.slice(0, -1)
  }
  return lines
}

/** The non-empty matches of one line, left to right, as UTF-16 ranges. */
export function matchLine(line: string, pattern: LocalPattern): [number, number][] {
  const ranges: [number, number][] = []
  let from = 0
  while (from <= line.length) {
    const found = findFrom(pattern, line, from)
    if (found === null) break
    const start = found.index
    const end = start + found[0].length
    if (start === end) {
      from = nextCharOffset(line, start)
      continue
    }
    ranges.push([start, end])
    from = end
  }
  return ranges
}

/** Every matching line of a text with its context lines; empty when nothing matches. */
export function searchText(text: string, pattern: LocalPattern): SearchLine[] {
  const lines = splitLines(text)
  const hits = new Map<number, [number, number][]>()
  lines.forEach((line, k) => {
    const ranges = matchLine(line, pattern)
    if (ranges.length > 0) hits.set(k, ranges)
  })
  const shown = new Set<number>()
  for (const k of hits.keys()) {
    for (let n = Math.max(0, k - contextRadius); n <= Math.min(lines.length - 1, k + contextRadius); n++) shown.add(n)
  }
  return [...shown].sort((a, b) => a - b).map((k) => ({ line: k + 1, text: lines[k] as string, ranges: hits.get(k) ?? [] }))
}

/** The text of a group reference: a number (0 is the whole match) or a name; empty when it took no part. */
function groupText(pattern: LocalPattern, match: RegExpExecArray, reference: string): string {
  const index = /^[0-9]+$/.test(reference) ? Number(reference) : (pattern.names.get(reference) ?? -1)
  if (index < 0 || index >= pattern.groupCount) return ''
  return match[index] ?? ''
}

/** "$$" is "$"; "${name}" or "$" with the longest run of [A-Za-z0-9_] names a group; any other "$" stays. */
export function expandReplacement(replacement: string, pattern: LocalPattern, match: RegExpExecArray): string {
  let out = ''
  for (let i = 0; i < replacement.length; i++) {
    const c = replacement[i] as string
    if (c !== '$' || i + 1 === replacement.length) {
      out += c
      continue
    }
    const next = replacement[i + 1]
    if (next === '$') {
      out += '$'
      i++
      continue
    }
    if (next === '{') {
      const close = replacement.indexOf('}', i + 2)
      if (close < 0) {
        out += c
        continue
      }
      out += groupText(pattern, match, replacement.slice(i + 2, close))
      i = close
      continue
    }
    const reference = /^[A-Za-z0-9_]+/.exec(replacement.slice(i + 1))?.[0]
    if (reference === undefined) {
      out += c
      continue
    }
    out += groupText(pattern, match, reference)
    i += reference.length
  }
  return out
}

export interface ReplacedText {
  text: string
  count: number
}

/**
 * Replaces matches over the whole text at once, numbering them from 1 as the core does: an empty
 * match counts unless it begins where the previous match ended. With `occurrences` only the
 * matches of those numbers are replaced; null replaces every one.
 */
export function replaceInText(
  text: string,
  pattern: LocalPattern,
  replacement: string,
  isRegex: boolean,
  occurrences: readonly number[] | null,
): ReplacedText {
  const chosen = occurrences === null ? null : new Set(occurrences)
  if (chosen !== null && chosen.size === 0) return { text, count: 0 }
  let out = ''
  let copied = 0
  let count = 0
  let ordinal = 0
  let lastEnd = -1
  let from = 0
  while (from <= text.length) {
    const found = findFrom(pattern, text, from)
    if (found === null) break
    const start = found.index
    const end = start + found[0].length
    if (start === end && start === lastEnd) {
      from = nextCharOffset(text, start)
      continue
    }
    ordinal++
    if (chosen === null || chosen.has(ordinal)) {
      out += text.slice(copied, start) + (isRegex ? expandReplacement(replacement, pattern, found) : replacement)
      copied = end
      count++
    }
    lastEnd = end
    from = end
  }
  return count === 0 ? { text, count: 0 } : { text: out + text.slice(copied), count }
}
