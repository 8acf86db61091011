import type { ViewMode } from '../core/settingsRecord'
import type { WorkspaceStore } from '../core/WorkspaceStore'

/** What the editor page shows: a viewer, the search panel, or the text in one of the view modes. */
export type PageView = 'image' | 'pdf' | 'search' | ViewMode

/** Documents without a preview are shown in the editor alone; the setting itself stays as the user chose. */
export function pageView(workspace: Pick<WorkspaceStore, 'activeKind' | 'supportsPreview'>, setting: ViewMode): PageView {
  const kind = workspace.activeKind
  if (kind !== 'text') {
    return kind
  }
  return workspace.supportsPreview ? setting : 'editor'
}
