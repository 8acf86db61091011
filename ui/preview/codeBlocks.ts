import type { Env, MarkdownIt, Token } from 'markdown-it'
import type { Diagram } from './diagrams'
import { displayMath, type MathRender } from './math'

/** What a block is rendered with; fencesRendered counts its fences as they render. */
export interface PreviewEnv extends Env {
  fencesRendered: number
  /** Index in the whole document of the block's first fence (the copy buttons number all fences in order). */
  codeBase: number
  /** The copy button's text in the interface language. */
  copyText: string
  highlighted: Map<Token, string>
  diagrams: Map<Token, Diagram>
}

/** Fences the preview draws rather than shows as code: formulas and diagrams. */
export const drawnFences = new Set(['math', 'mermaid'])

/** The fence's first info word in lower case ("" when it has none). */
export function fenceInfoWord(md: MarkdownIt, fence: Token): string {
  return md.utils.unescapeAll(fence.info).trim().split(/\s+/)[0]?.toLowerCase() ?? ''
}

/**
 * Fenced code blocks render with a head (label and copy button) above the highlighted or plain
 * code; a `math` fence is a display formula and a `mermaid` fence a diagram (drawn once there, its
 * source until then), without a head.
 */
export function codeBlocks(md: MarkdownIt, renderMath: MathRender): void {
  const escape = md.utils.escapeHtml
  md.renderer.rules.fence = (tokens, idx, _options, env) => {
    const fence = tokens[idx]
    const rendering = env as PreviewEnv
    const { codeBase, copyText, highlighted } = rendering
    if (!fence) {
      return ''
    }
    const index = codeBase + rendering.fencesRendered++
    const word = fenceInfoWord(md, fence)
    if (word === 'math') return displayMath(md, renderMath, fence.content.trim())
    if (word === 'mermaid') {
      const diagram = rendering.diagrams.get(fence)
      if (diagram && 'svg' in diagram) return `<div class="ovek-diagram">${diagram.svg}</div>\n`
      if (diagram) return `<pre class="ovek-diagram-error">${escape(diagram.error)}</pre>\n`
      return `<pre class="ovek-diagram-source"><code>${escape(fence.content)}</code></pre>\n`
    }
    const label = escape(word || 'text')
    const body = highlighted.get(fence) ?? `<pre><code>${escape(fence.content)}</code></pre>\n`
    return (
      '<div class="ovek-code-block"><div class="ovek-code-head">' +
      `<span>${label}</span>` +
      `<button type="button" class="ovek-copy-button" data-ovek-copy="${index}">${escape(copyText)}</button>` +
      `</div>${body}</div>\n`
    )
  }
}

/** A block's fenced code, in order (nested fences included). */
export function fencesOf(tokens: readonly Token[]): Token[] {
  return tokens.filter((token) => token.type === 'fence')
}
