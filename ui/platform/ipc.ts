// The shell installs the bridge at document start, so it is either here now or never.
const bridge = window.__OVEK_IPC__

export function isDesktop(): boolean {
  return bridge !== undefined
}

/** Runs a shell command. Rejects with the shell's error string, unchanged. */
export function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  if (bridge === undefined) {
    return Promise.reject(`Cannot run "${name}": the Ovek desktop shell is not present`)
  }
  return bridge.invoke(name, args) as Promise<T>
}

export interface StreamChannel {
  readonly id: number
  close(): void
}

/**
 * A per-call stream channel: pass its `id` in a call's arguments and the shell's messages for
 * that call reach `handler` in order. Without the shell it never receives anything.
 */
export function channel<T>(handler: (message: T) => void): StreamChannel {
  if (bridge === undefined) {
    return { id: 0, close: () => {} }
  }
  return bridge.channel(handler as (message: unknown) => void)
}

/** Subscribes to a shell event; returns the function that unsubscribes. */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  if (bridge === undefined) {
    return () => {}
  }
  return bridge.listen(event, handler as (payload: unknown) => void)
}
