import { describe, expect, it } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { FileDialogs } from './FileDialogs'

describe('FileDialogs', () => {
  it('opens a file with the five filters in order, fourteen extensions in the first', async () => {
    const shell = fakeShell({ 'plugin:dialog|open': () => '/docs/a.md' })
    await expect(new FileDialogs(shell).pickFile()).resolves.toBe('/docs/a.md')
    expect(shell.invoke).toHaveBeenCalledWith('plugin:dialog|open', {
      directory: false,
      multiple: false,
      filters: [
        {
          name: 'All Supported',
          extensions: ['md', 'markdown', 'txt', 'json', 'toml', 'yaml', 'yml', 'png', 'jpg', 'jpeg', 'svg', 'gif', 'webp', 'pdf'],
        },
        { name: 'Markdown / Text', extensions: ['md', 'markdown', 'txt'] },
        { name: 'JSON / TOML / YAML', extensions: ['json', 'toml', 'yaml', 'yml'] },
        { name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'svg', 'gif', 'webp'] },
        { name: 'PDF', extensions: ['pdf'] },
      ],
    })
  })

  it('opens a folder without filters', async () => {
    const shell = fakeShell({ 'plugin:dialog|open': () => '/docs' })
    await expect(new FileDialogs(shell).pickFolder()).resolves.toBe('/docs')
    expect(shell.invoke).toHaveBeenCalledWith('plugin:dialog|open', { directory: true, multiple: false })
  })

  it('saves with the single seven-extension filter, preset to the default path', async () => {
    const shell = fakeShell({ 'plugin:dialog|save': () => '/docs/b.md' })
    await expect(new FileDialogs(shell).pickSaveTarget('/docs/Untitled.md')).resolves.toBe('/docs/b.md')
    expect(shell.invoke).toHaveBeenCalledWith('plugin:dialog|save', {
      filters: [{ name: 'Markdown / Text', extensions: ['md', 'markdown', 'txt', 'json', 'toml', 'yaml', 'yml'] }],
      defaultPath: '/docs/Untitled.md',
    })
  })

  it.each([[null], [['/a', '/b']], [42]])('treats the answer %j as cancelled', async (answer) => {
    const shell = fakeShell({ 'plugin:dialog|open': () => answer })
    await expect(new FileDialogs(shell).pickFile()).resolves.toBeNull()
  })

  it('answers null in a browser without calling the shell', async () => {
    const dialogs = new FileDialogs(fakeShell({}, false))
    expect([await dialogs.pickFile(), await dialogs.pickFolder(), await dialogs.pickSaveTarget('x.md')]).toEqual([null, null, null])
  })
})
