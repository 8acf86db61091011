import { describe, expect, it, vi } from 'vitest'
import { standardizeDom } from '../testing/standardDom'
import { PreviewDocument } from './PreviewDocument'
import { createSanitizer } from './sanitizer'

standardizeDom(document)

function preview(notice = (alt: string) => `blocked ${alt}`) {
  const content = document.createElement('div')
  const sanitize = vi.fn(createSanitizer(notice))
  return { content, sanitize, shown: new PreviewDocument(content, sanitize) }
}

const p = (text: string) => `<p>${text}</p>\n`

describe('PreviewDocument', () => {
  it.each([
    ['an edited block', ['a', 'b', 'c'], ['a', 'B', 'c']],
    ['an added block', ['a', 'c'], ['a', 'b', 'c']],
    ['a removed block', ['a', 'b', 'c'], ['a', 'c']],
    ['the first and the last changed', ['a', 'b', 'c'], ['x', 'b', 'y']],
    ['repeated blocks', ['a', 'a', 'b', 'a'], ['a', 'b', 'a', 'a', 'a']],
    ['blocks that moved', ['a', 'b', 'c', 'd'], ['d', 'c', 'b', 'a']],
    ['everything gone', ['a', 'b'], []],
  ])('shows the same as a fresh showing after %s', (_, first, second) => {
    const { content, shown } = preview()
    shown.show(first.map(p))
    shown.show(second.map(p))
    const fresh = preview()
    fresh.shown.show(second.map(p))
    expect(content.innerHTML).toBe(fresh.content.innerHTML)
  })

  it('sanitises only the new blocks, in one pass, and keeps the nodes of the others', () => {
    const { content, sanitize, shown } = preview()
    shown.show([p('a'), p('b'), p('c')])
    const [first, , last] = content.querySelectorAll('p')
    sanitize.mockClear()
    shown.show([p('a'), p('new'), p('c'), p('d')])
    expect(sanitize).toHaveBeenCalledOnce()
    expect(sanitize.mock.calls[0]?.[0]).not.toContain('<p>a</p>')
    const now = content.querySelectorAll('p')
    expect(now[0]).toBe(first)
    expect(now[2]).toBe(last)
    expect([...now].map((el) => el.textContent)).toEqual(['a', 'new', 'c', 'd'])
  })

  it('makes at most limit new blocks per showing, the beginning first', () => {
    const { content, sanitize, shown } = preview()
    const blocks = ['a', 'b', 'c', 'd', 'e'].map(p)
    shown.show([p('a'), p('x'), p('e')])
    sanitize.mockClear()
    expect(shown.show(blocks, '', 2)).toBe(false)
    expect([...content.querySelectorAll('p')].map((el) => el.textContent)).toEqual(['a', 'b', 'c'])
    expect(shown.show(blocks, '', 2)).toBe(true)
    expect([...content.querySelectorAll('p')].map((el) => el.textContent)).toEqual(['a', 'b', 'c', 'd', 'e'])
    expect(sanitize).toHaveBeenCalledTimes(2)
  })

  it('sanitises every block, also when they are made together', () => {
    const { content, shown } = preview()
    shown.show([p('<img src=x onerror=alert(1)>'), '<a href="javascript:alert(1)">x</a>', '<img src="https://example.com/a.png" alt="cat">'])
    expect(content.innerHTML).toBe('<p><span class="ovek-blocked-image">blocked x</span></p>\n<a>x</a><span class="ovek-blocked-image">blocked cat</span>')
  })

  it('sanitises a block on its own when its markup escapes the wrapper', () => {
    const { content, shown } = preview()
    shown.show([p('a'), '</div><p>loose</p><div>', p('c')])
    expect([...content.querySelectorAll('p')].map((el) => el.textContent)).toEqual(['a', 'loose', 'c'])
    expect(content.querySelector('[data-ovek-block]')).toBeNull()
  })

  it('makes every block again when the notices change language', () => {
    const content = document.createElement('div')
    let language = 'en'
    const localized = new PreviewDocument(content, createSanitizer((alt) => `${language}: ${alt}`))
    localized.show(['<img src="https://example.com/a.png" alt="cat">'], 'en')
    language = 'es'
    localized.show(['<img src="https://example.com/a.png" alt="cat">'], 'es')
    expect(content.textContent).toBe('es: cat')
  })
})
