import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { openRequestEvent, SystemOpenService } from './SystemOpenService'

describe('SystemOpenService', () => {
  it('drains once at install and on every request, handing each batch on whole', async () => {
    const batches = [['/launch.md'], [], ['/a.md', '/b.md', '/c.md']]
    const shell = fakeShell({ take_pending_open_paths: () => batches.shift() })
    const handler = vi.fn()
    const stop = await new SystemOpenService(shell).install(handler)
    expect(handler.mock.calls).toEqual([[['/launch.md']]])

    shell.emit(openRequestEvent)
    shell.emit(openRequestEvent)
    await flushPromises()
    expect(handler.mock.calls).toEqual([[['/launch.md']], [['/a.md', '/b.md', '/c.md']]])

    stop()
    expect(shell.listenerCount(openRequestEvent)).toBe(0)
  })

  it('treats a failed take as nothing pending', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const shell = fakeShell({
      take_pending_open_paths: () => {
        throw 'lockPoisoned'
      },
    })
    const handler = vi.fn()
    await new SystemOpenService(shell).drain(handler)
    expect(handler).not.toHaveBeenCalled()
  })

  it('installs nothing in a browser', async () => {
    const shell = fakeShell({}, false)
    ;(await new SystemOpenService(shell).install(vi.fn()))()
    expect(shell.listen).not.toHaveBeenCalled()
  })
})
