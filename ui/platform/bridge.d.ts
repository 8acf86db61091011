/** The bridge the desktop shell installs on `window` before any page script runs. */
export interface OvekIpc {
  /** Resolves parsed JSON, or an ArrayBuffer for raw bytes; rejects with the error string itself. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  /** Returns the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): () => void
  channel(handler: (message: unknown) => void): { id: number; close(): void }
}

declare global {
  interface Window {
    __OVEK_IPC__?: OvekIpc
  }
}
