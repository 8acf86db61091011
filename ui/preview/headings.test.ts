import { describe, expect, it } from 'vitest'
import { IncrementalBlockParser, type ParsedBlock, withInline } from './blockParser'
import { HeadingCollector, headingAt, outlineTree, Slugger, slugOf } from './headings'
import { createMarkdownParser } from './markdownModel'

const md = createMarkdownParser()

function headingsOf(blocks: ParsedBlock[]) {
  const collector = new HeadingCollector()
  collector.add(blocks)
  return collector.headings
}

const headingsIn = (text: string) => headingsOf(new IncrementalBlockParser(md).parse(text))

describe('slugs', () => {
  it.each([
    ['Hello World', 'hello-world'],
    ['  Getting started!  ', '--getting-started--'],
    ['C++ & Rust: a comparison?', 'c--rust-a-comparison'],
    ['snake_case and kebab-case', 'snake_case-and-kebab-case'],
    ['Überblick über Änderungen', 'überblick-über-änderungen'],
    ['日本語の見出し', '日本語の見出し'],
    ['Café déjà vu', 'café-déjà-vu'],
    ['Version 2.0 (beta)', 'version-20-beta'],
    ['١٢٣ digits', '١٢٣-digits'],
    ['Emoji 🎉 party', 'emoji--party'],
    ['Tab\tinside', 'tabinside'],
    ['!!!', 'section'],
    ['', 'section'],
  ])('%j becomes %j', (text, slug) => {
    expect(slugOf(text)).toBe(slug)
  })

  it('numbers repeats in document order and never hands out a slug twice', () => {
    const slugger = new Slugger()
    expect(['Intro', 'intro', 'Intro!', 'Intro-1', '', '?', 'Intro'].map((text) => slugger.next(text))).toEqual([
      'intro',
      'intro-1',
      'intro-2',
      'intro-1-1',
      'section',
      'section-1',
      'intro-3',
    ])
  })
})

describe('headings of a document', () => {
  it('finds ATX and setext headings, in quotes and lists too, with their lines, and none inside code', () => {
    const text = [
      '# Title', // 0
      '',
      'Setext *two*', // 2
      '------------',
      '',
      '```md', // 5
      '# not a heading',
      '```',
      '',
      '    # indented code',
      '',
      '> ## Quoted `code`', // 11
      '',
      '- ### In a list', // 13
      '',
      'Title', // 15
      '=====',
    ].join('\n')
    expect(headingsIn(text).map(({ level, text, slug, line }) => ({ level, text, slug, line }))).toEqual([
      { level: 1, text: 'Title', slug: 'title', line: 0 },
      { level: 2, text: 'Setext two', slug: 'setext-two', line: 2 },
      { level: 2, text: 'Quoted code', slug: 'quoted-code', line: 11 },
      { level: 3, text: 'In a list', slug: 'in-a-list', line: 13 },
      { level: 1, text: 'Title', slug: 'title-1', line: 15 },
    ])
  })

  it('gives each heading element its prefixed id', () => {
    const parser = new IncrementalBlockParser(md)
    const blocks = parser.parse('# A\n\n## A\n')
    headingsOf(blocks)
    const html = blocks.map((block) => md.renderer.render(withInline(md, block), md.options, { fencesRendered: 0, codeBase: 0, copyText: '', highlighted: new Map() }))
    expect(html.join('')).toBe('<h1 id="user-content-a">A</h1>\n<h2 id="user-content-a-1">A</h2>\n')
  })

  it('keeps lines right for blocks an edit moved down', () => {
    const parser = new IncrementalBlockParser(md)
    const before = '# One\n\ntext\n\n# Two\n'
    headingsOf(parser.parse(before))
    expect(headingsOf(parser.parse(`new line\n\n${before}`)).map((h) => h.line)).toEqual([2, 6])
  })
})

describe('outline tree', () => {
  const shape = (nodes: ReturnType<typeof outlineTree>): unknown[] => nodes.map((n) => [n.heading.text, ...shape(n.children)])

  it('nests deeper headings under the nearest higher one, also across skipped levels', () => {
    const headings = headingsIn('## Before\n# A\n### A.1.1\n## A.2\n#### A.2.1.1\n# B\n## B.1\n')
    expect(shape(outlineTree(headings))).toEqual([['Before'], ['A', ['A.1.1'], ['A.2', ['A.2.1.1']]], ['B', ['B.1']]])
  })

  it('finds the heading a line falls under', () => {
    const headings = headingsIn('intro\n\n# A\n\ntext\n\n## B\n')
    expect([0, 2, 4, 6, 99].map((line) => headingAt(headings, line)?.text)).toEqual([undefined, 'A', 'A', 'B', 'B'])
  })
})
