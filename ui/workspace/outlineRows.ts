import type { ComputedRef, InjectionKey } from 'vue'
import { type Heading, headingAt, type OutlineNode } from '../preview/headings'
import type { TreeItem } from './treeKeyboard'

/**
 * What every row of the outline reads from the tree: provided rather than passed down as props, so
 * that a change re-renders only the rows it concerns, not all of a long document's headings.
 */
export interface OutlineState {
  collapsed: ComputedRef<ReadonlySet<string>>
  /** The heading the editor's cursor is under (or its collapsed ancestor). */
  marked: ComputedRef<string | null>
  /** The tree's one row that the Tab key reaches. */
  tabStop: ComputedRef<string | null>
}

export const outlineStateKey: InjectionKey<OutlineState> = Symbol('outline state')

const sameHeading = (a: Heading, b: Heading) => a.slug === b.slug && a.text === b.text && a.level === b.level && a.line === b.line

/**
 * The new tree with the previous tree's node objects wherever a heading and everything under it
 * are unchanged, so the rows of those headings are not rendered again after each parse.
 */
export function keepUnchanged(previous: readonly OutlineNode[], next: OutlineNode[]): OutlineNode[] {
  const known = new Map<string, OutlineNode>()
  const index = (nodes: readonly OutlineNode[]) => {
    for (const node of nodes) {
      known.set(node.heading.slug, node)
      index(node.children)
    }
  }
  index(previous)
  const settle = (nodes: OutlineNode[]): OutlineNode[] =>
    nodes.map((node) => {
      const children = settle(node.children)
      const old = known.get(node.heading.slug)
      const same = old && sameHeading(old.heading, node.heading) && old.children.length === children.length && old.children.every((child, i) => child === children[i])
      return same ? old : { heading: node.heading, children }
    })
  return settle(next)
}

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
