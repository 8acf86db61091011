// A link written in a line of Markdown: [text](address "title"), <address> or a bare web address.
const linkPatterns = [
  /!?\[(?:[^\]\\]|\\.)*\]\(\s*(<[^>\n]*>|[^\s()]+(?:\([^\s()]*\)[^\s()]*)*)(?:\s+(?:"[^"]*"|'[^']*'))?\s*\)/g,
  /<((?:https?:\/\/|mailto:)[^\s<>]+)>/gi,
  /\b(?:https?:\/\/|mailto:)(?:[^\s<>()[\]]|\([^\s<>()]*\))*(?:[^\s<>()[\].,;:!?'"]|\([^\s<>()]*\))/gi,
]

/** The address of the link that covers column (1-based, as the editor counts) of line; null when none does. */
export function linkAt(line: string, column: number): string | null {
  const offset = column - 1
  for (const pattern of linkPatterns) {
    for (const match of line.matchAll(pattern)) {
      const start = match.index ?? 0
      if (offset < start || offset >= start + match[0].length) continue
      const address = match[1] ?? match[0]
      return address.startsWith('<') && address.endsWith('>') ? address.slice(1, -1) : address
    }
  }
  return null
}
