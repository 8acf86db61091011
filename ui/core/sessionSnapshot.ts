import type { CursorPosition } from '../editor/EditorStore'

export interface SessionTab {
  path: string
  cursor: CursorPosition
}

/** What comes back at the next start: the folder (or single file), its tabs and the active one. */
export interface SessionSnapshot {
  rootPath: string | null
  tabs: SessionTab[]
  activeIndex: number
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function storedPath(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && !value.startsWith('ovek://') ? value : null
}

function position(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(1, Math.floor(value)) : 1
}

function cursor(value: unknown): CursorPosition {
  const stored = isRecord(value) ? value : {}
  return { line: position(stored.line), column: position(stored.column) }
}

function tabsOf(value: unknown): SessionTab[] {
  if (!Array.isArray(value)) {
    return []
  }
  const tabs: SessionTab[] = []
  for (const entry of value) {
    const path = isRecord(entry) ? storedPath(entry.path) : null
    if (path !== null && !tabs.some((tab) => tab.path === path)) {
      tabs.push({ path, cursor: cursor((entry as Record<string, unknown>).cursor) })
    }
  }
  return tabs
}

/** Reads a stored snapshot, repairing what can be repaired; null when nothing worth restoring is left. */
export function normaliseSession(stored: unknown): SessionSnapshot | null {
  if (!isRecord(stored)) {
    return null
  }
  const rootPath = storedPath(stored.rootPath)
  let tabs = tabsOf(stored.tabs)
  // Snapshots of older versions held one file as `activePath` with its `cursor`.
  const olderPath = storedPath(stored.activePath)
  if (tabs.length === 0 && olderPath !== null) {
    tabs = [{ path: olderPath, cursor: cursor(stored.cursor) }]
  }
  if (rootPath === null && tabs.length === 0) {
    return null
  }
  const index = stored.activeIndex
  const activeIndex = Number.isInteger(index) ? Math.min(Math.max(index as number, 0), Math.max(tabs.length - 1, 0)) : 0
  return { rootPath, tabs, activeIndex }
}
