import { invoke, isDesktop } from '../platform/ipc'

export interface AppInfo {
  name: string
  version: string
  os: string
  arch: string
}

export class DesktopContext {
  readonly isDesktop = isDesktop()

  appInfo(): Promise<AppInfo> {
    return invoke<AppInfo>('app_info')
  }

  greet(name: string): Promise<string> {
    return invoke<string>('greet', { name })
  }
}
