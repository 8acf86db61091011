import type { WorkspaceStore } from '../core/WorkspaceStore'

/** A folder has its sidebar (files and outline); a Markdown document opened alone has its outline there. */
export function sidebarOffered(workspace: Pick<WorkspaceStore, 'isFolderOpen' | 'hasDocument' | 'supportsPreview'>): boolean {
  return workspace.isFolderOpen || (workspace.hasDocument && workspace.supportsPreview)
}
