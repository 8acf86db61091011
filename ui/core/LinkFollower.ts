import type { EditorStore } from '../editor/EditorStore'
import type { Heading } from '../preview/headings'
import { linkTarget } from '../preview/linkTargets'
import type { ShellBridge } from './DesktopContext'
import { fileExtension, markdownExtensions } from './paths'
import type { WorkspaceCoordinator } from './WorkspaceCoordinator'
import type { WorkspaceStore } from './WorkspaceStore'

type HeadingsOf = (text: string) => Promise<readonly Heading[] | null>

// The Markdown parser comes with the preview, which is loaded wherever links are clicked.
const parsedHeadings: HeadingsOf = async (text) => {
  const { markdownModel } = await import('../preview/markdownModel')
  return (await markdownModel().parse(text))?.headings ?? null
}

interface Deps {
  shell: Pick<ShellBridge, 'isDesktop' | 'invoke'>
  coordinator: Pick<WorkspaceCoordinator, 'openLinkedFile'>
  workspace: Pick<WorkspaceStore, 'activePath' | 'setError'>
  editor: Pick<EditorStore, 'content' | 'jumpToHeading'>
  describeError: (error: unknown) => string
  headingsOf?: HeadingsOf
}

/**
 * Follows a link clicked in a document (in the preview, or with Ctrl in the editor): another file
 * opens in the app, at the heading its fragment names when it is Markdown; web and mail addresses
 * go to the desktop's own programs; everything else does nothing. Links to the document's own
 * headings are the preview's.
 */
export class LinkFollower {
  constructor(private readonly deps: Deps) {}

  async follow(href: string, documentPath: string | null): Promise<void> {
    const target = linkTarget(href, documentPath)
    if (target.kind === 'outside') {
      if (!this.deps.shell.isDesktop) return
      try {
        await this.deps.shell.invoke('plugin:opener|open_url', { url: target.address })
      } catch (error) {
        this.deps.workspace.setError(this.deps.describeError(error))
      }
      return
    }
    if (target.kind !== 'file') return
    await this.deps.coordinator.openLinkedFile(target.path)
    if (target.fragment === null || this.deps.workspace.activePath !== target.path) return
    if (!markdownExtensions.includes(fileExtension(target.path))) return
    const headings = await (this.deps.headingsOf ?? parsedHeadings)(this.deps.editor.content)
    const heading = headings?.find((candidate) => candidate.slug === target.fragment)
    if (heading && this.deps.workspace.activePath === target.path) this.deps.editor.jumpToHeading(heading.slug, heading.line)
  }
}
