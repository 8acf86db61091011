import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeIpc, removeFakeIpc } from './fake-ipc'

async function loadIpc() {
  vi.resetModules()
  return import('./ipc')
}

afterEach(removeFakeIpc)

describe('with the desktop shell', () => {
  it('reports the desktop', async () => {
    installFakeIpc()
    const ipc = await loadIpc()
    expect(ipc.isDesktop()).toBe(true)
  })

  it('passes the command name and arguments through and resolves with the answer', async () => {
    const fake = installFakeIpc({ greet: (args) => `Hello, ${String(args?.name)}` })
    const ipc = await loadIpc()

    await expect(ipc.invoke('greet', { name: 'Ada' })).resolves.toBe('Hello, Ada')
    expect(fake.invoke).toHaveBeenCalledWith('greet', { name: 'Ada' })
  })

  it('rejects with the shell error string unchanged', async () => {
    installFakeIpc({
      open_file: () => {
        throw 'permission denied: /etc/shadow'
      },
    })
    const ipc = await loadIpc()

    await expect(ipc.invoke('open_file', { path: '/etc/shadow' })).rejects.toBe('permission denied: /etc/shadow')
  })

  it('subscribes to events and hands back the shell unlisten', async () => {
    const fake = installFakeIpc()
    const ipc = await loadIpc()
    const handler = vi.fn()

    const unlisten = ipc.listen('file-changed', handler)
    unlisten()

    expect(fake.listen).toHaveBeenCalledWith('file-changed', handler)
    expect(fake.unlisten).toHaveBeenCalledOnce()
  })

  it('keeps the bridge it found at start-up', async () => {
    const fake = installFakeIpc({ app_info: () => 'first' })
    const ipc = await loadIpc()
    removeFakeIpc()

    expect(ipc.isDesktop()).toBe(true)
    await expect(ipc.invoke('app_info')).resolves.toBe('first')
    expect(fake.invoke).toHaveBeenCalledOnce()
  })
})

describe('in a plain browser', () => {
  it('reports no desktop', async () => {
    const ipc = await loadIpc()
    expect(ipc.isDesktop()).toBe(false)
  })

  it('rejects commands with a string that names the command and the missing shell', async () => {
    const ipc = await loadIpc()
    const error: unknown = await ipc.invoke('app_info').catch((e: unknown) => e)

    expect(typeof error).toBe('string')
    expect(error).toMatch(/app_info.*desktop shell is not present/)
  })

  it('returns a harmless unlisten', async () => {
    const ipc = await loadIpc()
    const unlisten = ipc.listen('file-changed', vi.fn())
    expect(() => unlisten()).not.toThrow()
  })
})
