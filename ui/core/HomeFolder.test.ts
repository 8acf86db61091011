import { describe, expect, it, vi } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { HomeFolder } from './HomeFolder'

describe('HomeFolder', () => {
  it('asks the shell once', async () => {
    const shell = fakeShell({ fs_home_dir: () => '/home/me' })
    const home = new HomeFolder(shell)
    expect(home.path).toBeNull()
    await Promise.all([home.load(), home.load()])
    await home.load()
    expect(home.path).toBe('/home/me')
    expect(shell.invoke).toHaveBeenCalledTimes(1)
  })

  it('stays unknown in a browser and after a failure', async () => {
    const browser = new HomeFolder(fakeShell({}, false))
    await browser.load()
    expect(browser.path).toBeNull()

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failing = new HomeFolder(fakeShell({ fs_home_dir: () => Promise.reject('boom') }))
    await failing.load()
    expect(failing.path).toBeNull()
    expect(warn).toHaveBeenCalledWith('ovek: failed to read the home folder', 'boom')
  })
})
