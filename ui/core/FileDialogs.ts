import type { ShellBridge } from './DesktopContext'

export interface DialogFilter {
  name: string
  extensions: string[]
}

const markdownText = ['md', 'markdown', 'txt']
const structuredText = ['json', 'toml', 'yaml', 'yml']
const images = ['png', 'jpg', 'jpeg', 'svg', 'gif', 'webp']

export const openFilters: DialogFilter[] = [
  { name: 'All Supported', extensions: [...markdownText, ...structuredText, ...images, 'pdf'] },
  { name: 'Markdown / Text', extensions: markdownText },
  { name: 'JSON / TOML / YAML', extensions: structuredText },
  { name: 'Image', extensions: images },
  { name: 'PDF', extensions: ['pdf'] },
]

// The save dialog keeps the open dialog's name but also offers the structured-text extensions.
export const saveFilters: DialogFilter[] = [{ name: 'Markdown / Text', extensions: [...markdownText, ...structuredText] }]

export const exportFilters: DialogFilter[] = [{ name: 'HTML', extensions: ['html', 'htm'] }]

/** The system file dialogs; each answers null at once outside the desktop shell. */
export class FileDialogs {
  constructor(private readonly shell: ShellBridge) {}

  pickFile(): Promise<string | null> {
    return this.ask('plugin:dialog|open', { directory: false, multiple: false, filters: openFilters })
  }

  pickFolder(): Promise<string | null> {
    return this.ask('plugin:dialog|open', { directory: true, multiple: false })
  }

  pickSaveTarget(defaultPath: string): Promise<string | null> {
    return this.ask('plugin:dialog|save', { filters: saveFilters, defaultPath })
  }

  pickExportTarget(defaultPath: string): Promise<string | null> {
    return this.ask('plugin:dialog|save', { filters: exportFilters, defaultPath })
  }

  private async ask(operation: string, options: Record<string, unknown>): Promise<string | null> {
    if (!this.shell.isDesktop) {
      return null
    }
    const answer = await this.shell.invoke<unknown>(operation, options)
    return typeof answer === 'string' ? answer : null
  }
}
