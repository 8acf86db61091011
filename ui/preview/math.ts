import type { MarkdownIt, StateBlock, StateInline, Token } from 'markdown-it'

/** Renders TeX as HTML; null while the renderer is not loaded. */
export type MathRender = (tex: string, display: boolean) => string | null

const dollar = 0x24
const space = /\s/
const digit = /\d/

/** The closing delimiter of inline math opened at start (after its delimiter), or -1. */
function closingAt(src: string, start: number, max: number, delimiter: string): number {
  for (let at = src.indexOf(delimiter, start); at !== -1 && at < max; at = src.indexOf(delimiter, at + 1)) {
    if (src[at - 1] !== '\\') return at
  }
  return -1
}

/**
 * `$…$` (no space after the opening `$`, none before the closing one and no digit after it) and
 * `$$…$$` within a line; `\$` stays a dollar sign (the escape rule takes it first).
 */
function inlineMath(state: StateInline, silent: boolean): boolean {
  const { src, pos, posMax } = state
  if (src.charCodeAt(pos) !== dollar) return false
  const display = src.charCodeAt(pos + 1) === dollar
  const delimiter = display ? '$$' : '$'
  const start = pos + delimiter.length
  const first = src[start]
  if (first === undefined || (!display && space.test(first))) return false
  const end = closingAt(src, start, posMax, delimiter)
  if (end <= start || !src.slice(start, end).trim()) return false
  if (!display && (space.test(src[end - 1] ?? '') || digit.test(src[end + 1] ?? ''))) return false
  if (!silent) {
    const token = state.push('math_inline', 'math', 0)
    token.content = src.slice(start, end)
    token.markup = delimiter
  }
  state.pos = end + delimiter.length
  return true
}

/** `$$` opening a line, up to a line ending with `$$`; a blank line before that means it was no formula. */
function blockMath(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const lineText = (line: number) => state.src.slice((state.bMarks[line] ?? 0) + (state.tShift[line] ?? 0), state.eMarks[line]).trimEnd()
  if ((state.sCount[startLine] ?? 0) - state.blkIndent >= 4) return false
  const first = lineText(startLine)
  if (!first.startsWith('$$')) return false
  let content: string
  let next: number
  if (first.length >= 4 && first.endsWith('$$')) {
    content = first.slice(2, -2)
    next = startLine + 1
  } else {
    const lines = [first.slice(2)]
    let line = startLine + 1
    for (; line < endLine; line++) {
      const text = lineText(line)
      if (text === '') return false
      if (text.endsWith('$$')) {
        lines.push(text.slice(0, -2))
        break
      }
      lines.push(text)
    }
    if (line >= endLine) return false
    content = lines.join('\n')
    next = line + 1
  }
  if (!content.trim()) return false
  if (silent) return true
  const token = state.push('math_block', 'math', 0)
  token.block = true
  token.content = content.trim()
  token.markup = '$$'
  token.map = [startLine, next]
  state.line = next
  return true
}

/** Whether the tokens (inline ones included) hold any math. */
export function holdsMath(tokens: readonly Token[]): boolean {
  return tokens.some((token) => token.type === 'math_block' || (token.type === 'inline' && (token.children ?? []).some((child) => child.type === 'math_inline')))
}

/**
 * Math in Markdown: inline and display formulas render through render once it is loaded; until
 * then (and for the fenced `math` blocks, which render the same way) their source shows as text.
 */
export function mathSyntax(md: MarkdownIt, render: MathRender): void {
  const escape = md.utils.escapeHtml
  md.inline.ruler.after('escape', 'math_inline', inlineMath)
  md.block.ruler.before('fence', 'math_block', blockMath, { alt: ['paragraph', 'reference', 'blockquote', 'list'] })
  md.renderer.rules.math_inline = (tokens, idx) => {
    const token = tokens[idx]
    if (!token) return ''
    const display = token.markup === '$$'
    return render(token.content, display) ?? `<span class="ovek-math-source">${escape(token.markup + token.content + token.markup)}</span>`
  }
  md.renderer.rules.math_block = (tokens, idx) => {
    const token = tokens[idx]
    return token ? displayMath(md, render, token.content) : ''
  }
}

/** A display formula's HTML, or its source until the renderer is loaded. */
export function displayMath(md: MarkdownIt, render: MathRender, tex: string): string {
  const html = render(tex, true)
  return `<div class="ovek-math-display">${html ?? `<pre class="ovek-math-source">${md.utils.escapeHtml(tex)}</pre>`}</div>\n`
}
