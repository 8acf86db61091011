import { type Heading, headingAt, type OutlineNode } from '../preview/headings'
import type { TreeItem } from './treeKeyboard'

/** One visible heading of the outline, in document order. */
export interface OutlineRow {
  heading: Heading
  /** 0 for a top heading of the tree. */
  depth: number
  /** Position among its siblings, from 1, and their number. */
  position: number
  setSize: number
  hasChildren: boolean
  expanded: boolean
  /** Slug of the heading it is nested under. */
  parent: string | null
}

/** The rows a reader sees: the children of collapsed headings are left out. */
export function outlineRows(tree: readonly OutlineNode[], collapsed: ReadonlySet<string>): OutlineRow[] {
  const rows: OutlineRow[] = []
  const walk = (nodes: readonly OutlineNode[], depth: number, parent: string | null) => {
    nodes.forEach((node, index) => {
      const hasChildren = node.children.length > 0
      const expanded = hasChildren && !collapsed.has(node.heading.slug)
      rows.push({ heading: node.heading, depth, position: index + 1, setSize: nodes.length, hasChildren, expanded, parent })
      if (expanded) walk(node.children, depth + 1, node.heading.slug)
    })
  }
  walk(tree, 0, null)
  return rows
}

/** The rows as the tree keyboard moves over them, a heading's slug standing for its path. */
export function outlineItems(rows: readonly OutlineRow[]): TreeItem[] {
  return rows.map((row) => ({ path: row.heading.slug, name: row.heading.text, isDir: row.hasChildren, expanded: row.expanded, parent: row.parent }))
}

/**
 * The row to mark for a 0-based cursor line: its heading, or, when that heading is hidden in a
 * collapsed one, the collapsed heading (the last visible row before a hidden one is its ancestor).
 */
export function markedRow(rows: readonly OutlineRow[], line: number): string | null {
  return headingAt(rows.map((row) => row.heading), line)?.slug ?? null
}

/** Rows kept in the page beyond each edge of the view, so a scroll of a few rows renders nothing new. */
const overscan = 20

/**
 * The rows to put in the page, [start, end), for a list of count rows of rowHeight pixels scrolled
 * by scrollTop in a view viewHeight high (0 while it is unknown: a first screenful is assumed).
 */
export function rowWindow(count: number, scrollTop: number, viewHeight: number, rowHeight: number): { start: number; end: number } {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight)
  const visible = Math.ceil((viewHeight > 0 ? viewHeight : 1000) / rowHeight) + 1
  return { start: Math.max(0, Math.min(first, count) - overscan), end: Math.min(count, first + visible + overscan) }
}
