import { vi } from 'vitest'
import type { AutostartService } from '../core/AutostartService'
import type { BackendClient } from '../core/BackendClient'
import type { ClipboardService } from '../core/ClipboardService'
import { DiskState } from '../core/DiskState'
import type { FileDialogs } from '../core/FileDialogs'
import type { SessionSnapshot } from '../core/sessionSnapshot'
import type { SettingsPersistence } from '../core/SettingsPersistence'
import { SettingsStore } from '../core/SettingsStore'
import { WorkspaceCoordinator } from '../core/WorkspaceCoordinator'
import { WorkspaceStore } from '../core/WorkspaceStore'
import { EditorModelRegistry, type PlainTextModel, plainTextModels } from '../editor/EditorModelRegistry'
import { EditorStore } from '../editor/EditorStore'
import { ViewerStore } from '../editor/ViewerStore'
import { strictFake } from './strictFake'
import { loadedTexts } from './texts'

export interface Deferred<T> {
  promise: Promise<T>
  resolve(value: T): void
  reject(error: unknown): void
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** Real stores around a coordinator whose backend and dialogs answer only what a test stubs. */
export async function coordinatorHarness(
  options: {
    backend?: Partial<BackendClient>
    dialogs?: Partial<FileDialogs>
    clipboard?: Partial<ClipboardService>
    autostart?: Partial<AutostartService>
    isDesktop?: boolean
    search?: { reset(): void }
    /** What the session store answers at start-up. */
    storedSession?: SessionSnapshot | null
  } = {},
) {
  const backend = strictFake<BackendClient>('backend', options.backend ?? {})
  const dialogs = strictFake<FileDialogs>('dialogs', options.dialogs ?? {})
  const urls = { created: [] as string[], revoked: [] as string[] }
  const objectUrls = {
    create: (blob: Blob) => {
      const url = `blob:${urls.created.length + 1}:${blob.type}`
      urls.created.push(url)
      return url
    },
    revoke: (url: string) => void urls.revoked.push(url),
  }
  const persist = vi.fn(async () => {})
  const settings = new SettingsStore(
    strictFake<SettingsPersistence>('persistence', { persist }),
    strictFake<AutostartService>('autostart', options.autostart ?? {}),
  )
  const workspace = new WorkspaceStore()
  const editor = new EditorStore()
  const viewer = new ViewerStore(objectUrls.revoke)
  const modelRegistry = new EditorModelRegistry<PlainTextModel>()
  const reload = vi.fn()
  const session = {
    load: vi.fn(async () => options.storedSession ?? null),
    persistDebounced: vi.fn<(snapshot: SessionSnapshot | null) => void>(),
    flush: vi.fn(async () => {}),
  }
  const quit = vi.fn(async () => {})
  const backups = { endRun: vi.fn(async () => {}) }
  const disk = new DiskState()
  const coordinator = new WorkspaceCoordinator({
    backend,
    workspace,
    editor,
    viewer,
    settings,
    modelRegistry,
    dialogs,
    texts: await loadedTexts('en'),
    clipboard: strictFake<ClipboardService>('clipboard', options.clipboard ?? {}),
    isDesktop: options.isDesktop ?? true,
    objectUrls,
    reload,
    search: options.search,
    session,
    quit,
    backups,
    disk,
  })
  /** Answers the next unsaved-changes question with choice, recording the file names asked about. */
  const asked: string[] = []
  function answerPrompts(...choices: ('save' | 'discard' | 'cancel')[]) {
    const original = coordinator.promptUnsaved.bind(coordinator)
    vi.spyOn(coordinator, 'promptUnsaved').mockImplementation((name) => {
      asked.push(name)
      const answer = original(name)
      const choice = choices.shift()
      if (choice === undefined) throw new Error(`unexpected question about ${name}`)
      coordinator.resolveUnsavedPrompt(choice)
      return answer
    })
  }
  /** Opens a folder with text tabs loaded; the last is active, the others parked. */
  function openTabs(root: string, docs: Record<string, string>) {
    workspace.openFolderWorkspace(root, [])
    for (const [path, text] of Object.entries(docs)) {
      coordinator.stashActiveTab()
      workspace.openTab(path)
      editor.loadDocument(text)
    }
  }
  return { coordinator, backend, dialogs, workspace, editor, viewer, settings, modelRegistry, disk, persist, urls, reload, session, quit, backups, asked, answerPrompts, openTabs, models: plainTextModels }
}
