import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Heading } from '../preview/headings'
import type { MarkdownDocument } from '../preview/markdownModel'
import { deferred } from '../testing/coordinatorHarness'
import { OutlineHeadings } from './outlineHeadings'

const heading = (text: string): Heading => ({ level: 1, text, slug: text, line: 0, block: 0 })
const doc = (...texts: string[]): MarkdownDocument => ({ blocks: [], headings: texts.map(heading) })
const texts = (feed: OutlineHeadings) => feed.headings.value?.map((h) => h.text) ?? null

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('OutlineHeadings', () => {
  it('asks again when another reader of the model superseded its text, and keeps the answer', async () => {
    const parse = vi.fn<(text: string) => Promise<MarkdownDocument | null>>().mockResolvedValueOnce(null).mockResolvedValueOnce(doc('A'))
    const feed = new OutlineHeadings(async () => ({ parse }), 300)
    feed.show('# A', false)
    await flushPromises()
    expect(texts(feed)).toBeNull()
    await vi.advanceTimersByTimeAsync(300)
    expect([parse.mock.calls, texts(feed)]).toEqual([[['# A'], ['# A']], ['A']])
  })

  it('drops a late answer for an older text and anything after disposal', async () => {
    const older = deferred<MarkdownDocument | null>()
    const newer = deferred<MarkdownDocument | null>()
    const parse = vi.fn().mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise)
    const feed = new OutlineHeadings(async () => ({ parse }), 300)
    feed.show('# Old', false)
    await flushPromises()
    feed.show('# New', false)
    await flushPromises()
    newer.resolve(doc('New'))
    older.resolve(doc('Old'))
    await flushPromises()
    expect(texts(feed)).toEqual(['New'])

    feed.show('# Typed', true)
    feed.dispose()
    await vi.advanceTimersByTimeAsync(1000)
    expect(parse).toHaveBeenCalledTimes(2)
  })
})
