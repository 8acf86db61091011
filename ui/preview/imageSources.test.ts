import { describe, expect, it } from 'vitest'
import { normalizedPath } from './addresses'
import { blockReason, imageSource } from './imageSources'

const doc = '/notes/day/today.md'

describe('imageSource', () => {
  it.each([
    ['pics/a.png', doc, { kind: 'file', path: '/notes/day/pics/a.png' }],
    ['./a.png', doc, { kind: 'file', path: '/notes/day/a.png' }],
    ['../shared/b.jpg', doc, { kind: 'file', path: '/notes/shared/b.jpg' }],
    ['../../../../up.png', doc, { kind: 'file', path: '/up.png' }],
    ['my%20photo.png', doc, { kind: 'file', path: '/notes/day/my photo.png' }],
    ['caf%C3%A9.gif', doc, { kind: 'file', path: '/notes/day/café.gif' }],
    ['bad%E0%A4%A.png', doc, { kind: 'file', path: '/notes/day/bad%E0%A4%A.png' }],
    ['a.svg#layer', doc, { kind: 'file', path: '/notes/day/a.svg' }],
    ['a.png?v=2', doc, { kind: 'file', path: '/notes/day/a.png' }],
    ['a%23b.png', doc, { kind: 'file', path: '/notes/day/a#b.png' }],
    ['/abs/c.webp', doc, { kind: 'file', path: '/abs/c.webp' }],
    ['/abs/../c.webp', null, { kind: 'file', path: '/c.webp' }],
    ['  spaced.png  ', doc, { kind: 'file', path: '/notes/day/spaced.png' }],
    ['a.png', null, { kind: 'blocked', reason: 'untitled' }],
    ['', doc, { kind: 'blocked', reason: 'missing' }],
    ['#only', doc, { kind: 'blocked', reason: 'missing' }],
    ['https://example.com/a.png', doc, { kind: 'blocked', reason: 'remote' }],
    ['HTTP://example.com/a.png', doc, { kind: 'blocked', reason: 'remote' }],
    ['//example.com/a.png', doc, { kind: 'blocked', reason: 'remote' }],
    ['file:///etc/a.png', doc, { kind: 'blocked', reason: 'refused' }],
    ['javascript:alert(1)', doc, { kind: 'blocked', reason: 'refused' }],
    ['ovek-app://x/a.png', doc, { kind: 'blocked', reason: 'refused' }],
    ['data:image/png;base64,iVBORw0KGgo=', doc, { kind: 'inline' }],
    ['DATA:image/jpeg,xyz', null, { kind: 'inline' }],
    ['data:image/svg+xml;base64,PHN2Zz4=', doc, { kind: 'blocked', reason: 'refused' }],
    ['data:text/html,<script>', doc, { kind: 'blocked', reason: 'refused' }],
  ])('%s in %s', (src, documentPath, expected) => {
    expect(imageSource(src, documentPath)).toEqual(expected)
  })

  it('resolves a name at the top of the file system against the root', () => {
    expect(imageSource('a.png', '/top.md')).toEqual({ kind: 'file', path: '/a.png' })
    expect(normalizedPath('/a/./b//c/..')).toBe('/a/b')
  })
})

describe('blockReason', () => {
  it.each([
    ['outside', 'outside'],
    ['noWorkspace', 'outside'],
    ['notFound', 'missing'],
    ['dangling', 'missing'],
    ['resolveFailed: No such file or directory (os error 2)', 'missing'],
    ['resolveFailed: Not a directory (os error 20)', 'missing'],
    ['tooLarge: 52428801 > 52428800 bytes', 'tooLarge'],
    ['unsupported', 'notImage'],
    ['isDirectory', 'notImage'],
    ['readFailed: Permission denied (os error 13)', 'unreadable'],
    [new Error('bridge gone'), 'unreadable'],
  ])('%s', (error, reason) => {
    expect(blockReason(error)).toBe(reason)
  })
})
