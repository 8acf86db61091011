import { errorMessage, isMissingPath } from './errors'
import { basename, hasKnownExtension, isSameOrInside } from './paths'
import type { SettingsStore } from './SettingsStore'
import type { WorkspaceCoordinator } from './WorkspaceCoordinator'
import type { WorkspaceStore } from './WorkspaceStore'

type Host = Pick<WorkspaceCoordinator, 'canLeaveUntitled' | 'canReplaceWorkspace' | 'loadFolder' | 'loadSingleFile' | 'openWorkspaceTab' | 'bumpOpenToken'>

/**
 * One request of the desktop to open paths (launch arguments, files sent to the running app,
 * drops): a folder becomes the workspace; files inside the open folder open as its tabs, the
 * first of them active; otherwise the first file opens on its own. Runs under the coordinator's guard.
 */
export async function openRequested(host: Host, ws: WorkspaceStore, settings: Pick<SettingsStore, 'removeRecentFile'>, paths: readonly string[]): Promise<void> {
  const folder = paths.find((path) => !hasKnownExtension(basename(path)))
  let mayReplace: boolean | null = null
  if (folder !== undefined) {
    mayReplace = await host.canReplaceWorkspace()
    if (!mayReplace) return
    const failure = await host.loadFolder(folder)
    // A file of a kind we do not open is no folder either: it gets the file's own error below.
    if (failure === null || !errorMessage(failure).startsWith('notAFolder')) return
  }
  const root = ws.rootPath
  const inside = root === null ? [] : paths.filter((path) => path !== root && isSameOrInside(path, root) && hasKnownExtension(basename(path)))
  const [first] = inside
  if (first !== undefined && mayReplace === null) {
    if (!(await host.canLeaveUntitled())) return
    for (const path of inside.length > 1 ? [...inside, first] : inside) {
      host.bumpOpenToken()
      await host.openWorkspaceTab(path)
    }
    return
  }
  const file = paths[0]
  if (file === undefined || !(mayReplace ?? (await host.canReplaceWorkspace()))) return
  const failure = await host.loadSingleFile(file)
  if (failure !== null && isMissingPath(failure)) settings.removeRecentFile(file)
}
