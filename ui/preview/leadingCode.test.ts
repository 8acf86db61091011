import { describe, expect, it } from 'vitest'
import { fenceInfoWord, fencesOf } from './codeBlocks'
import { leadingFences } from './leadingCode'
import { createMarkdownParser } from './markdownModel'

/** The code and info word of each fence, as the preview's renderer asks for their highlighting. */
function rendererFences(text: string) {
  const md = createMarkdownParser()
  return fencesOf(md.parse(text, {})).map((fence) => ({ word: fenceInfoWord(md, fence), code: fence.content.replace(/\n$/, '') }))
}

describe('leadingFences', () => {
  it.each([
    ['backticks with an info string', '# Notes\n\n```TS title="a"\nconst a = 1\n\nlet b\n```\n'],
    ['tildes, closed by a longer run', 'text\n~~~~python\ndef f():\n    pass\n~~~~~~\n'],
    ['an indented fence, its lines unindented as far as it is', '  ```rust\n  fn a() {}\n    b()\nc\n  ```\n'],
    ['CRLF line ends', '```js\r\na()\r\n```\r\n'],
    ['a fence without an info word', '```\nplain\n```\n'],
    ['a backtick run with a backtick in its info is no fence', '```js`\n\n```css\np {}\n```\n'],
    ['a longer fence holding a shorter one', '````md\n```js\nx\n```\n````\n'],
  ])('reads %s as the preview does', (_, text) => {
    expect(leadingFences(text)).toEqual(rendererFences(text))
  })

  it('reads only the first lines, and no fence left open within them', () => {
    const text = ['```js', 'a()', '```', '```css', 'p {}', '```', '```py', 'x = 1', '```'].join('\n')
    expect(leadingFences(text, 6).map((fence) => fence.word)).toEqual(['js', 'css'])
    expect(leadingFences(text, 8).map((fence) => fence.word)).toEqual(['js', 'css'])
    expect(leadingFences('```js\nnever closed\n')).toEqual([])
  })
})
