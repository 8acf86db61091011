import { describe, expect, it } from 'vitest'
import { normaliseSession } from './sessionSnapshot'

const at = (line: number, column: number) => ({ line, column })

describe('normaliseSession', () => {
  it.each([
    ['null', null],
    ['a number', 3],
    ['a text', '{"rootPath":"/w"}'],
    ['a list', [{ rootPath: '/w' }]],
    ['an object with nothing to restore', {}],
    ['only pseudo-paths', { rootPath: 'ovek://search', tabs: [{ path: 'ovek://untitled' }] }],
    ['an empty root and no tabs', { rootPath: '', tabs: [] }],
  ])('gives no snapshot for %s', (_, stored) => {
    expect(normaliseSession(stored)).toBeNull()
  })

  it.each([
    [
      'a folder without tabs',
      { rootPath: '/w', tabs: [], activeIndex: 0 },
      { rootPath: '/w', tabs: [], activeIndex: 0 },
    ],
    [
      'tabs with "ovek://" paths, non-objects and repeated paths left out, first occurrence kept',
      {
        rootPath: '/w',
        tabs: [
          { path: '/w/a.md', cursor: { line: 4, column: 2 } },
          'x',
          null,
          { path: 'ovek://search' },
          { path: 42 },
          { path: '/w/a.md', cursor: { line: 9, column: 9 } },
          { path: '/w/b.md', cursor: { line: 1, column: 1 } },
        ],
        activeIndex: 1,
      },
      { rootPath: '/w', tabs: [{ path: '/w/a.md', cursor: at(4, 2) }, { path: '/w/b.md', cursor: at(1, 1) }], activeIndex: 1 },
    ],
    [
      'cursors repaired member by member',
      {
        rootPath: null,
        tabs: [
          { path: '/a.md', cursor: { line: 12.9, column: -3 } },
          { path: '/b.md', cursor: { line: 'ten', column: Infinity } },
          { path: '/c.md' },
          { path: '/d.md', cursor: 'here' },
        ],
      },
      {
        rootPath: null,
        tabs: [
          { path: '/a.md', cursor: at(12, 1) },
          { path: '/b.md', cursor: at(1, 1) },
          { path: '/c.md', cursor: at(1, 1) },
          { path: '/d.md', cursor: at(1, 1) },
        ],
        activeIndex: 0,
      },
    ],
    [
      'a root that is not a path, with tabs',
      { rootPath: 'ovek://untitled', tabs: [{ path: '/a.md' }] },
      { rootPath: null, tabs: [{ path: '/a.md', cursor: at(1, 1) }], activeIndex: 0 },
    ],
    [
      'the older form with activePath and cursor',
      { activePath: '/notes/todo.md', cursor: { line: 7, column: 5 } },
      { rootPath: null, tabs: [{ path: '/notes/todo.md', cursor: at(7, 5) }], activeIndex: 0 },
    ],
    [
      'the older form ignored when tabs are there',
      { tabs: [{ path: '/a.md' }], activePath: '/old.md' },
      { rootPath: null, tabs: [{ path: '/a.md', cursor: at(1, 1) }], activeIndex: 0 },
    ],
    [
      'a tabs member that is not a list',
      { rootPath: '/w', tabs: { path: '/w/a.md' }, activeIndex: 3 },
      { rootPath: '/w', tabs: [], activeIndex: 0 },
    ],
  ])('reads %s', (_, stored, expected) => {
    expect(normaliseSession(stored)).toEqual(expected)
  })

  it.each([
    [7, 1],
    [-2, 0],
    [1, 1],
    [1.5, 0],
    ['1', 0],
    [null, 0],
  ])('clamps activeIndex %s with two tabs to %s', (activeIndex, expected) => {
    const snapshot = normaliseSession({ rootPath: '/w', tabs: [{ path: '/w/a.md' }, { path: '/w/b.md' }], activeIndex })
    expect(snapshot?.activeIndex).toBe(expected)
  })
})
