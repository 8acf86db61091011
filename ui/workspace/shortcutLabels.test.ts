import { describe, expect, it } from 'vitest'
import { shortcutLabels } from './shortcutLabels'

describe('shortcutLabels', () => {
  it.each([
    ['MacIntel', ['⌘N', '⌘O', '⇧⌘O'], ['⇧', '⌘', 'O']],
    ['iPad', ['⌘N', '⌘O', '⇧⌘O'], ['⇧', '⌘', 'O']],
    ['Linux x86_64', ['Ctrl+N', 'Ctrl+O', 'Ctrl+Shift+O'], ['Ctrl', 'Shift', 'O']],
    ['Win32', ['Ctrl+N', 'Ctrl+O', 'Ctrl+Shift+O'], ['Ctrl', 'Shift', 'O']],
    ['', ['Ctrl+N', 'Ctrl+O', 'Ctrl+Shift+O'], ['Ctrl', 'Shift', 'O']],
  ])('%j gives %j', (platform, texts, folderKeys) => {
    const labels = shortcutLabels(platform)
    expect([labels.newFile.text, labels.openFile.text, labels.openFolder.text]).toEqual(texts)
    expect(labels.openFolder.keys).toEqual(folderKeys)
  })
})
