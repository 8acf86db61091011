import type { EditorStore } from '../editor/EditorStore'
import type { ExportDeps, ExportedDocument } from '../preview/htmlExport'
import type { BackendClient } from './BackendClient'
import type { ShellBridge } from './DesktopContext'
import type { FileDialogs } from './FileDialogs'
import { basename } from './paths'
import type { PreviewImageFiles } from './PreviewFiles'
import type { Texts } from './Texts'
import type { WorkspaceStore } from './WorkspaceStore'

type Build = (input: ExportedDocument, deps: ExportDeps) => Promise<string>

// The renderer comes with the preview: loaded when a document is first exported or printed.
const buildHtml: Build = async (input, deps) => (await import('../preview/htmlExport')).exportedHtml(input, deps)

interface Deps {
  shell: Pick<ShellBridge, 'isDesktop' | 'invoke'>
  backend: Pick<BackendClient, 'exportFile'>
  dialogs: Pick<FileDialogs, 'pickExportTarget'>
  workspace: Pick<WorkspaceStore, 'hasDocument' | 'supportsPreview' | 'activePath' | 'rootPath' | 'setError'>
  editor: Pick<EditorStore, 'content'>
  texts: Pick<Texts, 't'>
  files: Pick<PreviewImageFiles, 'read'>
  theme: () => 'light' | 'dark'
  language: () => string
  describeError: (error: unknown) => string
  build?: Build
}

/** The active Markdown document as one self-contained HTML file: written where the user chooses, or printed. */
export class DocumentExport {
  constructor(private readonly deps: Deps) {}

  get available(): boolean {
    return this.deps.workspace.hasDocument && this.deps.workspace.supportsPreview
  }

  /** Asks where, then writes the file; answers whether it was written. */
  async exportHtml(): Promise<boolean> {
    if (!this.available) return false
    const { workspace, dialogs, backend } = this.deps
    const name = this.title()
    const folder = workspace.activePath?.slice(0, workspace.activePath.lastIndexOf('/')) ?? workspace.rootPath
    let target = await dialogs.pickExportTarget(folder ? `${folder}/${name}.html` : `${name}.html`)
    if (target === null) return false
    if (!/\.html?$/i.test(target)) target += '.html'
    try {
      await backend.exportFile(target, await this.html())
      return true
    } catch (error) {
      workspace.setError(this.deps.describeError(error))
      return false
    }
  }

  /** Hands the document to the desktop's print dialog. */
  async print(): Promise<void> {
    if (!this.available || !this.deps.shell.isDesktop) return
    try {
      await this.deps.shell.invoke('plugin:print|print_html', { html: await this.html(), title: this.title() })
    } catch (error) {
      this.deps.workspace.setError(this.deps.describeError(error))
    }
  }

  private title(): string {
    const path = this.deps.workspace.activePath
    return path === null ? 'Untitled' : basename(path).replace(/\.[^.]+$/, '')
  }

  private html(): Promise<string> {
    const { workspace, editor, texts, files } = this.deps
    return (this.deps.build ?? buildHtml)(
      { source: editor.content, documentPath: workspace.activePath, title: this.title(), theme: this.deps.theme(), language: this.deps.language() },
      { texts, files },
    )
  }
}
