import { describe, expect, it } from 'vitest'
import { linkTarget } from './linkTargets'

const doc = '/notes/day/today.md'

describe('linkTarget', () => {
  it.each([
    ['#plans', doc, { kind: 'heading', fragment: 'plans' }],
    ['?x#plans', doc, { kind: 'heading', fragment: 'plans' }],
    ['other.md', doc, { kind: 'file', path: '/notes/day/other.md', fragment: null }],
    ['../ideas/big%20one.md#step-2', doc, { kind: 'file', path: '/notes/ideas/big one.md', fragment: 'step-2' }],
    ['other.md#caf%C3%A9', doc, { kind: 'file', path: '/notes/day/other.md', fragment: 'café' }],
    ['other.md#', doc, { kind: 'file', path: '/notes/day/other.md', fragment: null }],
    ['./pics/a.png?v=1', doc, { kind: 'file', path: '/notes/day/pics/a.png', fragment: null }],
    ['/abs/file.pdf', null, { kind: 'file', path: '/abs/file.pdf', fragment: null }],
    ['../../../../x.md', doc, { kind: 'file', path: '/x.md', fragment: null }],
    ['other.md', null, { kind: 'none' }],
    ['https://example.com/a#b', doc, { kind: 'outside', address: 'https://example.com/a#b' }],
    ['HTTP://example.com', doc, { kind: 'outside', address: 'HTTP://example.com' }],
    ['mailto:me@example.com', doc, { kind: 'outside', address: 'mailto:me@example.com' }],
    ['https:///nohost', doc, { kind: 'none' }],
    ['javascript:alert(1)#x', doc, { kind: 'none' }],
    ['JaVaScRiPt:alert(1)', doc, { kind: 'none' }],
    ['file:///etc/passwd', doc, { kind: 'none' }],
    ['data:text/html,x', doc, { kind: 'none' }],
    ['//example.com/a', doc, { kind: 'none' }],
    ['', doc, { kind: 'none' }],
  ])('%s in %s', (href, documentPath, expected) => {
    expect(linkTarget(href, documentPath)).toEqual(expected)
  })
})
