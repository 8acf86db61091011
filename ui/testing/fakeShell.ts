import { onTestFinished, vi } from 'vitest'
import type { ShellBridge } from '../core/DesktopContext'

type Handler = (args: Record<string, unknown> | undefined) => unknown

/** A shell bridge answering only the named operations; any other call fails the test. */
export function fakeShell(handlers: Record<string, Handler> = {}, isDesktop = true) {
  const unexpected: string[] = []
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const channels = new Map<number, (message: unknown) => void>()
  let lastChannel = 0
  onTestFinished(() => {
    if (unexpected.length > 0) {
      throw new Error(`unexpected shell calls: ${unexpected.join(', ')}`)
    }
  })
  const shell = {
    isDesktop,
    invoke: vi.fn(async (name: string, args?: Record<string, unknown>) => {
      const handler = handlers[name]
      if (handler === undefined) {
        unexpected.push(name)
        throw `unexpected call: ${name}`
      }
      return handler(args)
    }),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set()
      set.add(handler)
      listeners.set(event, set)
      return () => set.delete(handler)
    }),
    channel: vi.fn((handler: (message: unknown) => void) => {
      const id = ++lastChannel
      channels.set(id, handler)
      return { id, close: () => void channels.delete(id) }
    }),
    /** Delivers a message on an open channel, as the shell does; false when it was closed. */
    send(id: number, message: unknown): boolean {
      const handler = channels.get(id)
      handler?.(message)
      return handler !== undefined
    },
    emit(event: string, payload: unknown = null) {
      for (const handler of listeners.get(event) ?? []) {
        handler(payload)
      }
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0
    },
  }
  return shell as typeof shell & ShellBridge
}
