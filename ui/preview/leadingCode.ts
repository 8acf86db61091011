import type { PreviewTheme } from './CodeHighlighter'
import { drawnFences } from './codeBlocks'

/** The lines of a long text the preview parses and shows first. */
const leadingLines = 100

const openingFence = /^( {0,3})(`{3,}|~{3,})(.*)$/
const closingFence = /^ {0,3}(`{3,}|~{3,})[ \t]*$/

export interface LeadingFence {
  /** The fence's first info word in lower case. */
  word: string
  code: string
}

/**
 * The fenced code in the first lines of a Markdown text, as the preview asks for its highlighting.
 * Only top-level fences closed within those lines are read; one in a list or a quote comes out
 * a little different, which costs only a request the preview does not reuse.
 */
export function leadingFences(text: string, lines = leadingLines): LeadingFence[] {
  const rows = text.split(/\r\n?|\n/, lines)
  const fences: LeadingFence[] = []
  for (let row = 0; row < rows.length; row++) {
    const opening = openingFence.exec(rows[row] ?? '')
    if (!opening) continue
    const [, indent = '', marker = '', info = ''] = opening
    if (marker.startsWith('`') && info.includes('`')) continue
    const unindent = new RegExp(`^ {0,${indent.length}}`)
    const body: string[] = []
    let closed = false
    for (row++; row < rows.length; row++) {
      const line = rows[row] ?? ''
      const fence = closingFence.exec(line)?.[1]
      if (fence !== undefined && fence[0] === marker[0] && fence.length >= marker.length) {
        closed = true
        break
      }
      body.push(line.replace(unindent, ''))
    }
    if (closed) fences.push({ word: info.trim().split(/\s+/)[0]?.toLowerCase() ?? '', code: body.join('\n') })
  }
  return fences
}

/**
 * Asks for the highlighting of the code at the top of a Markdown text before the preview is
 * loaded: the first code in a language compiles its grammar, work the highlighting worker can do
 * while the page still takes in the editor.
 */
export function highlightLeadingCode(text: string, theme: PreviewTheme): void {
  const fences = leadingFences(text)
  if (fences.length === 0) return
  import('./HighlightClient').then(
    ({ sharedHighlights }) => {
      for (const { code, word } of fences) if (!drawnFences.has(word)) void sharedHighlights.request(code, word, theme)
    },
    (error: unknown) => console.warn('ovek: the highlighter could not be loaded', error),
  )
}
