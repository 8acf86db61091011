import { describe, expect, it } from 'vitest'
import { EditorStore } from './EditorStore'

describe('EditorStore', () => {
  it.each([
    ['', 0, 1],
    ['a\n', 2, 2],
    ['😀', 1, 1],
    ['😀😀\uDE00x\uD83D', 5, 1],
    ['e\u0301', 2, 1],
    ['a\r\nb', 4, 2],
  ])('%j has %i characters and %i lines', (text, chars, lines) => {
    const store = new EditorStore()
    store.setContent(text)
    expect([store.charCount, store.lineCount]).toEqual([chars, lines])
  })

  it('is dirty until the text is typed back', () => {
    const store = new EditorStore()
    store.loadDocument('abc')
    store.setContent('abcd')
    expect(store.isDirty).toBe(true)
    store.setContent('abc')
    expect(store.isDirty).toBe(false)
  })

  it('parks a document with its cursor and brings it back', () => {
    const store = new EditorStore()
    store.loadDocument('saved')
    store.setContent('edited')
    store.setCursor(3, 4)
    store.stashBuffer('/a.md')
    store.loadDocument('other')
    expect(store.dirtyBufferPaths).toEqual(new Set(['/a.md']))

    expect(store.activateBuffer('/a.md')).toBe(true)
    expect([store.content, store.savedContent, store.cursorLine, store.cursorColumn, store.hasBuffer('/a.md')]).toEqual([
      'edited',
      'saved',
      3,
      4,
      false,
    ])
    expect(store.activateBuffer('/missing.md')).toBe(false)
  })

  it('hands a restored buffer its cursor to apply on first activation', () => {
    const store = new EditorStore()
    store.setRestoredBuffer('/a.md', 'text', { line: 5, column: 2 })
    store.activateBuffer('/a.md')
    expect([store.pendingCursor, store.isDirty]).toEqual([{ line: 5, column: 2 }, false])
  })

  it('asks the host again for an equal cursor position', () => {
    const store = new EditorStore()
    store.requestCursor({ line: 2, column: 1 })
    const first = store.pendingCursor
    store.requestCursor({ line: 2, column: 1 })
    expect(store.pendingCursor).toEqual(first)
    expect(store.pendingCursor).not.toBe(first)
  })

  it('a heading jump moves the cursor to its line and is told apart from the same jump again, until another document shows', () => {
    const store = new EditorStore()
    store.jumpToHeading('intro', 4)
    const first = store.headingJump
    store.jumpToHeading('intro', 4)
    expect([store.pendingCursor, store.headingJump?.slug, store.headingJump?.line]).toEqual([{ line: 5, column: 1 }, 'intro', 4])
    expect(store.headingJump?.seq).not.toBe(first?.seq)
    store.loadDocument('other')
    expect(store.headingJump).toBeNull()
  })

  it('re-keys buffers under a renamed folder only', () => {
    const store = new EditorStore()
    for (const path of ['/w/a/x.md', '/w/ab.md']) {
      store.loadDocument(path)
      store.stashBuffer(path)
    }
    const before = store.buffers
    store.renameBufferPaths('/w/none', '/w/z')
    expect(store.buffers).toBe(before)
    store.renameBufferPaths('/w/a', '/w/z')
    expect([...store.buffers.keys()]).toEqual(['/w/z/x.md', '/w/ab.md'])
  })

  it('clamps the scroll progress', () => {
    const store = new EditorStore()
    store.setScrollProgress(1.5)
    expect(store.scrollProgress).toBe(1)
    store.setScrollProgress(-1)
    expect(store.scrollProgress).toBe(0)
  })
})
