import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { fakeShell } from '../testing/fakeShell'
import type { SessionSnapshot } from './sessionSnapshot'
import { SessionStore } from './SessionStore'

const snapshot = (rootPath: string): SessionSnapshot => ({ rootPath, tabs: [], activeIndex: 0 })

function storeShell(stored: unknown = null) {
  const written: unknown[] = []
  const shell = fakeShell({
    'plugin:store|load': () => null,
    'plugin:store|get': (args) => (args?.key === 'ovek-session' ? stored : undefined),
    'plugin:store|set': (args) => void written.push(args?.value),
    'plugin:store|save': () => void written.push('saved'),
  })
  return { shell, written }
}

beforeEach(() => void vi.useFakeTimers())
afterEach(() => void vi.useRealTimers())

describe('the session store in the desktop shell', () => {
  it('opens session.json with automatic saving and reads the snapshot repaired', async () => {
    const { shell } = storeShell({ rootPath: '/w', tabs: [{ path: '/w/a.md' }], activeIndex: 4 })
    const store = new SessionStore(shell)
    expect(await store.load()).toEqual({ rootPath: '/w', tabs: [{ path: '/w/a.md', cursor: { line: 1, column: 1 } }], activeIndex: 0 })
    expect(shell.invoke.mock.calls[0]).toEqual(['plugin:store|load', { store: 'session.json', autoSaveMs: 100 }])
  })

  it('writes one snapshot 500 ms after the last of a burst of changes, and saves the file at once', async () => {
    const { shell, written } = storeShell()
    const store = new SessionStore(shell)
    store.persistDebounced(snapshot('/one'))
    await vi.advanceTimersByTimeAsync(400)
    store.persistDebounced(snapshot('/two'))
    await vi.advanceTimersByTimeAsync(499)
    expect(written).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(written).toEqual([snapshot('/two'), 'saved'])
  })

  it('flushes the pending snapshot without waiting, and does nothing when none is pending', async () => {
    const { shell, written } = storeShell()
    const store = new SessionStore(shell)
    store.persistDebounced(null)
    await store.flush()
    expect(written).toEqual([null, 'saved'])
    await store.flush()
    await vi.advanceTimersByTimeAsync(1000)
    expect(written).toEqual([null, 'saved'])
  })

  it('keeps a change made during a write for the next write, and a flush waits for the write before it', async () => {
    const slowSet = deferred<null>()
    const written: unknown[] = []
    const shell = fakeShell({
      'plugin:store|load': () => null,
      'plugin:store|set': async (args) => {
        written.push(args?.value)
        if (written.length === 1) await slowSet.promise
        return null
      },
      'plugin:store|save': () => null,
    })
    const store = new SessionStore(shell)
    store.persistDebounced(snapshot('/first'))
    await vi.advanceTimersByTimeAsync(500)
    store.persistDebounced(snapshot('/second'))
    let flushed = false
    const flushing = store.flush().then(() => (flushed = true))
    await vi.advanceTimersByTimeAsync(0)
    expect([written, flushed]).toEqual([[snapshot('/first')], false])
    slowSet.resolve(null)
    await flushing
    expect(written).toEqual([snapshot('/first'), snapshot('/second')])
  })

  it('warns and goes on when reading or writing fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const shell = fakeShell({ 'plugin:store|load': () => Promise.reject('store unavailable') })
    const store = new SessionStore(shell)
    expect(await store.load()).toBeNull()
    store.persistDebounced(snapshot('/w'))
    await store.flush()
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['ovek: failed to load session, starting empty', 'ovek: failed to persist session'])
  })
})

describe('the session store in a browser', () => {
  it('keeps the snapshot as JSON text in local storage', async () => {
    const storage = new Map<string, string>()
    const local = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) }
    const store = new SessionStore(fakeShell({}, false), local)
    store.persistDebounced(snapshot('/w'))
    await store.flush()
    expect(JSON.parse(storage.get('ovek-session') ?? 'null')).toEqual(snapshot('/w'))
    expect(await store.load()).toEqual(snapshot('/w'))
  })
})
