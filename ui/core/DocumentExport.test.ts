import { describe, expect, it, vi } from 'vitest'
import { DocumentExport } from './DocumentExport'

function setup({ activePath = '/n/trip.md' as string | null, rootPath = null as string | null, picked = '/out/trip.html' as string | null, supportsPreview = true } = {}) {
  const workspace = { hasDocument: true, supportsPreview, activePath, rootPath, setError: vi.fn((_text: string | null) => {}) }
  const backend = { exportFile: vi.fn(async (path: string, _content: string) => path) }
  const dialogs = { pickExportTarget: vi.fn(async (_defaultPath: string) => picked) }
  const shell = { isDesktop: true, invoke: vi.fn(async (_name: string, _args?: Record<string, unknown>) => null) }
  const build = vi.fn(async (input: { title: string; source: string; theme: string; language: string }) => `<html>${input.title}|${input.source}|${input.theme}|${input.language}</html>`)
  const exports = new DocumentExport({
    shell: shell as never,
    backend,
    dialogs,
    workspace,
    editor: { content: '# Trip' },
    texts: { t: (key: string) => key },
    files: { read: vi.fn() },
    theme: () => 'dark',
    language: () => 'ja',
    describeError: (error) => `failed: ${String(error)}`,
    build,
  })
  return { exports, workspace, backend, dialogs, shell, build }
}

describe('DocumentExport', () => {
  it('offers the document\'s name beside it and writes the file built from the text, in the theme and language', async () => {
    const h = setup()
    expect(await h.exports.exportHtml()).toBe(true)
    expect(h.dialogs.pickExportTarget).toHaveBeenCalledWith('/n/trip.html')
    expect(h.backend.exportFile).toHaveBeenCalledWith('/out/trip.html', '<html>trip|# Trip|dark|ja</html>')
  })

  it.each([
    ['the untitled document, with a folder open', { activePath: null, rootPath: '/w' }, '/w/Untitled.html'],
    ['the untitled document alone', { activePath: null }, 'Untitled.html'],
  ])('offers a name for %s', async (_, options, offered) => {
    const h = setup(options)
    await h.exports.exportHtml()
    expect(h.dialogs.pickExportTarget).toHaveBeenCalledWith(offered)
  })

  it('adds the extension the user left out, and writes nothing when the dialog is cancelled', async () => {
    const h = setup({ picked: '/out/notes' })
    await h.exports.exportHtml()
    expect(h.backend.exportFile.mock.calls[0]?.[0]).toBe('/out/notes.html')
    const cancelled = setup({ picked: null })
    expect(await cancelled.exports.exportHtml()).toBe(false)
    expect(cancelled.build).not.toHaveBeenCalled()
  })

  it('shows a failed write and answers false', async () => {
    const h = setup()
    h.backend.exportFile.mockRejectedValueOnce('writeFailed: Permission denied (os error 13)')
    expect(await h.exports.exportHtml()).toBe(false)
    expect(h.workspace.setError).toHaveBeenCalledWith('failed: writeFailed: Permission denied (os error 13)')
  })

  it('prints the same document through the desktop, and neither exports nor prints what is not Markdown', async () => {
    const h = setup()
    await h.exports.print()
    expect(h.shell.invoke).toHaveBeenCalledWith('plugin:print|print_html', { html: '<html>trip|# Trip|dark|ja</html>', title: 'trip' })
    const yaml = setup({ supportsPreview: false })
    expect(await yaml.exports.exportHtml()).toBe(false)
    await yaml.exports.print()
    expect([yaml.dialogs.pickExportTarget.mock.calls.length, yaml.shell.invoke.mock.calls.length]).toEqual([0, 0])
  })
})
