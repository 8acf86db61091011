import { describe, expect, it } from 'vitest'
import type { SearchFileResult } from '../core/BackendClient'
import { buildLocalPattern, type LocalPattern } from './localPattern'
import { buildGlobSet, buildPathFilter } from './pathPatterns'
import { overlayUnsaved } from './unsavedOverlay'

const root = '/w'
const pattern = (buildLocalPattern({ query: 'cat', caseSensitive: false, wholeWord: false, isRegex: false }) as { pattern: LocalPattern }).pattern
const everything = () => true

function hit(path: string, text = 'a cat'): SearchFileResult {
  return { path, lines: [{ line: 1, text, ranges: [[2, 5]] }] }
}

describe('overlayUnsaved', () => {
  const core = [hit('/w/a.md'), hit('/w/b.md'), hit('/w/c.md')]

  it('leaves the core answer as it is without unsaved text or without a pattern', () => {
    expect(overlayUnsaved(core, [], pattern, everything)).toEqual(core)
    expect(overlayUnsaved(core, [{ path: '/w/a.md', text: 'no match' }], null, everything)).toEqual(core)
  })

  it('searches the unsaved text of a reported file in its place, dropping it when nothing matches any more', () => {
    const result = overlayUnsaved(
      core,
      [
        { path: '/w/a.md', text: 'no match' },
        { path: '/w/b.md', text: 'x\r\nCat and cat\r\n' },
      ],
      pattern,
      everything,
    )
    expect(result).toEqual([{ path: '/w/b.md', lines: [{ line: 1, text: 'x', ranges: [] }, { line: 2, text: 'Cat and cat', ranges: [[0, 3], [8, 11]] }] }, hit('/w/c.md')])
  })

  it('puts unsaved matching text the core did not report after the core files, when its path passes', () => {
    const result = overlayUnsaved(
      [hit('/w/a.md')],
      [
        { path: '/w/new.md', text: 'a cat' },
        { path: '/w/none.md', text: 'a dog' },
        { path: '/w/refused.md', text: 'a cat' },
      ],
      pattern,
      (path) => path !== '/w/refused.md',
    )
    expect(result).toEqual([hit('/w/a.md'), hit('/w/new.md')])
  })
})

describe('buildPathFilter', () => {
  const paths = ['/w/docs/guide.md', '/w/deep/docs/x.txt', '/w/notes/a.md', '/w/notes/a.txt', '/w/drafts/b.md', '/w/x/drafts/c.md', '/w/docs.txt']

  it.each([
    ['docs/**, *.md', '', ['/w/docs/guide.md', '/w/deep/docs/x.txt', '/w/notes/a.md', '/w/drafts/b.md', '/w/x/drafts/c.md']],
    ['', 'drafts', ['/w/docs/guide.md', '/w/deep/docs/x.txt', '/w/notes/a.md', '/w/notes/a.txt', '/w/docs.txt']],
    [' docs/ , *.MD ', 'drafts', ['/w/docs/guide.md', '/w/deep/docs/x.txt', '/w/notes/a.md']],
    // Malformed: the core refuses such a search; here the list just counts as absent.
    ['notes/{a,b}.md', '', paths],
    ['notes/a.[mt][dx]*', '', ['/w/notes/a.md', '/w/notes/a.txt']],
    [',, ,', '', paths],
  ])('include %j, exclude %j', (includeText, excludeText, kept) => {
    const accepts = buildPathFilter({ root, includeText, excludeText, showHidden: false })
    expect(paths.filter(accepts)).toEqual(kept)
  })

  it('passes hidden paths only when hidden files are shown, and never the folders the core skips', () => {
    const hidden = ['/w/.notes/a.md', '/w/a/.b.md']
    const skipped = ['/w/node_modules/a.md', '/w/x/dist/a.md', '/w/.git/a.md']
    expect([...hidden, ...skipped].filter(buildPathFilter({ root, includeText: '', excludeText: '', showHidden: true }))).toEqual(hidden)
    expect(hidden.filter(buildPathFilter({ root, includeText: '', excludeText: '', showHidden: false }))).toEqual([])
    expect(buildPathFilter({ root, includeText: '', excludeText: '', showHidden: false })('/w/Dist/a.md')).toBe(true)
  })

  it('matches paths outside the folder as they are', () => {
    expect(buildPathFilter({ root, includeText: 'elsewhere', excludeText: '', showHidden: false })('/elsewhere/a.md')).toBe(true)
  })
})

describe('buildGlobSet', () => {
  it.each(['{a,b}', 'a**', '[ab', 'x\\', '[z-a]', 'a}'])('refuses the malformed %j', (text) => {
    expect(buildGlobSet(text)).toBeNull()
  })

  it.each([
    ['*.md', 'a/b/C.MD', true],
    ['a?c', 'abc', true],
    ['a?c', 'a/c', false],
    ['a/**/z', 'a/b/c/z', true],
    ['a/**/z', 'a/z', true],
    ['[!a]x', 'bx', true],
    ['[!a]x', 'ax', false],
    ['\\*', '*', true],
    ['\\*', 'x', false],
    ['é*', 'ÉTÉ.md', true],
  ])('%j on %j is %j', (glob, path, matches) => {
    expect(buildGlobSet(glob)?.test(path)).toBe(matches)
  })
})
