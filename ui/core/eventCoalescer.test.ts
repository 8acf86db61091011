import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import type { WatchEvent } from './BackendClient'
import { type ChangeBatch, EventCoalescer } from './eventCoalescer'

const modify = (...paths: string[]): WatchEvent => ({ kind: 'modify', paths })

function setup(flush: (batch: ChangeBatch) => Promise<void> = async () => {}) {
  const batches: { at: number; paths: string[]; overflow: boolean }[] = []
  const start = Date.now()
  const coalescer = new EventCoalescer(
    async (batch) => {
      batches.push({ at: Date.now() - start, paths: [...batch.paths], overflow: batch.overflow })
      await flush(batch)
    },
    { quietMs: 200, maxWaitMs: 1000 },
  )
  return { coalescer, batches }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('EventCoalescer', () => {
  it('flushes a burst once, quietMs after its last event, with every path it touched', async () => {
    const { coalescer, batches } = setup()
    coalescer.push(modify('/w/a.md'))
    await vi.advanceTimersByTimeAsync(150)
    coalescer.push({ kind: 'create', paths: ['/w/b.md'] })
    coalescer.push(modify('/w/a.md'))
    await vi.advanceTimersByTimeAsync(199)
    expect(batches).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(batches).toEqual([{ at: 350, paths: ['/w/a.md', '/w/b.md'], overflow: false }])
  })

  it('flushes a burst that never pauses at most once per maxWaitMs', async () => {
    const { coalescer, batches } = setup()
    for (let t = 0; t < 2500; t += 50) {
      coalescer.push(modify(`/w/${t}.md`))
      await vi.advanceTimersByTimeAsync(50)
    }
    expect(batches.map((b) => b.at)).toEqual([1000, 2000])
    expect(batches[0]?.paths).toHaveLength(20)
  })

  it('drops reads, and an overflow stands for every path', async () => {
    const { coalescer, batches } = setup()
    coalescer.push({ kind: 'access', paths: ['/w/a.md'] })
    await vi.advanceTimersByTimeAsync(1000)
    expect(batches).toEqual([])

    coalescer.push(modify('/w/a.md'))
    coalescer.push({ kind: 'other', paths: [] })
    coalescer.push(modify('/w/b.md'))
    await vi.advanceTimersByTimeAsync(200)
    expect(batches).toEqual([{ at: 1200, paths: [], overflow: true }])
  })

  it('never overlaps flushes: what arrives during one is flushed after it', async () => {
    const slow = deferred<undefined>()
    const { coalescer, batches } = setup(() => (batches.length === 1 ? slow.promise : Promise.resolve()))
    coalescer.push(modify('/w/a.md'))
    await vi.advanceTimersByTimeAsync(200)
    coalescer.push(modify('/w/b.md'))
    await vi.advanceTimersByTimeAsync(2000)
    expect(batches.map((b) => b.paths)).toEqual([['/w/a.md']])

    slow.resolve(undefined)
    await vi.advanceTimersByTimeAsync(0)
    expect(batches.map((b) => b.paths)).toEqual([['/w/a.md'], ['/w/b.md']])
  })

  it('keeps going after a failed flush, and flushes nothing once disposed', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { coalescer, batches } = setup(() => Promise.reject('listFailed'))
    coalescer.push(modify('/w/a.md'))
    await vi.advanceTimersByTimeAsync(200)
    coalescer.push(modify('/w/b.md'))
    await vi.advanceTimersByTimeAsync(200)
    expect(batches).toHaveLength(2)

    coalescer.push(modify('/w/c.md'))
    coalescer.dispose()
    coalescer.push(modify('/w/d.md'))
    await vi.advanceTimersByTimeAsync(2000)
    expect(batches).toHaveLength(2)
  })
})
