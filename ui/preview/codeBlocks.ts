import type { Env, MarkdownIt, Token } from 'markdown-it'

/** Filled while one document is rendered: the fences' raw texts and their highlighted HTML by token index. */
export interface PreviewEnv extends Env {
  codes: string[]
  highlighted: Map<number, string>
}

/** The fence's first info word in lower case ("" when it has none). */
export function fenceInfoWord(md: MarkdownIt, fence: Token): string {
  return md.utils.unescapeAll(fence.info).trim().split(/\s+/)[0]?.toLowerCase() ?? ''
}

/** Fenced code blocks render with a head (label and copy button) above the highlighted or plain code. */
export function codeBlocks(md: MarkdownIt, copyText: () => string): void {
  const escape = md.utils.escapeHtml
  md.renderer.rules.fence = (tokens, idx, _options, env) => {
    const fence = tokens[idx]
    const { codes, highlighted } = env as PreviewEnv
    if (!fence) {
      return ''
    }
    const index = codes.push(fence.content) - 1
    const label = escape(fenceInfoWord(md, fence) || 'text')
    const body = highlighted.get(idx) ?? `<pre><code>${escape(fence.content)}</code></pre>\n`
    return (
      '<div class="ovek-code-block"><div class="ovek-code-head">' +
      `<span>${label}</span>` +
      `<button type="button" class="ovek-copy-button" data-ovek-copy="${index}">${escape(copyText())}</button>` +
      `</div>${body}</div>\n`
    )
  }
}
