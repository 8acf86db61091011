import type { SearchOptions } from '../core/BackendClient'

/**
 * A query compiled for the text of open tabs. It follows the core's dialect (a linear-time
 * engine's syntax with Unicode word, digit and space classes and Unicode word boundaries), so
 * that a tab and its saved file give the same matches; it is rewritten into the web view's own
 * regular expressions in their Unicode-sets mode.
 */
export interface LocalPattern {
  /** Global; set lastIndex before each exec. */
  readonly regex: RegExp
  /** The query's numbered groups, group 0 included. */
  readonly groupCount: number
  /** Group number of each name (the first group of that name). */
  readonly names: ReadonlyMap<string, number>
}

export type LocalPatternResult = { pattern: LocalPattern } | { error: string }

export type PatternOptions = Pick<SearchOptions, 'query' | 'caseSensitive' | 'wholeWord' | 'isRegex'>

const wordItems = String.raw`\p{L}\p{M}\p{Nd}\p{Pc}\u{200C}\u{200D}`
const spaceItems = String.raw`\u{9}-\u{D}\u{20}\u{85}\u{A0}\u{1680}\u{2000}-\u{200A}\u{2028}\u{2029}\u{202F}\u{205F}\u{3000}`
const word = `[${wordItems}]`
const boundary = `(?:(?<=${word})(?!${word})|(?<!${word})(?=${word}))`
const nonBoundary = `(?:(?<=${word})(?=${word})|(?<!${word})(?!${word}))`

const classEscapes: Record<string, { inside: string; outside: string }> = {
  w: { inside: wordItems, outside: word },
  W: { inside: `[^${wordItems}]`, outside: `[^${wordItems}]` },
  d: { inside: String.raw`\p{Nd}`, outside: String.raw`\p{Nd}` },
  D: { inside: String.raw`\P{Nd}`, outside: String.raw`\P{Nd}` },
  s: { inside: spaceItems, outside: `[${spaceItems}]` },
  S: { inside: `[^${spaceItems}]`, outside: `[^${spaceItems}]` },
}

// ASCII only, as in the core.
const posixClasses: Record<string, string> = {
  alnum: '0-9A-Za-z',
  alpha: 'A-Za-z',
  ascii: String.raw`\u{0}-\u{7F}`,
  blank: String.raw`\u{9}\u{20}`,
  cntrl: String.raw`\u{0}-\u{1F}\u{7F}`,
  digit: '0-9',
  graph: String.raw`\u{21}-\u{7E}`,
  lower: 'a-z',
  print: String.raw`\u{20}-\u{7E}`,
  punct: String.raw`\u{21}-\u{2F}\u{3A}-\u{40}\u{5B}-\u{60}\u{7B}-\u{7E}`,
  space: String.raw`\u{9}-\u{D}\u{20}`,
  upper: 'A-Z',
  word: '0-9A-Za-z_',
  xdigit: '0-9A-Fa-f',
}

const generalCategories = new Set(
  'C Cc Cf Co Cs L Ll Lm Lo Lt Lu M Mc Me Mn N Nd Nl No P Pc Pd Pe Pf Pi Po Ps S Sc Sk Sm So Z Zl Zp Zs'.split(' '),
)
const controlEscapes: Record<string, number> = { a: 7, f: 12, t: 9, n: 10, r: 13, v: 11 }
const groupName = /^[\p{Lu}\p{Ll}\p{Lt}\p{Lm}\p{Lo}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}]+$/u

interface Flags {
  i: boolean
  m: boolean
  s: boolean
  U: boolean
}

/** A piece of the translated pattern; `fold` is the case-folding state of an atom that case can change. */
interface Token {
  text: string
  fold: boolean | null
}

class PatternError extends Error {}

let modifierSupport: boolean | null = null

/** Whether this engine has inline flag groups such as (?i:…). */
function supportsModifiers(): boolean {
  if (modifierSupport === null) {
    try {
      new RegExp('(?i:a)', 'v')
      modifierSupport = true
    } catch {
      modifierSupport = false
    }
  }
  return modifierSupport
}

function codePoint(text: string): string {
  return `\\u{${(text.codePointAt(0) ?? 0).toString(16).toUpperCase()}}`
}

/** A character as a pattern atom that means only itself, inside brackets or out. */
function literal(char: string): string {
  return /^[A-Za-z0-9]$/.test(char) ? char : codePoint(char)
}

function hasCase(char: string): boolean {
  return char.toLowerCase() !== char.toUpperCase()
}

function isOctal(char: string | undefined): boolean {
  return char !== undefined && char >= '0' && char <= '7'
}

function isHex(char: string | undefined): boolean {
  return char !== undefined && /^[0-9A-Fa-f]$/.test(char)
}

/** \Q…\E quoted as in the core: each character escaped, so that it means itself wherever it stands. */
function unquote(chars: readonly string[]): string[] {
  const out: string[] = []
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i] as string
    if (c !== '\\' || i + 1 >= chars.length) {
      out.push(c)
      continue
    }
    if (chars[i + 1] !== 'Q') {
      out.push(c, chars[++i] as string)
      continue
    }
    i += 2
    for (; i < chars.length && !(chars[i] === '\\' && chars[i + 1] === 'E'); i++) {
      const q = chars[i] as string
      if (/^[A-Za-z0-9_]$/.test(q) || (q.codePointAt(0) ?? 0) >= 0x80) out.push(q)
      else if (q === '\0') out.push('\\', 'x', '0', '0')
      else out.push('\\', q)
    }
    i += 1
  }
  return out
}

/** Translates one query, already escaped and wrapped as the core does, into tokens. */
class Translator {
  private readonly chars: string[]
  private at = 0
  private flags: Flags
  private readonly saved: Flags[] = []
  private groups = 0
  readonly names = new Map<string, number>()
  readonly tokens: Token[] = []

  constructor(pattern: string, caseSensitive: boolean) {
    this.chars = unquote([...pattern])
    this.flags = { i: !caseSensitive, m: false, s: false, U: false }
  }

  get groupCount(): number {
    return this.groups + 1
  }

  run(): void {
    while (this.at < this.chars.length) this.step()
    if (this.saved.length > 0) throw new PatternError('missing )')
  }

  private peek(offset = 0): string | undefined {
    return this.chars[this.at + offset]
  }

  private emit(text: string, fold: boolean | null = null): void {
    this.tokens.push({ text, fold })
  }

  private step(): void {
    const c = this.chars[this.at++] as string
    switch (c) {
      case '\\':
        this.escape()
        return
      case '.':
        this.emit(this.flags.s ? '[^]' : String.raw`[^\n]`)
        return
      case '^':
        this.emit(this.flags.m ? String.raw`(?:(?<![^\n]))` : '(?:^)')
        return
      case '$':
        this.emit(this.flags.m ? String.raw`(?:(?![^\n]))` : '(?:$)')
        return
      case '(':
        this.openGroup()
        return
      case ')':
        if (this.saved.length === 0) throw new PatternError('unexpected )')
        this.flags = this.saved.pop() as Flags
        this.emit(')')
        return
      case '[':
        this.emit(this.characterClass(), this.flags.i)
        return
      case '|':
        this.emit('|')
        return
      case '*':
      case '+':
      case '?':
        this.quantifier(c)
        return
      case '{': {
        const repeat = /^\{(\d+)(,(\d*))?\}/.exec(this.chars.slice(this.at - 1, this.at + 24).join(''))
        if (repeat === null) break
        this.at += repeat[0].length - 1
        this.quantifier(repeat[0])
        return
      }
    }
    this.emit(literal(c), hasCase(c) ? this.flags.i : null)
  }

  private quantifier(operator: string): void {
    let lazy = this.peek() === '?'
    if (lazy) this.at++
    if (this.flags.U) lazy = !lazy
    this.emit(lazy ? `${operator}?` : operator)
  }

  private openGroup(): void {
    this.saved.push({ ...this.flags })
    if (this.peek() !== '?') {
      this.groups++
      this.emit('(')
      return
    }
    const rest = this.chars.slice(this.at + 1, this.at + 3).join('')
    if (rest.startsWith('P<') || (rest.startsWith('<') && rest !== '<=' && rest !== '<!')) {
      this.namedGroup(rest.startsWith('P') ? 3 : 2)
      return
    }
    if (rest.startsWith(':')) {
      this.at += 2
      this.emit('(?:')
      return
    }
    this.at++
    const flags = { ...this.flags }
    let negated = false
    let sawFlag = false
    for (;;) {
      const f = this.chars[this.at++]
      if (f === 'i' || f === 'm' || f === 's' || f === 'U') {
        flags[f] = !negated
        sawFlag = true
      } else if (f === '-' && !negated) {
        negated = true
        sawFlag = false
      } else if ((f === ':' || f === ')') && (!negated || sawFlag)) {
        if (f === ')') {
          this.saved.pop()
        } else {
          this.emit('(?:')
        }
        this.flags = flags
        return
      } else {
        throw new PatternError('invalid or unsupported Perl syntax: (?')
      }
    }
  }

  private namedGroup(skip: number): void {
    const start = this.at + skip
    const end = this.chars.indexOf('>', start)
    const name = end < 0 ? '' : this.chars.slice(start, end).join('')
    if (!groupName.test(name)) throw new PatternError('invalid named capture group')
    this.groups++
    if (!this.names.has(name)) this.names.set(name, this.groups)
    this.at = end + 1
    this.emit('(')
  }

  private escape(): void {
    const e = this.chars[this.at++]
    if (e === undefined) throw new PatternError('trailing \\')
    const cls = classEscapes[e]
    if (cls !== undefined) {
      this.emit(cls.outside)
      return
    }
    switch (e) {
      case 'b':
        this.emit(boundary)
        return
      case 'B':
        this.emit(nonBoundary)
        return
      case 'A':
        this.emit('(?:^)')
        return
      case 'z':
        this.emit('(?:$)')
        return
      case 'p':
      case 'P':
        this.emit(this.property(e), this.flags.i)
        return
    }
    const char = this.escapedChar(e)
    this.emit(literal(char), hasCase(char) ? this.flags.i : null)
  }

  /** The character an escape stands for, its first character already read. */
  private escapedChar(e: string): string {
    const control = controlEscapes[e]
    if (control !== undefined) return String.fromCodePoint(control)
    if (e === 'x') return String.fromCodePoint(this.hex())
    if (e === '0' || (e >= '1' && e <= '7' && isOctal(this.peek()))) {
      let value = Number(e)
      for (let k = 0; k < 2 && isOctal(this.peek()); k++) value = value * 8 + Number(this.chars[this.at++])
      return String.fromCodePoint(value)
    }
    const code = e.codePointAt(0) ?? 0
    if (code < 0x80 && !/^[A-Za-z0-9]$/.test(e)) return e
    throw new PatternError(`invalid escape sequence: \\${e}`)
  }

  private hex(): number {
    if (this.peek() === '{') {
      const end = this.chars.indexOf('}', this.at)
      const digits = end < 0 ? '' : this.chars.slice(this.at + 1, end).join('')
      const value = /^[0-9A-Fa-f]{1,8}$/.test(digits) ? parseInt(digits, 16) : NaN
      if (!(value <= 0x10ffff)) throw new PatternError('invalid escape sequence: \\x')
      this.at = end + 1
      return value
    }
    if (!isHex(this.peek()) || !isHex(this.peek(1))) throw new PatternError('invalid escape sequence: \\x')
    const value = parseInt(this.chars.slice(this.at, this.at + 2).join(''), 16)
    this.at += 2
    return value
  }

  /** \p or \P, its letter already read: a general category, Any, or a script. */
  private property(letter: string): string {
    let name: string
    if (this.peek() === '{') {
      const end = this.chars.indexOf('}', this.at)
      if (end < 0) throw new PatternError('invalid character class range')
      name = this.chars.slice(this.at + 1, end).join('')
      this.at = end + 1
    } else {
      name = this.chars[this.at++] ?? ''
    }
    let negated = letter === 'P'
    if (name.startsWith('^')) {
      negated = !negated
      name = name.slice(1)
    }
    if (!/^[A-Za-z_]+$/.test(name)) throw new PatternError(`invalid character class range: \\p{${name}}`)
    const value = generalCategories.has(name) || name === 'Any' ? name : `Script=${name}`
    return `\\${negated ? 'P' : 'p'}{${value}}`
  }

  /** A bracketed class, its "[" already read, in Unicode-sets syntax. */
  private characterClass(): string {
    let negated = false
    if (this.peek() === '^') {
      negated = true
      this.at++
    }
    const items: string[] = []
    let first = true
    for (;;) {
      const c = this.peek()
      if (c === undefined) throw new PatternError('missing ]')
      if (c === ']' && !first) {
        this.at++
        break
      }
      first = false
      if (c === '[' && this.peek(1) === ':') {
        const posix = this.posixClass()
        if (posix !== null) {
          items.push(posix)
          continue
        }
      }
      if (c === '\\') {
        const set = this.classSetEscape()
        if (set !== null) {
          items.push(set)
          continue
        }
      }
      const low = this.classChar()
      if (this.peek() === '-' && this.peek(1) !== undefined && this.peek(1) !== ']') {
        this.at++
        if (this.peek() === '\\' && this.classSetEscape(false) !== null) throw new PatternError('invalid character class range')
        const high = this.classChar()
        if ((high.codePointAt(0) ?? 0) < (low.codePointAt(0) ?? 0)) throw new PatternError('invalid character class range')
        items.push(`${literal(low)}-${literal(high)}`)
      } else {
        items.push(literal(low))
      }
    }
    return `[${negated ? '^' : ''}${items.join('')}]`
  }

  /** [:name:] or [:^name:] at the current place, or null when there is none. */
  private posixClass(): string | null {
    const text = this.chars.slice(this.at, this.at + 12).join('')
    const found = /^\[:(\^?)([a-z]+):\]/.exec(text)
    if (found === null) return null
    const items = posixClasses[found[2] as string]
    if (items === undefined) throw new PatternError(`invalid character class range: [:${found[1]}${found[2]}:]`)
    this.at += [...found[0]].length
    return found[1] === '^' ? `[^${items}]` : items
  }

  /** A class escape (\d, \p{…}, …) at the current backslash; null for one that stands for a character. */
  private classSetEscape(consume = true): string | null {
    const e = this.peek(1) as string
    const cls = classEscapes[e]
    if (cls !== undefined) {
      if (consume) this.at += 2
      return cls.inside
    }
    if (e !== 'p' && e !== 'P') return null
    if (!consume) return ''
    this.at += 2
    return this.property(e)
  }

  private classChar(): string {
    const c = this.chars[this.at++] as string
    if (c !== '\\') return c
    const e = this.chars[this.at++]
    if (e === undefined) throw new PatternError('missing ]')
    return this.escapedChar(e)
  }
}

function escapeLiteral(query: string, caseSensitive: boolean): Token[] {
  return [...query].map((c) => ({ text: literal(c), fold: hasCase(c) ? !caseSensitive : null }))
}

function wrapWholeWord(tokens: Token[]): Token[] {
  return [{ text: boundary, fold: null }, { text: '(?:', fold: null }, ...tokens, { text: ')', fold: null }, { text: boundary, fold: null }]
}

/** Joins the tokens with one global case flag, or with inline flag groups where the state changes. */
function assemble(tokens: readonly Token[], caseSensitive: boolean): { source: string; fold: boolean } {
  const folds = new Set(tokens.map((t) => t.fold).filter((f): f is boolean => f !== null))
  if (folds.size <= 1) {
    return { source: tokens.map((t) => t.text).join(''), fold: folds.size === 1 ? folds.has(true) : !caseSensitive }
  }
  if (!supportsModifiers()) throw new PatternError('case flags that change within the pattern are not supported for open tabs')
  return { source: tokens.map((t) => (t.fold === true ? `(?i:${t.text})` : t.text)).join(''), fold: false }
}

/** The pattern for the query, or the reason it cannot be built. */
export function buildLocalPattern(options: PatternOptions): LocalPatternResult {
  const { query, caseSensitive, wholeWord, isRegex } = options
  try {
    let tokens: Token[]
    let groupCount = 1
    let names: ReadonlyMap<string, number> = new Map()
    if (isRegex) {
      const translator = new Translator(wholeWord ? String.raw`\b(?:${query})\b` : query, caseSensitive)
      translator.run()
      ;({ tokens, groupCount, names } = translator)
    } else {
      tokens = escapeLiteral(query, caseSensitive)
      if (wholeWord) tokens = wrapWholeWord(tokens)
    }
    const { source, fold } = assemble(tokens, caseSensitive)
    return { pattern: { regex: new RegExp(source, fold ? 'giv' : 'gv'), groupCount, names } }
  } catch (error) {
    if (error instanceof PatternError) return { error: error.message }
    if (error instanceof SyntaxError) return { error: error.message.replace(/^Invalid regular expression: /, '') }
    throw error
  }
}

/** The leftmost match starting at or after UTF-16 offset `from`. */
export function findFrom(pattern: LocalPattern, text: string, from: number): RegExpExecArray | null {
  pattern.regex.lastIndex = from
  return pattern.regex.exec(text)
}

/** The offset just past the character at `offset`: surrogate pairs move two units. */
export function nextCharOffset(text: string, offset: number): number {
  const code = text.charCodeAt(offset)
  return code >= 0xd800 && code <= 0xdbff && offset + 1 < text.length ? offset + 2 : offset + 1
}
