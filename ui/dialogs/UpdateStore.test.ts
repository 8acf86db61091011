import { describe, expect, it, vi } from 'vitest'
import type { ProgressReport, UpdateOffer } from '../core/UpdateService'
import { deferred } from '../testing/coordinatorHarness'
import { strictFake } from '../testing/strictFake'
import { failureText, UpdateStore } from './UpdateStore'
import type { UpdateService } from '../core/UpdateService'

const offer: UpdateOffer = { version: '0.5.0', currentVersion: '0.4.0', notes: 'Faster search.' }

function setup(service: Partial<UpdateService> = {}, { isDesktop = true, canRestart = async () => true } = {}) {
  const clear = vi.fn()
  const store = new UpdateStore({
    service: strictFake<UpdateService>('updates', { clear, ...service }),
    isDesktop,
    canRestart,
  })
  return { store, clear }
}

function state(store: UpdateStore) {
  const { open, phase, version, currentVersion, notes, downloaded, total, error } = store
  return { open, phase, version, currentVersion, notes, downloaded, total, error }
}

/** A store with the offer shown, ready to download. */
async function offered(service: Partial<UpdateService> = {}, options?: Parameters<typeof setup>[1]) {
  const s = setup({ check: async () => offer, ...service }, options)
  await s.store.checkInteractive()
  return s
}

describe('UpdateStore checks', () => {
  it('menu check: opens in checking, then shows the offer', async () => {
    const answer = deferred<UpdateOffer | null>()
    const { store } = setup({ check: () => answer.promise })
    const running = store.checkInteractive()
    expect([store.open, store.phase, store.busy]).toEqual([true, 'checking', true])
    answer.resolve(offer)
    await running
    expect(state(store)).toMatchObject({ open: true, phase: 'available', version: '0.5.0', currentVersion: '0.4.0', notes: 'Faster search.' })
  })

  it.each([
    ['no offer', async () => null, { phase: 'upToDate', error: null }],
    ['a failure', async () => Promise.reject(new Error('could not fetch the update manifest: timed out')), { phase: 'error', error: 'could not fetch the update manifest: timed out' }],
  ])('menu check with %s', async (_, check, expected) => {
    const { store } = setup({ check })
    await store.checkInteractive()
    expect(state(store)).toMatchObject({ open: true, ...expected })
  })

  it('ignores a menu check while a check or a download runs, and outside the desktop shell', async () => {
    const answer = deferred<UpdateOffer | null>()
    const check = vi.fn(() => answer.promise)
    const { store } = setup({ check })
    void store.checkInteractive()
    void store.checkInteractive()
    expect(check).toHaveBeenCalledOnce()

    const browser = setup({}, { isDesktop: false })
    await browser.store.checkInteractive()
    await browser.store.checkOnStartup()
    expect(browser.store.open).toBe(false)
  })

  it('a new check starts from the initial values', async () => {
    const answers: (UpdateOffer | null)[] = [offer, null]
    const { store } = setup({ check: async () => answers.shift() ?? null })
    await store.checkInteractive()
    store.dismiss()
    await store.checkInteractive()
    expect(state(store)).toEqual({ open: true, phase: 'upToDate', version: null, currentVersion: null, notes: null, downloaded: 0, total: null, error: null })
  })

  it('closing during a check keeps its outcome hidden until the next opening, which checks again', async () => {
    const answer = deferred<UpdateOffer | null>()
    const check = vi.fn(() => answer.promise)
    const { store } = setup({ check })
    const running = store.checkInteractive()
    store.dismiss()
    answer.resolve(offer)
    await running
    expect([store.open, store.phase]).toEqual([false, 'available'])

    check.mockResolvedValueOnce(null)
    await store.checkInteractive()
    expect([store.open, store.phase, check.mock.calls.length]).toEqual([true, 'upToDate', 2])
  })

  it('startup check: only an offer opens the dialog; no offer shows nothing; a failure only logs', async () => {
    const found = setup({ check: async () => offer })
    await found.store.checkOnStartup()
    expect(state(found.store)).toMatchObject({ open: true, phase: 'available', version: '0.5.0', notes: 'Faster search.' })

    const none = setup({ check: async () => null })
    await none.store.checkOnStartup()
    expect(none.store.open).toBe(false)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failing = setup({ check: async () => Promise.reject('SSL certificate problem') })
    await failing.store.checkOnStartup()
    expect([failing.store.open, failing.store.phase]).toEqual([false, 'checking'])
    expect(warn).toHaveBeenCalledWith('ovek: startup update check failed', 'SSL certificate problem')
  })

  it('startup check does nothing while the dialog is open, and leaves a dialog opened meanwhile alone', async () => {
    const check = vi.fn(async () => offer)
    const { store } = setup({ check })
    await store.checkInteractive()
    await store.checkOnStartup()
    expect(check).toHaveBeenCalledOnce()

    const late = deferred<UpdateOffer | null>()
    const answers = [late.promise, Promise.resolve(null)]
    const other = setup({ check: () => answers.shift() ?? Promise.resolve(null) })
    const silent = other.store.checkOnStartup()
    await other.store.checkInteractive()
    late.resolve(offer)
    await silent
    expect([other.store.open, other.store.phase]).toEqual([true, 'upToDate'])
  })
})

describe('UpdateStore download and restart', () => {
  it('available → downloading → installed, copying each report', async () => {
    const installing = deferred<undefined>()
    let report: (r: ProgressReport) => void = () => {}
    const { store } = await offered({
      downloadAndInstall: (onProgress) => {
        report = onProgress
        return installing.promise
      },
    })
    const running = store.download()
    expect([store.phase, store.downloaded, store.total, store.busy]).toEqual(['downloading', 0, null, true])
    report({ downloaded: 0, total: 1000 })
    report({ downloaded: 500, total: 1000 })
    expect([store.downloaded, store.total, store.progressPercent]).toEqual([500, 1000, 50])
    installing.resolve(undefined)
    await running
    expect(store.phase).toBe('installed')
  })

  it('a failed download shows the error and releases the offer', async () => {
    const { store, clear } = await offered({ downloadAndInstall: async () => Promise.reject("the update's signature does not match the downloaded package") })
    clear.mockClear()
    await store.download()
    expect([store.phase, store.error]).toEqual(['error', "the update's signature does not match the downloaded package"])
    expect(clear).toHaveBeenCalledOnce()
  })

  it('download happens only from the offer', async () => {
    const { store } = setup({ check: async () => null })
    await store.checkInteractive()
    await store.download()
    expect(store.phase).toBe('upToDate')
  })

  it('cannot be dismissed while downloading', async () => {
    const installing = deferred<undefined>()
    const { store, clear } = await offered({ downloadAndInstall: () => installing.promise })
    void store.download()
    clear.mockClear()
    store.dismiss()
    expect([store.open, store.phase, clear.mock.calls.length]).toEqual([true, 'downloading', 0])
    installing.resolve(undefined)
  })

  it.each(['available', 'upToDate', 'error', 'installed'] as const)('Later / Close in %s closes and releases the offer', async (phase) => {
    const check = phase === 'upToDate' ? async () => null : phase === 'error' ? async () => Promise.reject('x') : async () => offer
    const { store, clear } = setup({ check, downloadAndInstall: async () => {} })
    await store.checkInteractive()
    if (phase === 'installed') await store.download()
    expect(store.phase).toBe(phase)
    clear.mockClear()
    store.dismiss()
    expect([store.open, clear.mock.calls.length]).toEqual([false, 1])
  })

  it('Restart Now relaunches once unsaved work is settled; a refused question keeps the app; a failure shows the error', async () => {
    const relaunch = vi.fn(async () => {})
    const canRestart = vi.fn(async () => false)
    const { store } = await offered({ downloadAndInstall: async () => {}, relaunch }, { canRestart })
    await store.download()
    await store.restart()
    expect([relaunch.mock.calls.length, store.phase]).toEqual([0, 'installed'])

    canRestart.mockResolvedValue(true)
    await store.restart()
    expect(relaunch).toHaveBeenCalledOnce()

    relaunch.mockRejectedValueOnce(new Error('the new version could not be started'))
    await store.restart()
    expect([store.phase, store.error]).toEqual(['error', 'the new version could not be started'])
  })
})

describe('UpdateStore values', () => {
  it.each([
    [0, null, null],
    [10, 0, null],
    [10, -5, null],
    [0, 1000, 0],
    [4, 1000, 0],
    [5, 1000, 1],
    [995, 1000, 100],
    [1000, 1000, 100],
    [1500, 1000, 100],
  ])('progressPercent of %i of %s is %s', async (downloaded, total, expected) => {
    let report: (r: ProgressReport) => void = () => {}
    const { store } = await offered({ downloadAndInstall: (onProgress) => ((report = onProgress), new Promise(() => {})) })
    void store.download()
    report({ downloaded, total })
    expect(store.progressPercent).toBe(expected)
  })

  it('the failure text is the message of a text or an error, else empty', () => {
    expect([failureText('offline'), failureText(new Error('timed out')), failureText({ code: 5 }), failureText(undefined)]).toEqual([
      'offline',
      'timed out',
      '',
      '',
    ])
  })
})
