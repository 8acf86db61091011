import { vi } from 'vitest'
import type { OvekIpc } from './bridge'

type Command = (args: Record<string, unknown> | undefined) => unknown

/**
 * Installs a stand-in for the shell's bridge. Modules read the bridge when first imported,
 * so import them after this, behind `vi.resetModules()`.
 */
export function installFakeIpc(commands: Record<string, Command> = {}) {
  const unlisten = vi.fn()
  const ipc = {
    invoke: vi.fn<OvekIpc['invoke']>(async (name, args) => {
      const command = commands[name]
      if (command === undefined) {
        throw `unknown command: ${name}`
      }
      return command(args)
    }),
    listen: vi.fn<OvekIpc['listen']>(() => unlisten),
    channel: vi.fn<OvekIpc['channel']>(() => ({ id: 1, close: vi.fn() })),
    unlisten,
  }
  window.__OVEK_IPC__ = ipc
  return ipc
}

export function removeFakeIpc(): void {
  delete window.__OVEK_IPC__
}
