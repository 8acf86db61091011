import { describe, expect, it, vi } from 'vitest'
import { standardizeDom } from '../testing/standardDom'
import { type BlockToShow, PreviewDocument } from './PreviewDocument'
import { imageSource } from './imageSources'
import { createSanitizer } from './sanitizer'

standardizeDom(document)

const rules = (notice: (alt: string) => string) => ({ source: (src: string) => imageSource(src, '/d/doc.md'), notice })

function preview(notice = (alt: string) => `blocked ${alt}`) {
  const content = document.createElement('div')
  const sanitize = vi.fn(createSanitizer(rules(notice)))
  const lifetimes = { attach: vi.fn((_: Element) => {}), detach: vi.fn((_: Element) => {}) }
  return { content, sanitize, lifetimes, shown: new PreviewDocument(content, sanitize, lifetimes) }
}

const p = (text: string) => `<p>${text}</p>\n`
const keys = new Map<string, object>()
/** "b" is block b showing "b"; "b:B" is the same block showing "B". */
const blocks = (...names: string[]): BlockToShow[] =>
  names.map((name) => {
    const [key = '', text = key] = name.split(':')
    if (!keys.has(key)) keys.set(key, { key })
    return { key: keys.get(key) as object, html: p(text) }
  })
const texts = (content: HTMLElement) => [...content.querySelectorAll('[data-ovek-block]')].map((el) => el.textContent?.trim())

describe('PreviewDocument', () => {
  it.each([
    ['an edited block', ['a', 'b', 'c'], ['a', 'b:B', 'c']],
    ['an added block', ['a', 'c'], ['a', 'b', 'c']],
    ['a removed block', ['a', 'b', 'c'], ['a', 'c']],
    ['the run moved down', ['a', 'b', 'c'], ['c', 'd', 'e']],
    ['the run moved up', ['c', 'd', 'e'], ['a', 'b', 'c']],
    ['blocks that moved', ['a', 'b', 'c', 'd'], ['d', 'c', 'b', 'a']],
    ['everything gone', ['a', 'b'], []],
  ])('shows the same as a fresh showing after %s', (_, first, second) => {
    const { content, shown } = preview()
    shown.show(blocks(...first), 10, 20)
    shown.show(blocks(...second), 30, 40)
    const fresh = preview()
    fresh.shown.show(blocks(...second), 30, 40)
    expect(content.innerHTML).toBe(fresh.content.innerHTML)
    expect(texts(content)).toEqual(second.map((name) => name.split(':').at(-1)))
  })

  it('puts the run between spacers as tall as the blocks they stand for', () => {
    const { content, shown } = preview()
    shown.show(blocks('a', 'b'), 120, 3400)
    const children = [...content.children] as HTMLElement[]
    expect(children.map((el) => el.className || el.hasAttribute('data-ovek-block'))).toEqual(['ovek-spacer', true, true, 'ovek-spacer'])
    expect([children[0]?.style.height, children[3]?.style.height]).toEqual(['120px', '3400px'])
    expect(children[0]?.getAttribute('aria-hidden')).toBe('true')
  })

  it('sanitises only the new blocks, in one pass, and keeps the elements of the others', () => {
    const { content, sanitize, shown } = preview()
    shown.show(blocks('a', 'b', 'c'), 0, 0)
    const [first, , last] = content.querySelectorAll('[data-ovek-block]')
    sanitize.mockClear()
    expect(shown.show(blocks('a', 'b:new', 'c', 'd'), 0, 0)).toBe(2)
    expect(sanitize).toHaveBeenCalledOnce()
    expect(sanitize.mock.calls[0]?.[0]).not.toContain('<p>a</p>')
    const now = content.querySelectorAll('[data-ovek-block]')
    expect(now[0]).toBe(first)
    expect(now[2]).toBe(last)
    expect(texts(content)).toEqual(['a', 'new', 'c', 'd'])
    sanitize.mockClear()
    expect(shown.show(blocks('b:new', 'c'), 0, 0)).toBe(0)
    expect(sanitize).not.toHaveBeenCalled()
  })

  it('puts one block in place alone, sanitised, keeping the others and what the next showing compares', () => {
    const { content, sanitize, shown } = preview()
    const [a, b, c] = blocks('a', 'b', 'c') as [BlockToShow, BlockToShow, BlockToShow]
    shown.show([a, b, c], 0, 0)
    const [first, , last] = content.querySelectorAll('[data-ovek-block]')
    const coloured = { key: b.key, html: '<p>B<img src=https://x onerror=alert(1)></p>' }
    sanitize.mockClear()
    expect(shown.replace(b.key, coloured.html)).toBe(true)
    expect(sanitize).toHaveBeenCalledOnce()
    const now = content.querySelectorAll('[data-ovek-block]')
    expect([now[0], now[2]]).toEqual([first, last])
    expect(now[1]?.innerHTML).toBe('<p>B<span class="ovek-blocked-image">blocked https://x</span></p>')
    expect([shown.replace(b.key, coloured.html), shown.replace({}, '<p>x</p>')]).toEqual([false, false])
    sanitize.mockClear()
    expect(shown.show([a, coloured, c], 0, 0)).toBe(0)
    expect(shown.elementOf(b.key)).toBe(now[1])
  })

  it('sanitises every block, also when they are made together', () => {
    const { content, shown } = preview()
    const dangerous = [
      '<img src=x onerror=alert(1)>',
      '<a href="javascript:alert(1)">x</a>',
      '<img src="https://example.com/a.png" alt="cat">',
      '<img src="file:///etc/x.png" alt="f">',
      '<img src="a.png" srcset="https://example.com/a.png 2x">',
      '<img data-ovek-image="/etc/s.png" src="https://example.com/s.png" alt="s"><p data-ovek-image="/etc/t.png">t</p>',
    ]
    shown.show(dangerous.map((html) => ({ key: {}, html })), 0, 0)
    expect([...content.querySelectorAll('[data-ovek-block]')].map((el) => el.innerHTML)).toEqual([
      '<img data-ovek-image="/d/x">',
      '<a>x</a>',
      '<span class="ovek-blocked-image">blocked cat</span>',
      '<span class="ovek-blocked-image">blocked f</span>',
      '<img data-ovek-image="/d/a.png">',
      '<span class="ovek-blocked-image">blocked s</span><p data-ovek-image="/etc/t.png">t</p>',
    ])
  })

  it('keeps heading anchors, also those named like page properties', () => {
    const { content, shown } = preview()
    shown.show([{ key: {}, html: '<h1 id="user-content-location">L</h1><h2 id="user-content-cookie">C</h2>' }], 0, 0)
    expect([...content.querySelectorAll('[id]')].map((el) => el.id)).toEqual(['user-content-location', 'user-content-cookie'])
  })

  it('sanitises a block on its own when its markup escapes the wrapper', () => {
    const { content, shown } = preview()
    shown.show([...blocks('a'), { key: {}, html: '</div><p>loose</p><div>' }, ...blocks('c')], 0, 0)
    expect(texts(content)).toEqual(['a', 'loose', 'c'])
    expect(content.children).toHaveLength(5)
  })

  it('makes every block again when the notices change language', () => {
    const content = document.createElement('div')
    let language = 'en'
    const localized = new PreviewDocument(content, createSanitizer(rules((alt) => `${language}: ${alt}`)))
    const image = [{ key: {}, html: '<img src="https://example.com/a.png" alt="cat">' }]
    localized.show(image, 0, 0, 'en')
    language = 'es'
    localized.show(image, 0, 0, 'es')
    expect(content.textContent).toBe('es: cat')
  })

  it('tells of each block as it is shown and, after its successors are in, as it goes', () => {
    const { content, lifetimes, shown } = preview()
    const log: string[] = []
    const name = (el: Element) => el.textContent?.trim() ?? ''
    lifetimes.attach.mockImplementation((el) => void log.push(`+${name(el)}`))
    lifetimes.detach.mockImplementation((el) => void log.push(`-${name(el)}`))
    shown.show(blocks('a', 'b'), 0, 0)
    shown.show(blocks('a', 'b:B'), 0, 0)
    shown.show(blocks('a', 'b:B'), 0, 0, 'other language')
    shown.replace(keys.get('a') as object, p('A'))
    expect(log).toEqual(['+a', '+b', '+B', '-b', '+a', '+B', '-a', '-B', '+A', '-a'])
    expect(texts(content)).toEqual(['A', 'B'])
  })

  it('measures each block from its top to the next one, the last one to the spacer below', () => {
    const { content, shown } = preview()
    shown.show(blocks('a', 'b', 'c'), 500, 0)
    const tops = [500, 540, 700, 760]
    for (const [index, element] of [...content.children].slice(1).entries()) {
      vi.spyOn(element, 'getBoundingClientRect').mockReturnValue({ top: tops[index] } as DOMRect)
    }
    expect(shown.measure()).toEqual([40, 160, 60])
  })
})
