import { describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { fakeShell } from '../testing/fakeShell'
import { type ProgressReport, UpdateService } from './UpdateService'

const offer = { rid: 7, version: '0.5.0', currentVersion: '0.4.0', notes: 'Faster.', date: null }

function calls(shell: ReturnType<typeof fakeShell>) {
  return shell.invoke.mock.calls.map(([name, args]) => (args === undefined ? name : [name, args]))
}

describe('UpdateService', () => {
  it('answers the offer without its handle, and null when up to date', async () => {
    const answers = [offer, { ...offer, rid: 8, notes: null }, null]
    const shell = fakeShell({ 'plugin:updater|check': () => answers.shift(), 'plugin:resources|close': () => null })
    const service = new UpdateService(shell)

    await expect(service.check()).resolves.toEqual({ version: '0.5.0', currentVersion: '0.4.0', notes: 'Faster.' })
    await expect(service.check()).resolves.toEqual({ version: '0.5.0', currentVersion: '0.4.0', notes: null })
    await expect(service.check()).resolves.toBeNull()
    // Each check releases the offer held before it.
    expect(calls(shell)).toEqual([
      'plugin:updater|check',
      ['plugin:resources|close', { rid: 7 }],
      'plugin:updater|check',
      ['plugin:resources|close', { rid: 8 }],
      'plugin:updater|check',
    ])
  })

  it('keeps the handle of the latest check when an earlier one answers late', async () => {
    const first = deferred<unknown>()
    const answers = [() => first.promise, () => ({ ...offer, rid: 2 })]
    const shell = fakeShell({ 'plugin:updater|check': () => answers.shift()?.(), 'plugin:resources|close': () => null })
    const service = new UpdateService(shell)
    const slow = service.check()
    await service.check()
    first.resolve({ ...offer, rid: 1 })
    await slow
    service.clear()
    expect(calls(shell).filter((c) => c[0] === 'plugin:resources|close')).toEqual([
      ['plugin:resources|close', { rid: 1 }],
      ['plugin:resources|close', { rid: 2 }],
    ])
  })

  it('fails with updateNotFound when nothing is offered', async () => {
    const service = new UpdateService(fakeShell())
    await expect(service.downloadAndInstall(() => {})).rejects.toBe('updateNotFound')
  })

  it.each([
    ['with a content length', 100, [{ downloaded: 0, total: 100 }, { downloaded: 60, total: 100 }, { downloaded: 100, total: 100 }, { downloaded: 100, total: 100 }]],
    ['without a content length', null, [{ downloaded: 0, total: null }, { downloaded: 60, total: null }, { downloaded: 100, total: null }, { downloaded: 100, total: null }]],
  ])('turns the updater events into progress reports %s', async (_, contentLength, expected) => {
    const shell = fakeShell({
      'plugin:updater|check': () => offer,
      'plugin:updater|download_and_install': (args) => {
        const id = args?.onEvent as number
        shell.send(id, { event: 'Started', data: { contentLength } })
        shell.send(id, { event: 'Progress', data: { chunkLength: 60 } })
        shell.send(id, { event: 'Progress', data: { chunkLength: 40 } })
        shell.send(id, { event: 'Finished' })
        return null
      },
    })
    const service = new UpdateService(shell)
    await service.check()
    const reports: ProgressReport[] = []
    await service.downloadAndInstall((report) => reports.push(report))

    expect(reports).toEqual(expected)
    expect(shell.invoke).toHaveBeenLastCalledWith('plugin:updater|download_and_install', { rid: 7, onEvent: 1 })
    // The channel is closed once the call has ended.
    expect(shell.send(1, { event: 'Finished' })).toBe(false)
  })

  it('passes a failed download on and closes its channel', async () => {
    const shell = fakeShell({
      'plugin:updater|check': () => offer,
      'plugin:updater|download_and_install': () => {
        throw "the update's signature does not match the downloaded package"
      },
    })
    const service = new UpdateService(shell)
    await service.check()
    await expect(service.downloadAndInstall(() => {})).rejects.toBe("the update's signature does not match the downloaded package")
    expect(shell.send(1, { event: 'Finished' })).toBe(false)
  })

  it('releases the handle once, ignoring a failed release, and relaunches through the process service', async () => {
    const shell = fakeShell({
      'plugin:updater|check': () => offer,
      'plugin:resources|close': () => {
        throw 'resource id 7 is invalid'
      },
      'plugin:process|relaunch': () => null,
    })
    const service = new UpdateService(shell)
    await service.check()
    service.clear()
    service.clear()
    await vi.waitFor(() => expect(shell.invoke).toHaveBeenCalledTimes(2))
    await service.relaunch()
    expect(calls(shell)).toEqual(['plugin:updater|check', ['plugin:resources|close', { rid: 7 }], 'plugin:process|relaunch'])
  })
})
