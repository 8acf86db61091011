import type { Env, MarkdownIt, Token } from 'markdown-it'

/** One top-level block of a parsed document: its tokens and the line it starts on. */
export interface ParsedBlock {
  readonly tokens: Token[]
  startLine: number
  /** Characters of its running text (what its inline tokens hold). */
  readonly chars: number
  /** Its fenced code blocks. */
  readonly fences: number
  /** What its first token opens ("paragraph_open p", "fence code", …). */
  readonly kind: string
  /** Source lines it spans. */
  readonly lines: number
  /** What its inline content is parsed with (the link reference definitions). */
  readonly env: Env
  /** Whether the inline content of its tokens (emphasis, links, task items) is parsed yet. */
  inlineParsed: boolean
}

/**
 * The tokens of block with their inline content parsed. Most blocks of a long document are never
 * shown, and inline parsing is most of the parse: a block gets it when first needed.
 */
export function withInline(md: MarkdownIt, block: ParsedBlock): Token[] {
  if (!block.inlineParsed) {
    // The parser's later stages over the block's tokens alone; the block stage finds no text to add.
    const state = new md.core.State('', md, block.env)
    state.tokens = block.tokens
    md.core.process(state)
    block.inlineParsed = true
  }
  return block.tokens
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

/**
 * The top-level blocks of text (an opening token at level 0 up to its closing one), as the block
 * stage of md parses them; headings get their inline content at once, for the outline.
 */
function topLevelBlocks(md: MarkdownIt, text: string, env: Env, lineOffset: number): ParsedBlock[] {
  const tokens: Token[] = []
  md.block.parse(text, md, env, tokens)
  const blocks: ParsedBlock[] = []
  let current: Token[] = []
  // Counted here, while the parse goes in batches, rather than over the whole document at once later.
  let chars = 0
  let fences = 0
  let headings = false
  for (const token of tokens) {
    current.push(token)
    if (token.type === 'inline') chars += token.content.length
    else if (token.type === 'fence') fences += 1
    else if (token.type === 'heading_open') headings = true
    if (token.level === 0 && token.nesting !== 1) {
      const [first] = current
      const block = {
        tokens: current,
        startLine: (first?.map?.[0] ?? 0) + lineOffset,
        chars,
        fences,
        kind: `${first?.type ?? ''} ${first?.tag ?? ''}`,
        lines: first?.map ? first.map[1] - first.map[0] : 1,
        env,
        inlineParsed: false,
      }
      if (headings) withInline(md, block)
      blocks.push(block)
      current = []
      chars = 0
      fences = 0
      headings = false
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
 * An edit spanning more batches than this (another document in the same place, a large paste) is
 * parsed whole, in batches, rather than in one piece that would hold up the page.
 */
const reparsedAtOnce = 4

/**
 * Parses Markdown into top-level blocks, re-parsing after an edit only the blocks around it.
 *
 * A top-level block starts with the parser in its initial state, so the text from a block start on
 * parses the same wherever it sits. After an edit, parsing restarts at the last block that starts
 * more than a line before the first changed line (an edit can end the block before it differently,
 * e.g. by underlining its paragraph, and whether a line starts a block can depend on the line after
 * it), and the earlier blocks are kept. It stops at the first old block wholly after the edit,
 * provided the new parse also starts a block on that line; from there the old blocks are kept,
 * moved by the lines the edit added or removed. Anything else, and any document with reference
 * definitions, is parsed whole.
 */
export class IncrementalBlockParser {
  private last: Parsed | null = null
  /** The text of last as it was given, before normalisation. */
  private lastSource: string | null = null

  constructor(private readonly md: MarkdownIt) {}

  /** Whether source is the text parsed last, whole. */
  holds(source: string): boolean {
    return this.lastSource === source
  }

  parse(source: string): ParsedBlock[] {
    return [...this.parseInBatches(source, Infinity)].flat()
  }

  /**
   * The blocks of source in batches, each following the one before, so that a long document can
   * be shown while the rest is parsed: a document parsed whole goes about batchLines lines at a
   * time (or as many as `next` asks for), each part starting where a block starts. What was parsed
   * is kept for the next call only once the last batch has been taken.
   */
  *parseInBatches(source: string, batchLines = 1000): Generator<ParsedBlock[], void, number | undefined> {
    const previous = this.last
    if (previous && this.lastSource === source) {
      yield previous.blocks
      return
    }
    const text = normalized(source)
    if (previous?.text === text) {
      this.keep(previous, source)
      yield previous.blocks
      return
    }
    const edited = previous && !previous.hasReferences ? this.reparsed(previous, text, reparsedAtOnce * batchLines) : null
    if (edited) {
      this.keep(edited, source)
      yield edited.blocks
      return
    }
    const lineStarts = lineStartsOf(text)
    // A reference definition (always "]:" after its label) reaches back to blocks already handed out.
    if (lineStarts.length <= batchLines || text.includes(']:')) {
      const env: Env = {}
      const blocks = topLevelBlocks(this.md, text, env, 0)
      this.keep({ text, lineStarts, blocks, hasReferences: Object.keys(env.references ?? {}).length > 0 }, source)
      yield blocks
      return
    }
    const blocks: ParsedBlock[] = []
    let line = 0
    let size = batchLines
    for (;;) {
      const stop = line + size
      const fresh = this.parsedLines(text, lineStarts, line, stop)
      if (stop >= lineStarts.length) {
        blocks.push(...fresh)
        yield fresh
        break
      }
      // Blocks whose successor starts two lines before the cut ended as they would in the whole text
      // (whether a line starts a block can depend on the line after it).
      let keep = 0
      while (keep + 1 < fresh.length && (fresh[keep + 1]?.startLine ?? stop) <= stop - 2) keep++
      if (keep === 0) {
        size *= 2
        continue
      }
      const batch = fresh.slice(0, keep)
      blocks.push(...batch)
      const asked = yield batch
      line = fresh[keep]?.startLine ?? stop
      size = asked ?? batchLines
    }
    this.keep({ text, lineStarts, blocks, hasReferences: false }, source)
  }

  private keep(parsed: Parsed, source: string): void {
    this.last = parsed
    this.lastSource = source
  }

  /** The blocks of the lines from start up to (not including) stop, parsed as a text of their own. */
  private parsedLines(text: string, lineStarts: number[], start: number, stop: number, env: Env = {}): ParsedBlock[] {
    const end = stop < lineStarts.length ? lineStarts[stop] : text.length
    return topLevelBlocks(this.md, text.slice(lineStarts[start] ?? text.length, end), env, start)
  }

  /** The blocks after an edit, or null when the text is better parsed whole (also when more than maxLines need parsing). */
  private reparsed(previous: Parsed, text: string, maxLines: number): Parsed | null {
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
    if (stopLine - startLine > maxLines) {
      return null
    }

    const env: Env = {}
    const fresh = this.parsedLines(text, lineStarts, startLine, stopLine, env)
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
