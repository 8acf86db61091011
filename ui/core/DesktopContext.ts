import { channel, invoke, isDesktop, listen, type StreamChannel } from '../platform/ipc'

export interface AppInfo {
  name: string
  version: string
  os: string
  arch: string
}

/** The seam through which every ui/core service reaches the desktop shell. */
export interface ShellBridge {
  readonly isDesktop: boolean
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>
  listen<T>(event: string, handler: (payload: T) => void): () => void
  channel<T>(handler: (message: T) => void): StreamChannel
}

export type { StreamChannel }

export const platformBridge: ShellBridge = { isDesktop: isDesktop(), invoke, listen, channel }

export class DesktopContext implements ShellBridge {
  readonly isDesktop: boolean

  constructor(private readonly bridge: ShellBridge = platformBridge) {
    this.isDesktop = bridge.isDesktop
  }

  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
    return this.bridge.invoke<T>(name, args)
  }

  listen<T>(event: string, handler: (payload: T) => void): () => void {
    return this.bridge.listen(event, handler)
  }

  channel<T>(handler: (message: T) => void): StreamChannel {
    return this.bridge.channel(handler)
  }

  appInfo(): Promise<AppInfo> {
    return this.invoke<AppInfo>('app_info')
  }

  greet(name: string): Promise<string> {
    return this.invoke<string>('greet', { name })
  }
}
