/** One visible row of the tree, in drawing order. */
export interface TreeItem {
  path: string
  name: string
  isDir: boolean
  expanded: boolean
  /** The folder row above it, or null at the top level. */
  parent: string | null
}

export type TreeMove = { focus: string } | { toggle: string } | null

/** What an arrow, Home or End key does on the row of `current`, as the tree pattern of WAI-ARIA has it. */
export function treeMove(items: readonly TreeItem[], current: string, key: string): TreeMove {
  const index = items.findIndex((item) => item.path === current)
  const item = items[index]
  if (item === undefined) return null
  const focus = (target: TreeItem | undefined) => (target === undefined ? null : { focus: target.path })
  switch (key) {
    case 'ArrowDown':
      return focus(items[index + 1])
    case 'ArrowUp':
      return focus(items[index - 1])
    case 'Home':
      return focus(items[0])
    case 'End':
      return focus(items.at(-1))
    case 'ArrowRight':
      if (!item.isDir) return null
      if (!item.expanded) return { toggle: item.path }
      return focus(items[index + 1]?.parent === item.path ? items[index + 1] : undefined)
    case 'ArrowLeft':
      if (item.isDir && item.expanded) return { toggle: item.path }
      return item.parent === null ? null : { focus: item.parent }
    default:
      return null
  }
}

export const typeAheadResetMs = 500

/**
 * Letters typed on the tree jump to the next row whose name starts with them. Letters typed in
 * quick succession form one prefix; one letter typed again and again goes round its rows.
 */
export class TypeAhead {
  private typed = ''
  private last = -Infinity

  constructor(private readonly now: () => number = () => performance.now()) {}

  find(items: readonly TreeItem[], current: string | null, char: string): string | null {
    const time = this.now()
    this.typed = time - this.last > typeAheadResetMs ? char : this.typed + char
    this.last = time
    const lower = this.typed.toLowerCase()
    const repeated = [...lower].every((c) => c === lower[0])
    const start = items.findIndex((item) => item.path === current)
    // A longer prefix may still fit the current row; a new or repeated letter moves on.
    const from = lower.length > 1 && !repeated ? Math.max(start, 0) : start + 1
    const ordered = [...items.slice(from), ...items.slice(0, from)]
    const match = (prefix: string) => ordered.find((item) => item.name.toLowerCase().startsWith(prefix))
    return (match(lower) ?? (repeated ? match(lower[0] as string) : undefined))?.path ?? null
  }
}
