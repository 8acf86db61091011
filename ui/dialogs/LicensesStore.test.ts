import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { fetchLicenses, LicensesStore } from './LicensesStore'

const state = (s: LicensesStore) => ({ open: s.open, loading: s.loading, content: s.content, error: s.error })

describe('LicensesStore', () => {
  it('fetches once: a second opening, also during the load, shows the kept text', async () => {
    const pending = deferred<string>()
    const load = vi.fn(() => pending.promise)
    const store = new LicensesStore(load)
    expect(state(store)).toEqual({ open: false, loading: false, content: null, error: false })

    store.show()
    expect(state(store)).toEqual({ open: true, loading: true, content: null, error: false })
    store.dismiss()
    store.show()
    pending.resolve('MIT\r\ntext')
    await flushPromises()
    expect(state(store)).toEqual({ open: true, loading: false, content: 'MIT\r\ntext', error: false })

    store.dismiss()
    expect(state(store)).toEqual({ open: false, loading: false, content: 'MIT\r\ntext', error: false })
    store.show()
    expect(load).toHaveBeenCalledOnce()
    expect(store.content).toBe('MIT\r\ntext')
  })

  it('retries at the next opening after a failure', async () => {
    const load = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error('HTTP 404')).mockResolvedValueOnce('text')
    const store = new LicensesStore(load)
    store.show()
    await flushPromises()
    expect(state(store)).toEqual({ open: true, loading: false, content: null, error: true })

    store.dismiss()
    store.show()
    expect(state(store)).toEqual({ open: true, loading: true, content: null, error: false })
    await flushPromises()
    expect(state(store)).toEqual({ open: true, loading: false, content: 'text', error: false })
    expect(load).toHaveBeenCalledTimes(2)
  })
})

describe('fetchLicenses', () => {
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    [200, 'fulfilled'],
    [404, 'rejected'],
  ])('asks for the file beside the document; status %i is %s', async (status, outcome) => {
    const fetch = vi.fn(async () => new Response('the text', { status }))
    vi.stubGlobal('fetch', fetch)
    const result = await Promise.allSettled([fetchLicenses()])
    expect(fetch).toHaveBeenCalledWith('licenses/third-party-licenses.txt')
    expect(result[0]?.status).toBe(outcome)
    if (result[0]?.status === 'fulfilled') expect(result[0].value).toBe('the text')
  })
})
