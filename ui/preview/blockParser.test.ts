import { describe, expect, it } from 'vitest'
import { IncrementalBlockParser, type ParsedBlock, withInline } from './blockParser'
import type { PreviewEnv } from './codeBlocks'
import { createMarkdownParser } from './markdownModel'

const md = createMarkdownParser()
const newEnv = (): PreviewEnv => ({ fencesRendered: 0, codeBase: 0, copyText: 'Copy', highlighted: new Map(), diagrams: new Map() })

function blocksHtml(blocks: ParsedBlock[]): string {
  const env = newEnv()
  return blocks.map((block) => md.renderer.render(withInline(md, block), md.options, env)).join('')
}

function random(seed: number) {
  let state = seed >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = Math.imul(state ^ (state >>> 15), state | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

// Lines that open, continue, interrupt or end blocks in all the ways that reach across lines.
const lineKinds = [
  '', '', '', 'Some text with *emphasis*', 'more words https://example.com', '# Heading', '## Sub', '---', '===', '***',
  '- item', '- [ ] task', '- [x] done', '  - nested', '  continued', '1. first', '2) second', '> quote', '> - quoted item',
  '>', '> ```', '```', '```js', '~~~', '    indented code', '\tcode', '| a | b |', '|---|---|', '| 1 | 2 |',
  '  ```', '<div>raw</div>', '[link]', 'text\r', '\0', 'x\\',
]

function documentOf(next: () => number, lines: number): string {
  return Array.from({ length: lines }, () => lineKinds[Math.floor(next() * lineKinds.length)]).join('\n')
}

function edited(text: string, next: () => number): string {
  const at = Math.floor(next() * (text.length + 1))
  const pick = next()
  if (pick < 0.3) {
    return text.slice(0, at) + (lineKinds[Math.floor(next() * lineKinds.length)] ?? '') + '\n' + text.slice(at)
  }
  if (pick < 0.5) {
    return text.slice(0, at) + text.slice(at + 1 + Math.floor(next() * 20))
  }
  if (pick < 0.7) {
    return text.slice(0, at) + ['\n', '`', '-', '>', ' ', '#', '|', '[', ']', 'x'][Math.floor(next() * 10)] + text.slice(at)
  }
  if (pick < 0.85) {
    const lineStart = text.lastIndexOf('\n', at - 1) + 1
    return `${text.slice(0, lineStart)}${lineKinds[Math.floor(next() * lineKinds.length)]}\n${text.slice(lineStart)}`
  }
  return text.slice(0, at) + documentOf(next, 1 + Math.floor(next() * 4)) + text.slice(at)
}

describe('IncrementalBlockParser', () => {
  it('gives the same HTML as parsing the whole text, edit after edit', () => {
    const next = random(11)
    for (let run = 0; run < 300; run++) {
      const parser = new IncrementalBlockParser(md)
      let text = documentOf(next, 5 + Math.floor(next() * 40))
      for (let edit = 0; edit < 12; edit++) {
        expect(blocksHtml(parser.parse(text)), JSON.stringify(text)).toBe(md.render(text, newEnv()))
        text = edited(text, next)
      }
    }
  })

  it('gives the same blocks parsing a long text in parts as parsing it whole', () => {
    const next = random(5)
    for (let run = 0; run < 300; run++) {
      const text = documentOf(next, 5 + Math.floor(next() * 60))
      const batches = [...new IncrementalBlockParser(md).parseInBatches(text, 1 + Math.floor(next() * 6))]
      expect(blocksHtml(batches.flat()), JSON.stringify(text)).toBe(md.render(text, newEnv()))
    }
  })

  it('parses in parts, and remembers the text only once all of it is parsed', () => {
    const text = Array.from({ length: 40 }, (_, i) => `Paragraph ${i}.`).join('\n\n')
    const parser = new IncrementalBlockParser(md)
    const batches = parser.parseInBatches(text, 10)
    const first = batches.next()
    expect(first.value).toHaveLength(4)
    const again = parser.parseInBatches(text, 10).next()
    expect(again.value).not.toBe(first.value)
    const all = [first.value as ParsedBlock[], ...batches].flat()
    expect(all).toHaveLength(40)
    expect(parser.parse(text)).toEqual(all)
    expect([...parser.parseInBatches(text, 10)]).toHaveLength(1)
  })

  it("parses a block's inline content when it is first needed, a heading's at once", () => {
    const [heading, paragraph] = new IncrementalBlockParser(md).parse('# A *b*\n\n- [x] some *c* https://x.org\n')
    expect(heading?.inlineParsed).toBe(true)
    expect(paragraph?.inlineParsed).toBe(false)
    expect(paragraph?.tokens.find((token) => token.type === 'inline')?.children).toEqual([])
    expect(blocksHtml(paragraph ? [paragraph] : [])).toBe(md.render('- [x] some *c* https://x.org\n', newEnv()))
    expect(blocksHtml(paragraph ? [paragraph] : [])).toContain('<em>c</em>')
  })

  it('parses a text with a reference definition whole, since the definition reaches back', () => {
    const text = `[x]\n\n${'text\n\n'.repeat(20)}[x]: https://example.com\n`
    const batches = [...new IncrementalBlockParser(md).parseInBatches(text, 4)]
    expect(batches).toHaveLength(1)
    expect(blocksHtml(batches.flat())).toContain('<a href="https://example.com">x</a>')
  })

  it('keeps the blocks an edit does not reach, moved by the lines it added', () => {
    const paragraphs = Array.from({ length: 200 }, (_, i) => `Paragraph ${i}.`)
    const parser = new IncrementalBlockParser(md)
    const before = parser.parse(paragraphs.join('\n\n'))
    paragraphs[100] = 'Paragraph 100,\nnow on two lines.'
    const after = parser.parse(paragraphs.join('\n\n'))
    const kept = after.filter((block) => before.includes(block))
    expect(after).toHaveLength(200)
    expect(kept.length).toBeGreaterThanOrEqual(197)
    expect(after[150]?.startLine).toBe(301)
    expect(blocksHtml(after)).toBe(md.render(paragraphs.join('\n\n'), newEnv()))
  })

  it('parses another long text in the same place in batches, and a short edit of it at once', () => {
    const text = (name: string) => Array.from({ length: 200 }, (_, i) => `${name} ${i}.`).join('\n\n')
    const parser = new IncrementalBlockParser(md)
    parser.parse(text('Paragraph'))
    const other = [...parser.parseInBatches(text('Line'), 10)]
    expect(other.length).toBeGreaterThan(1)
    expect(blocksHtml(other.flat())).toBe(md.render(text('Line'), newEnv()))
    expect([...parser.parseInBatches(`${text('Line')}\n\nmore`, 10)]).toHaveLength(1)
  })

  it('can be asked for batches of another size as it goes', () => {
    const text = Array.from({ length: 100 }, (_, i) => `Paragraph ${i}.`).join('\n\n')
    const batches = new IncrementalBlockParser(md).parseInBatches(text, 10)
    const sizes = [batches.next().value?.length, batches.next(100).value?.length, batches.next(20).value?.length]
    expect(sizes).toEqual([4, 49, 9])
  })

  it.each([
    ['an underline turns the paragraph above into a heading', 'a\n\nb\n\nc\n', 'a\n\nb\n---\n\nc\n'],
    ['a removed blank line joins two paragraphs', 'a\n\nb\n\nc\n', 'a\nb\n\nc\n'],
    ['an opened fence takes in the rest', 'a\n\nb\n\nc\n\n# d\n', 'a\n\n```\nb\n\nc\n\n# d\n'],
    ['a reference definition reaches back', '[x]\n\ntext\n\nend\n', '[x]\n\ntext\n\n[x]: https://example.com\n\nend\n'],
    ['a removed reference definition unlinks', '[x]\n\n[x]: https://example.com\n\nend\n', '[x]\n\n[y]: https://example.com\n\nend\n'],
    ['Windows line ends', 'a\r\n\r\nb\r\n\r\nc\r\n', 'a\r\n\r\nb!\r\n\r\nc\r\n'],
  ])('%s', (_, first, second) => {
    const parser = new IncrementalBlockParser(md)
    parser.parse(first)
    expect(blocksHtml(parser.parse(second))).toBe(md.render(second, newEnv()))
  })
})
