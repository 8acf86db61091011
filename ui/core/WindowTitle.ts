import { watch } from 'vue'
import type { EditorStore } from '../editor/EditorStore'
import type { ShellBridge } from './DesktopContext'
import { documentKind } from './paths'
import type { WorkspaceStore } from './WorkspaceStore'

export const appName = 'Ovek'

/** "• notes.md — trips — Ovek": the active document (marked while dirty), the folder, the app. */
export function windowTitle(ws: Pick<WorkspaceStore, 'activeFileName' | 'activePath' | 'folderName'>, editor: Pick<EditorStore, 'isDirty'>): string {
  const isDocument = ws.activeFileName !== null && documentKind(ws.activePath) !== 'search'
  const document = isDocument ? `${editor.isDirty ? '• ' : ''}${ws.activeFileName}` : null
  return [document, ws.folderName, appName].filter((part) => part !== null).join(' — ')
}

/** Keeps the desktop window's title on what is open; sends it only when it changes. */
export class WindowTitle {
  private sent: string | null = null

  constructor(
    private readonly shell: ShellBridge,
    private readonly ws: WorkspaceStore,
    private readonly editor: EditorStore,
  ) {}

  /** Follows the workspace until the returned stopper is called; nothing outside the desktop shell. */
  start(): () => void {
    if (!this.shell.isDesktop) return () => {}
    return watch(() => windowTitle(this.ws, this.editor), (title) => void this.send(title), { immediate: true })
  }

  private async send(title: string): Promise<void> {
    if (title === this.sent) return
    this.sent = title
    try {
      await this.shell.invoke('plugin:window|set_title', { title })
    } catch (error) {
      this.sent = null
      console.warn('ovek: setting the window title failed', error)
    }
  }
}
