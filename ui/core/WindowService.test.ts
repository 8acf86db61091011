import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { fakeShell } from '../testing/fakeShell'
import { closeRequestedEvent, WindowService } from './WindowService'

function setup() {
  const shell = fakeShell({ 'plugin:window|destroy': () => null, quit_app: () => null })
  return { shell, service: new WindowService(shell) }
}

const destroyed = (shell: ReturnType<typeof fakeShell>) => shell.invoke.mock.calls.filter((c) => c[0] === 'plugin:window|destroy').length

describe('WindowService', () => {
  it.each([
    [true, 1],
    [false, 0],
  ])('destroys the window when the guard answers %j', async (answer, destroys) => {
    const { shell, service } = setup()
    service.installCloseGuard(async () => answer)
    shell.emit(closeRequestedEvent)
    await flushPromises()
    expect(destroyed(shell)).toBe(destroys)
  })

  it('ignores a second request while the first is decided', async () => {
    const { shell, service } = setup()
    const answer = deferred<boolean>()
    const handler = vi.fn(() => answer.promise)
    service.installCloseGuard(handler)
    shell.emit(closeRequestedEvent)
    shell.emit(closeRequestedEvent)
    answer.resolve(true)
    await flushPromises()
    expect([handler.mock.calls.length, destroyed(shell)]).toEqual([1, 1])
  })

  it('closes without asking after Quit', async () => {
    const { shell, service } = setup()
    const handler = vi.fn(async () => false)
    service.installCloseGuard(handler)
    await service.quitApp()
    shell.emit(closeRequestedEvent)
    await flushPromises()
    expect([handler.mock.calls.length, destroyed(shell)]).toEqual([0, 1])
  })

  it('stops listening when the guard is removed', () => {
    const { shell, service } = setup()
    service.installCloseGuard(async () => true)()
    expect(shell.listenerCount(closeRequestedEvent)).toBe(0)
  })

  it('does nothing in a browser', async () => {
    const shell = fakeShell({}, false)
    const service = new WindowService(shell)
    service.installCloseGuard(async () => true)()
    await service.quitApp()
    expect(shell.listen).not.toHaveBeenCalled()
  })
})
