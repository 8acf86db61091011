import type { Env, MarkdownIt, Token } from 'markdown-it'

/** One top-level block of a parsed document: its tokens and the line it starts on. */
export interface ParsedBlock {
  readonly tokens: Token[]
  startLine: number
}

interface Parsed {
  text: string
  lineStarts: number[]
  blocks: ParsedBlock[]
  /** Link reference definitions reach every block, so a document with any is always parsed whole. */
  hasReferences: boolean
}

/** The parser's own input normalisation, done first so that line numbers agree with its own. */
function normalized(source: string): string {
  return source.replace(/\r\n?/g, '\n').replace(/\0/g, '\uFFFD')
}

function lineStartsOf(text: string): number[] {
  const starts = [0]
  for (let at = text.indexOf('\n'); at !== -1 && at + 1 < text.length; at = text.indexOf('\n', at + 1)) {
    starts.push(at + 1)
  }
  return starts
}

/** Groups a flat token list into its top-level blocks (an opening token at level 0 up to its closing one). */
function topLevelBlocks(tokens: Token[], lineOffset: number): ParsedBlock[] {
  const blocks: ParsedBlock[] = []
  let current: Token[] = []
  for (const token of tokens) {
    current.push(token)
    if (token.level === 0 && token.nesting !== 1) {
      blocks.push({ tokens: current, startLine: (current[0]?.map?.[0] ?? 0) + lineOffset })
      current = []
    }
  }
  return blocks
}

/** Index of the last block starting before line, or -1. */
function lastBlockBefore(blocks: ParsedBlock[], line: number): number {
  let low = 0
  let high = blocks.length
  while (low < high) {
    const mid = (low + high) >>> 1
    if ((blocks[mid]?.startLine ?? 0) < line) low = mid + 1
    else high = mid
  }
  return low - 1
}

/** Index of the first line starting at or after offset (lineStarts.length when none). */
function firstLineFrom(lineStarts: number[], offset: number): number {
  let low = 0
  let high = lineStarts.length
  while (low < high) {
    const mid = (low + high) >>> 1
    if ((lineStarts[mid] ?? 0) < offset) low = mid + 1
    else high = mid
  }
  return low
}

function commonPrefix(a: string, b: string): number {
  const limit = Math.min(a.length, b.length)
  let n = 0
  while (n < limit && a.charCodeAt(n) === b.charCodeAt(n)) n++
  return n
}

function commonSuffix(a: string, b: string, limit: number): number {
  let n = 0
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++
  return n
}

/**
 * Parses Markdown into top-level blocks, re-parsing after an edit only the blocks around it.
 *
 * A top-level block starts with the parser in its initial state, so the text from a block start on
 * parses the same wherever it sits. After an edit, parsing restarts at the block before the one the
 * edit touches (an edit can end that block differently, e.g. by underlining its paragraph), and the
 * earlier blocks are kept. It stops at the first old block wholly after the edit, provided the new
 * parse also starts a block on that line; from there the old blocks are kept, moved by the lines
 * the edit added or removed. Anything else, and any document with reference definitions, is parsed
 * whole.
 */
export class IncrementalBlockParser {
  private last: Parsed | null = null

  constructor(private readonly md: MarkdownIt) {}

  parse(source: string): ParsedBlock[] {
    const text = normalized(source)
    const previous = this.last
    if (previous?.text === text) {
      return previous.blocks
    }
    this.last = (previous && !previous.hasReferences && this.reparsed(previous, text)) || this.parsedWhole(text)
    return this.last.blocks
  }

  private parsedWhole(text: string): Parsed {
    const env: Env = {}
    const blocks = topLevelBlocks(this.md.parse(text, env), 0)
    return { text, lineStarts: lineStartsOf(text), blocks, hasReferences: Object.keys(env.references ?? {}).length > 0 }
  }

  private reparsed(previous: Parsed, text: string): Parsed | null {
    const old = previous.text
    const prefix = commonPrefix(old, text)
    const suffix = commonSuffix(old, text, Math.min(old.length, text.length) - prefix)
    const lineStarts = lineStartsOf(text)
    const lineShift = lineStarts.length - previous.lineStarts.length

    // The first changed line, and the first old line that (with the line feed before it) is untouched.
    const firstChanged = firstLineFrom(lineStarts, prefix + 1) - 1
    const firstKept = firstLineFrom(previous.lineStarts, old.length - suffix + 1)
    // Whether a line starts a block can depend on the line after it (a table needs its delimiter row),
    // so the block before a changed line's predecessor may end differently too.
    const restart = lastBlockBefore(previous.blocks, firstChanged - 1)
    const startLine = restart >= 0 ? (previous.blocks[restart]?.startLine ?? 0) : 0
    const resume = lastBlockBefore(previous.blocks, firstKept) + 1
    const resumeBlock = previous.blocks[resume]
    // For the same reason the parse runs a line past the resume point's first line.
    const stopLine = resumeBlock ? Math.min(resumeBlock.startLine + lineShift + 2, lineStarts.length) : lineStarts.length

    const env: Env = {}
    const windowText = text.slice(lineStarts[startLine] ?? text.length, stopLine < lineStarts.length ? lineStarts[stopLine] : text.length)
    const fresh = topLevelBlocks(this.md.parse(windowText, env), startLine)
    if (Object.keys(env.references ?? {}).length > 0) {
      return null
    }
    let middle = fresh
    let tail: ParsedBlock[] = []
    if (resumeBlock) {
      const resumeLine = resumeBlock.startLine + lineShift
      const cut = fresh.findIndex((block) => block.startLine >= resumeLine)
      if (cut === -1 || fresh[cut]?.startLine !== resumeLine) {
        return null
      }
      middle = fresh.slice(0, cut)
      tail = previous.blocks.slice(resume)
      // Moved in place: the blocks stay the same objects, so what was rendered from them still matches.
      for (const block of tail) block.startLine += lineShift
    }
    const blocks = [...previous.blocks.slice(0, Math.max(restart, 0)), ...middle, ...tail]
    return { text, lineStarts, blocks, hasReferences: false }
  }
}
