import { watch } from 'vue'
import type { EditorStore } from '../editor/EditorStore'
import { unsavedDocuments } from './BackupService'
import type { SettingsStore } from './SettingsStore'
import type { WorkspaceCoordinator } from './WorkspaceCoordinator'
import type { WorkspaceStore } from './WorkspaceStore'

export const autoSaveDelayMs = 1000

interface Deps {
  settings: Pick<SettingsStore, 'autoSave'>
  workspace: Pick<WorkspaceStore, 'openTabs' | 'isUntitled' | 'activePath' | 'activeKind'>
  editor: Pick<EditorStore, 'content' | 'isDirty' | 'buffers' | 'dirtyBufferPaths'>
  coordinator: Pick<WorkspaceCoordinator, 'runExclusive' | 'isTabDirty' | 'saveTab'>
}

/** Saves the documents with a file by themselves, as the setting says; the untitled one never. */
export class AutoSave {
  constructor(private readonly deps: Deps) {}

  /** Follows typing and the window's focus until the returned remover is called. */
  install(win: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    let timer: ReturnType<typeof setTimeout> | undefined
    const stopWatching = watch(
      () => [...unsavedDocuments(this.deps.workspace, this.deps.editor).entries()].filter(([path]) => path !== null),
      (files) => {
        clearTimeout(timer)
        if (this.deps.settings.autoSave === 'afterDelay' && files.length > 0) timer = setTimeout(() => void this.saveFiles(), autoSaveDelayMs)
      },
    )
    const onBlur = () => {
      if (this.deps.settings.autoSave === 'onFocusLoss') void this.saveFiles()
    }
    win.addEventListener('blur', onBlur)
    return () => {
      stopWatching()
      clearTimeout(timer)
      win.removeEventListener('blur', onBlur)
    }
  }

  /** The same save as the menu's, tab by tab; dropped while another operation runs. */
  saveFiles(): Promise<void> {
    const { workspace, coordinator } = this.deps
    return coordinator.runExclusive(async () => {
      for (const tab of [...workspace.openTabs]) {
        if (coordinator.isTabDirty(tab)) await coordinator.saveTab(tab)
      }
    }, undefined)
  }
}
