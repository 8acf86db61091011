import type { ShellBridge } from './DesktopContext'

export const openRequestEvent = 'ovek://open-request'

type OpenHandler = (paths: string[]) => unknown

/** Files and folders the operating system hands over, one batch per request. */
export class SystemOpenService {
  constructor(private readonly shell: ShellBridge) {}

  /** Listens for open requests and drains what was queued before; resolves to the remover. */
  async install(handler: OpenHandler): Promise<() => void> {
    if (!this.shell.isDesktop) {
      return () => {}
    }
    const unlisten = this.shell.listen(openRequestEvent, () => void this.drain(handler))
    await this.drain(handler)
    return unlisten
  }

  async drain(handler: OpenHandler): Promise<void> {
    let paths: unknown = []
    try {
      paths = await this.shell.invoke('take_pending_open_paths')
    } catch (error) {
      console.warn('ovek: take_pending_open_paths failed', error)
    }
    const batch = Array.isArray(paths) ? paths.filter((path): path is string => typeof path === 'string') : []
    if (batch.length > 0) {
      await handler(batch)
    }
  }
}
