export const startActions = ['newFile', 'openFile', 'openFolder'] as const
export type StartAction = (typeof startActions)[number]

export interface Shortcut {
  /** One entry per key, for pages that draw each key in a cap of its own. */
  keys: readonly string[]
  /** The keys as one string: joined without separator on the Mac, with "+" elsewhere. */
  text: string
}

const macKeys: Record<StartAction, readonly string[]> = {
  newFile: ['⌘', 'N'],
  openFile: ['⌘', 'O'],
  openFolder: ['⇧', '⌘', 'O'],
}

const otherKeys: Record<StartAction, readonly string[]> = {
  newFile: ['Ctrl', 'N'],
  openFile: ['Ctrl', 'O'],
  openFolder: ['Ctrl', 'Shift', 'O'],
}

/** The shortcuts of the three start actions for the platform string the web view reports. */
export function shortcutLabels(platform: string): Record<StartAction, Shortcut> {
  const mac = platform.includes('Mac') || platform.includes('iP')
  const table = mac ? macKeys : otherKeys
  const shortcut = (keys: readonly string[]): Shortcut => ({ keys, text: keys.join(mac ? '' : '+') })
  return { newFile: shortcut(table.newFile), openFile: shortcut(table.openFile), openFolder: shortcut(table.openFolder) }
}
