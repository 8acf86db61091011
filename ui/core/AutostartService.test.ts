import { describe, expect, it, vi } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { AutostartService } from './AutostartService'

describe('AutostartService', () => {
  it('answers the state read back after the change, so a refused change shows off', async () => {
    const shell = fakeShell({ 'plugin:autostart|enable': () => null, 'plugin:autostart|is_enabled': () => false })
    await expect(new AutostartService(shell).setEnabled(true)).resolves.toBe(false)
    expect(shell.invoke.mock.calls.map((c) => c[0])).toEqual(['plugin:autostart|enable', 'plugin:autostart|is_enabled'])
  })

  it('logs failures and reads off when the state cannot be read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fail = () => {
      throw 'no login items'
    }
    const shell = fakeShell({ 'plugin:autostart|disable': fail, 'plugin:autostart|is_enabled': fail })
    await expect(new AutostartService(shell).setEnabled(false)).resolves.toBe(false)
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['ovek: failed to update autostart state', 'ovek: failed to read autostart state'])
  })

  it('is unavailable and off in a browser', async () => {
    const service = new AutostartService(fakeShell({}, false))
    expect([service.available, await service.readEnabled(), await service.setEnabled(true)]).toEqual([false, false, false])
  })
})
