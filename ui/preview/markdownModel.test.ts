import { describe, expect, it, vi } from 'vitest'
import { type MarkdownDocument, MarkdownModel } from './markdownModel'

const longText = (sections: number) => Array.from({ length: sections }, (_, i) => `# Part ${i}\n\ntext ${i}\n`).join('\n')

describe('the shared Markdown model', () => {
  it('parses a text once for every reader and keeps unchanged blocks across an edit', async () => {
    const model = new MarkdownModel()
    const parse = vi.spyOn(model.md.block, 'parse')
    const [a, b] = await Promise.all([model.parse('# A\n\npara\n'), model.parse('# A\n\npara\n')])
    expect(a).toBe(b)
    // Inline parsing goes through the block stage too, with no text.
    expect(parse.mock.calls.filter(([text]) => text !== '')).toHaveLength(1)
    const edited = await model.parse(`${longText(5)}\n# A\n`)
    const again = await model.parse(`${longText(5)}\n# A\n\nmore\n`)
    expect(again?.blocks[0]).toBe(edited?.blocks[0])
    expect(again?.headings.map((h) => h.slug)).toEqual(['part-0', 'part-1', 'part-2', 'part-3', 'part-4', 'a'])
  })

  it('pauses between the batches of a long text and gives up on it when a newer text comes', async () => {
    const pauses: (() => void)[] = []
    const model = new MarkdownModel(undefined, () => new Promise((resolve) => pauses.push(resolve)))
    const long = model.parse(longText(1000))
    expect(pauses).toHaveLength(1)
    const short = model.parse('# Short\n')
    pauses.shift()?.()
    expect(await long).toBeNull()
    expect((await short)?.headings.map((h) => h.text)).toEqual(['Short'])
  })

  it('hands the beginning of a long text to its readers, also to one that comes later, and none for a short text', async () => {
    const pauses: (() => void)[] = []
    const model = new MarkdownModel(undefined, () => new Promise((resolve) => pauses.push(resolve)))
    const early = vi.fn()
    const late = vi.fn()
    const document = model.parse(longText(1000), early)
    pauses.shift()?.()
    await vi.waitFor(() => expect(early).toHaveBeenCalled())
    void model.parse(longText(1000), late)
    let whole: MarkdownDocument | null = null
    void document.then((done) => (whole = done))
    while (!whole) {
      pauses.shift()?.()
      await Promise.resolve()
    }
    const all = await document
    for (const listener of [early, late]) {
      expect(listener).toHaveBeenCalledTimes(1)
      const beginning: MarkdownDocument = listener.mock.calls[0]?.[0]
      expect(beginning.blocks.length).toBeLessThan(all?.blocks.length ?? 0)
      expect(beginning.blocks[0]).toBe(all?.blocks[0])
      expect(beginning.headings).toEqual(all?.headings.slice(0, beginning.headings.length))
    }
    const short = vi.fn()
    await model.parse('# Short\n', short)
    expect(short).not.toHaveBeenCalled()
  })

  it('answers a long text whole once its batches are done', async () => {
    const model = new MarkdownModel(undefined, () => Promise.resolve())
    const document = await model.parse(longText(1000))
    expect(document?.headings).toHaveLength(1000)
    expect(document?.headings.at(-1)).toMatchObject({ slug: 'part-999', line: 3996 })
  })
})
