import { mount } from '@vue/test-utils'
import type { Component } from 'vue'
import type { BackendClient } from '../core/BackendClient'
import { DesktopContext } from '../core/DesktopContext'
import type { FileDialogs } from '../core/FileDialogs'
import { HomeFolder } from '../core/HomeFolder'
import { DiskChanges } from '../core/DiskChanges'
import { coordinatorKey, desktopKey, diskChangesKey, diskKey, editorKey, homeKey, searchCoordinatorKey, searchKey, settingsKey, textsKey, viewerKey, workspaceKey } from '../core/injection'
import type { Language } from '../core/Texts'
import { SearchCoordinator } from '../search/SearchCoordinator'
import { SearchStore } from '../search/SearchStore'
import { coordinatorHarness } from './coordinatorHarness'
import { fakeShell } from './fakeShell'
import { loadedTexts } from './texts'

/** Real stores and coordinator, provided to a mounted view as the application root provides them. */
export async function viewHarness(
  options: {
    isDesktop?: boolean
    lang?: Language
    backend?: Partial<BackendClient>
    dialogs?: Partial<FileDialogs>
    shell?: Parameters<typeof fakeShell>[0]
  } = {},
) {
  const isDesktop = options.isDesktop ?? true
  const search = new SearchStore()
  const h = await coordinatorHarness({ isDesktop, backend: options.backend, dialogs: options.dialogs, search })
  const searchCoordinator = new SearchCoordinator({ backend: h.backend, store: search, workspace: h.workspace, editor: h.editor, settings: h.settings, coordinator: h.coordinator })
  const shell = fakeShell(options.shell ?? {}, isDesktop)
  const home = new HomeFolder(shell)
  const diskChanges = new DiskChanges({ ...h, coordinator: h.coordinator, objectUrls: { revoke: (url) => void h.urls.revoked.push(url) } })
  const provide = {
    [workspaceKey as symbol]: h.workspace,
    [coordinatorKey as symbol]: h.coordinator,
    [searchKey as symbol]: search,
    [searchCoordinatorKey as symbol]: searchCoordinator,
    [editorKey as symbol]: h.editor,
    [viewerKey as symbol]: h.viewer,
    [settingsKey as symbol]: h.settings,
    [textsKey as symbol]: await loadedTexts(options.lang ?? 'en'),
    [desktopKey as symbol]: new DesktopContext(shell),
    [homeKey as symbol]: home,
    [diskKey as symbol]: h.disk,
    [diskChangesKey as symbol]: diskChanges,
  }
  function mountView(component: Component, stubs: Record<string, boolean> = {}) {
    return mount(component, { attachTo: document.body, global: { provide, stubs } })
  }
  return { ...h, shell, home, search, searchCoordinator, diskChanges, mountView }
}
