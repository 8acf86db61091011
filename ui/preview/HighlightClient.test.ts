import { afterEach, describe, expect, it, vi } from 'vitest'
import { ScriptedHighlightWorker } from '../testing/fakeHighlightWorker'
import { HighlightClient } from './HighlightClient'

function client(capacity?: number) {
  const worker = new ScriptedHighlightWorker()
  const startWorker = vi.fn(() => worker)
  return { highlights: new HighlightClient(startWorker, capacity), worker, startWorker }
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('HighlightClient', () => {
  it('asks the worker once per code, language and theme, and keeps the answer', async () => {
    const { highlights, worker } = client()
    expect(highlights.lookup('a', 'ts', 'light')).toBeUndefined()
    const first = highlights.request('a', 'ts', 'light')
    expect(highlights.request('a', 'typescript', 'light')).toBe(first)
    void highlights.request('a', 'ts', 'dark')
    expect(worker.requests).toEqual([
      { id: 1, code: 'a', language: 'typescript', theme: 'light' },
      { id: 2, code: 'a', language: 'typescript', theme: 'dark' },
    ])
    expect(highlights.lookup('a', 'ts', 'light')).toBeUndefined()

    worker.answer(1, '<pre>light</pre>')
    await expect(first).resolves.toBe(true)
    expect(highlights.lookup('a', 'typescript', 'light')).toBe('<pre>light</pre>')
    expect(highlights.lookup('a', 'ts', 'dark')).toBeUndefined()
    await expect(highlights.request('a', 'ts', 'light')).resolves.toBe(true)
    expect(worker.requests).toHaveLength(2)
  })

  it('keeps no answer for code that stays plain, and asks again on the next request', async () => {
    const { highlights, worker } = client()
    const first = highlights.request('a', 'py', 'light')
    worker.answer(1, null)
    await expect(first).resolves.toBe(false)
    expect(highlights.lookup('a', 'py', 'light')).toBeUndefined()
    void highlights.request('a', 'py', 'light')
    expect(worker.requests.map((request) => request.id)).toEqual([1, 2])
  })

  it('stops the worker once it has had nothing to do for a while, and starts a new one for the next code', async () => {
    vi.useFakeTimers()
    const workers: ScriptedHighlightWorker[] = []
    const startWorker = vi.fn(() => workers[workers.push(new ScriptedHighlightWorker()) - 1] as ScriptedHighlightWorker)
    const highlights = new HighlightClient(startWorker, undefined, 1000)
    const first = highlights.request('a', 'ts', 'light')
    const second = highlights.request('b', 'ts', 'light')
    workers[0]?.answer(1, '<pre>a</pre>')
    vi.advanceTimersByTime(5000)
    expect(workers[0]?.terminated).toBe(false)
    workers[0]?.answer(2, '<pre>b</pre>')
    await Promise.all([first, second])
    vi.advanceTimersByTime(999)
    expect(workers[0]?.terminated).toBe(false)
    vi.advanceTimersByTime(1)
    expect(workers[0]?.terminated).toBe(true)

    expect(highlights.lookup('a', 'ts', 'light')).toBe('<pre>a</pre>')
    const third = highlights.request('c', 'ts', 'light')
    expect(startWorker).toHaveBeenCalledTimes(2)
    workers[1]?.answer(3, '<pre>c</pre>')
    await expect(third).resolves.toBe(true)
    vi.useRealTimers()
  })

  it('stops an idle worker at once when asked, and leaves one that is working', async () => {
    const { highlights, worker, startWorker } = client()
    const asking = highlights.request('a', 'ts', 'light')
    highlights.stopIfIdle()
    expect([highlights.working, worker.terminated]).toEqual([true, false])
    worker.answer(1, '<pre>a</pre>')
    await asking
    expect(highlights.working).toBe(false)
    highlights.stopIfIdle()
    expect(worker.terminated).toBe(true)
    void highlights.request('b', 'ts', 'light')
    expect(startWorker).toHaveBeenCalledTimes(2)
  })

  it('ignores answers to nothing it asked', async () => {
    const { highlights, worker } = client()
    const asking = highlights.request('a', 'js', 'light')
    worker.answer(7, '<pre>other</pre>')
    worker.answer(1, '<pre>a</pre>')
    await expect(asking).resolves.toBe(true)
    expect(highlights.lookup('a', 'js', 'light')).toBe('<pre>a</pre>')
  })

  it.each(['', 'text', 'brainfuck', 'constructor', '__proto__'])('leaves a %j fence plain without starting the worker', (word) => {
    const { highlights, startWorker } = client()
    expect(highlights.lookup('a', word, 'light')).toBeNull()
    expect(highlights.request('a', word, 'light')).toBeNull()
    expect(startWorker).not.toHaveBeenCalled()
  })

  it('forgets the least recently used answers beyond its capacity', async () => {
    // Each entry is its key ("light\njavascript\nX", 18 characters) and its HTML (2 characters): two fit.
    const { highlights, worker } = client(40)
    const answer = async (code: string, id: number) => {
      const asking = highlights.request(code, 'js', 'light')
      worker.answer(id, `<${code}`)
      await asking
    }
    await answer('A', 1)
    await answer('B', 2)
    expect(highlights.lookup('A', 'js', 'light')).toBe('<A')
    await answer('C', 3)
    expect(['A', 'B', 'C'].map((code) => highlights.lookup(code, 'js', 'light'))).toEqual(['<A', undefined, '<C'])
  })

  it('keeps an answer larger than its capacity until the next one comes', async () => {
    const { highlights, worker } = client(10)
    const big = highlights.request('A', 'js', 'light')
    worker.answer(1, '<pre>much more than ten characters</pre>')
    await expect(big).resolves.toBe(true)
    expect(highlights.lookup('A', 'js', 'light')).toContain('much more')
    const next = highlights.request('B', 'js', 'light')
    worker.answer(2, '<pre>b</pre>')
    await next
    expect([highlights.lookup('A', 'js', 'light'), highlights.lookup('B', 'js', 'light')]).toEqual([undefined, '<pre>b</pre>'])
  })

  it.each([
    ['cannot start', (_worker: ScriptedHighlightWorker) => {}, true],
    ['reports an error', (worker: ScriptedHighlightWorker) => worker.dispatchEvent(new Event('error')), false],
    ['cannot read a message', (worker: ScriptedHighlightWorker) => worker.dispatchEvent(new Event('messageerror')), false],
  ])('leaves all code plain, saying so once, when the worker %s', async (_, breakWorker, startFails) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { highlights, worker, startWorker } = client()
    if (startFails) {
      startWorker.mockImplementation(() => {
        throw new Error('no workers here')
      })
    }
    const pending = highlights.request('a', 'json', 'light')
    breakWorker(worker)
    await expect(pending).resolves.toBe(false)
    await expect(highlights.request('b', 'json', 'light')).resolves.toBe(false)
    expect(highlights.lookup('a', 'json', 'light')).toBeNull()
    expect(worker.requests.length).toBeLessThanOrEqual(1)
    expect(worker.terminated).toBe(!startFails)
    expect(startWorker).toHaveBeenCalledOnce()
    expect(warn).toHaveBeenCalledOnce()
  })
})
