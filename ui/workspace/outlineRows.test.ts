import { describe, expect, it } from 'vitest'
import { type Heading, outlineTree } from '../preview/headings'
import { keepUnchanged } from './outlineRows'

const heading = (text: string, level: number, line: number): Heading => ({ level, text, slug: text.toLowerCase(), line, block: line })

describe('keeping unchanged outline nodes across parses', () => {
  const before = outlineTree([heading('A', 1, 0), heading('B', 2, 2), heading('C', 2, 4), heading('D', 1, 6), heading('E', 2, 8)])

  it.each([
    ['nothing changed', [heading('A', 1, 0), heading('B', 2, 2), heading('C', 2, 4), heading('D', 1, 6), heading('E', 2, 8)], ['A', 'B', 'C', 'D', 'E']],
    ['a heading renamed', [heading('A', 1, 0), heading('B', 2, 2), heading('C', 2, 4), heading('D', 1, 6), heading('X', 2, 8)], ['A', 'B', 'C']],
    ['lines moved below an edit', [heading('A', 1, 0), heading('B', 2, 2), heading('C', 2, 4), heading('D', 1, 7), heading('E', 2, 9)], ['A', 'B', 'C']],
    ['a heading gone', [heading('A', 1, 0), heading('B', 2, 2), heading('D', 1, 6), heading('E', 2, 8)], ['B', 'D', 'E']],
    ['a level changed', [heading('A', 1, 0), heading('B', 3, 2), heading('C', 2, 4), heading('D', 1, 6), heading('E', 2, 8)], ['C', 'D', 'E']],
  ])('%s: the nodes kept are those of %j', (_, headings, kept) => {
    const old = new Set<unknown>()
    const walk = (nodes: typeof before) => nodes.forEach((node) => (old.add(node), walk(node.children)))
    walk(before)
    const found: string[] = []
    const check = (nodes: typeof before) => nodes.forEach((node) => (old.has(node) && found.push(node.heading.text), check(node.children)))
    const after = keepUnchanged(before, outlineTree(headings))
    check(after)
    expect(found).toEqual(kept)
    expect(after.map((node) => node.heading.text)).toEqual(outlineTree(headings).map((node) => node.heading.text))
  })
})
