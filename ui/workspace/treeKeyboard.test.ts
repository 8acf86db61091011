import { describe, expect, it } from 'vitest'
import { type TreeItem, treeMove, TypeAhead, typeAheadResetMs } from './treeKeyboard'

const item = (path: string, parent: string | null, isDir = false, expanded = false): TreeItem => ({
  path,
  name: path.split('/').at(-1) as string,
  isDir,
  expanded,
  parent,
})

// docs/ (expanded) > img/ (collapsed), a.md, Notes.md; empty/ (expanded, no children); readme.md
const items = [
  item('/w/docs', null, true, true),
  item('/w/docs/img', '/w/docs', true),
  item('/w/docs/a.md', '/w/docs'),
  item('/w/docs/Notes.md', '/w/docs'),
  item('/w/empty', null, true, true),
  item('/w/readme.md', null),
]

describe('treeMove', () => {
  it.each([
    ['/w/docs', 'ArrowDown', { focus: '/w/docs/img' }],
    ['/w/readme.md', 'ArrowDown', null],
    ['/w/docs', 'ArrowUp', null],
    ['/w/readme.md', 'ArrowUp', { focus: '/w/empty' }],
    ['/w/docs/a.md', 'Home', { focus: '/w/docs' }],
    ['/w/docs/a.md', 'End', { focus: '/w/readme.md' }],
    ['/w/docs/img', 'ArrowRight', { toggle: '/w/docs/img' }],
    ['/w/docs', 'ArrowRight', { focus: '/w/docs/img' }],
    ['/w/empty', 'ArrowRight', null],
    ['/w/docs/a.md', 'ArrowRight', null],
    ['/w/docs', 'ArrowLeft', { toggle: '/w/docs' }],
    ['/w/docs/img', 'ArrowLeft', { focus: '/w/docs' }],
    ['/w/docs/Notes.md', 'ArrowLeft', { focus: '/w/docs' }],
    ['/w/readme.md', 'ArrowLeft', null],
    ['/w/docs', 'Enter', null],
    ['/w/gone.md', 'ArrowDown', null],
  ])('on %s, %s gives %j', (current, key, move) => {
    expect(treeMove(items, current, key)).toEqual(move)
  })
})

describe('type-ahead', () => {
  function typing() {
    let time = 0
    const ahead = new TypeAhead(() => time)
    return {
      type: (current: string | null, chars: string, pause = 0) => {
        time += pause
        let found: string | null = null
        for (const char of chars) found = ahead.find(items, current, char)
        return found
      },
    }
  }

  it('jumps to the next row starting with the letter, whatever its case, going round', () => {
    const t = typing()
    expect([t.type('/w/docs', 'n'), t.type('/w/docs/Notes.md', 'N', typeAheadResetMs + 1), t.type('/w/readme.md', 'd', typeAheadResetMs + 1)]).toEqual([
      '/w/docs/Notes.md',
      '/w/docs/Notes.md',
      '/w/docs',
    ])
  })

  it('letters in quick succession form a prefix that may fit the current row; a pause starts anew', () => {
    const t = typing()
    expect(t.type('/w/readme.md', 'do')).toBe('/w/docs')
    expect(t.type('/w/docs', 'e', typeAheadResetMs + 1)).toBe('/w/empty')
    expect(t.type('/w/empty', 'x', typeAheadResetMs + 1)).toBeNull()
  })

  it('one letter typed again and again goes round the rows starting with it', () => {
    const rows = [item('/w/a.md', null), item('/w/b.md', null), item('/w/b2.md', null), item('/w/c.md', null)]
    const ahead = new TypeAhead(() => 0)
    expect(['b', 'b', 'b'].map((char, i) => ahead.find(rows, ['/w/a.md', '/w/b.md', '/w/b2.md'][i] as string, char))).toEqual([
      '/w/b.md',
      '/w/b2.md',
      '/w/b.md',
    ])
  })
})
