import type { MarkdownIt, StateCore } from 'markdown-it'

const taskMarker = /^\[([ xX])\] /

function markTaskItems(state: StateCore): void {
  const tokens = state.tokens
  for (let n = 2; n < tokens.length; n++) {
    const inline = tokens[n]
    const first = inline?.children?.[0]
    if (
      inline?.type !== 'inline' ||
      tokens[n - 1]?.type !== 'paragraph_open' ||
      tokens[n - 2]?.type !== 'list_item_open' ||
      first?.type !== 'text'
    ) {
      continue
    }
    const marker = taskMarker.exec(first.content)
    if (!marker) {
      continue
    }
    first.content = first.content.slice(4)
    const checkbox = new state.Token('ovek_checkbox', 'input', 0)
    // The item's words name the box, as a label around it would.
    const label = (inline.children ?? []).filter((t) => t.type === 'text' || t.type === 'code_inline').map((t) => t.content).join('')
    checkbox.meta = { checked: marker[1] !== ' ', label: label.trim() }
    inline.children?.unshift(checkbox)
    tokens[n - 2]?.attrJoin('class', 'ovek-task-item')
  }
}

/** List items whose first paragraph starts with "[ ] ", "[x] " or "[X] " show a check box that cannot be toggled. */
export function taskLists(md: MarkdownIt): void {
  md.core.ruler.after('inline', 'ovek-task-lists', markTaskItems)
  md.renderer.rules.ovek_checkbox = (tokens, idx) => {
    const meta = tokens[idx]?.meta as { checked: boolean; label: string } | undefined
    return `<input type="checkbox" disabled${meta?.checked ? ' checked' : ''} aria-label="${md.utils.escapeHtml(meta?.label ?? '')}" />`
  }
}
