import { describe, expect, it } from 'vitest'
import { textChange } from './textChange'

function apply(before: string, change: ReturnType<typeof textChange>): string {
  return before.slice(0, change.start) + change.text + before.slice(change.end)
}

describe('textChange', () => {
  it.each([
    ['one word replaced', 'alpha beta gamma', 'alpha BETA gamma', { start: 6, end: 10, text: 'BETA' }],
    ['text appended', 'abc', 'abcdef', { start: 3, end: 3, text: 'def' }],
    ['text removed', 'abcdef', 'adef', { start: 1, end: 3, text: '' }],
    ['a repeated letter inserted', 'aaa', 'aaaa', { start: 3, end: 3, text: 'a' }],
    ['everything replaced', 'abc', 'xyz', { start: 0, end: 3, text: 'xyz' }],
    ['identical texts', 'same', 'same', { start: 4, end: 4, text: '' }],
    ['an emoji swapped for another with the same high surrogate', 'a😀b', 'a😃b', { start: 1, end: 3, text: '😃' }],
    ['a line feed added after a carriage return', 'a\rb', 'a\r\nb', { start: 1, end: 2, text: '\r\n' }],
    ['a carriage return added before a line feed', 'a\nb', 'a\r\nb', { start: 1, end: 2, text: '\r\n' }],
  ])('%s', (_name, before, after, expected) => {
    const change = textChange(before, after)
    expect(change).toEqual(expected)
    expect(apply(before, change)).toBe(after)
  })
})
