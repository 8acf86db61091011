import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { searchPath } from '../core/paths'
import { viewHarness } from '../testing/viewHarness'
import AppFooter from './AppFooter.vue'

type Harness = Awaited<ReturnType<typeof viewHarness>>

afterEach(() => {
  document.body.innerHTML = ''
})

async function footerTexts(arrange: (h: Harness) => void, lang: 'en' | 'ja' = 'en') {
  const h = await viewHarness({ lang })
  arrange(h)
  const wrapper = h.mountView(AppFooter)
  await nextTick()
  expect(wrapper.attributes('role')).toBe('contentinfo')
  return wrapper.findAll('footer > span').map((span) => span.text())
}

describe('app-footer', () => {
  it.each([
    ['nothing active', () => {}, ['Markdown']],
    ['a folder without a document', (h: Harness) => h.workspace.openFolderWorkspace('/w', []), ['Markdown']],
    ['a clean Markdown file', (h: Harness) => h.openTabs('/w', { '/w/a.md': 'ab\ncd\n' }), ['Saved', 'Ln 1, Col 1', '6 chars / 3 lines', 'Markdown']],
    [
      'an unsaved YAML file with the cursor moved',
      (h: Harness) => {
        h.openTabs('/w', { '/w/c.yml': 'a: 1' })
        h.editor.setContent('a: 12')
        h.editor.setCursor(1, 6)
      },
      ['Unsaved', 'Ln 1, Col 6', '5 chars / 1 lines', 'YAML'],
    ],
    [
      'a save in flight',
      (h: Harness) => {
        h.openTabs('/w', { '/w/a.txt': '' })
        h.editor.setContent('x')
        h.editor.setSaving(true)
      },
      ['Saving…', 'Ln 1, Col 1', '1 chars / 1 lines', 'Plain Text'],
    ],
    ['an empty untitled document', (h: Harness) => { h.workspace.startUntitled(); h.editor.loadDocument('') }, ['Saved', 'Ln 1, Col 1', '0 chars / 1 lines', 'Markdown']],
    ['an image', (h: Harness) => h.workspace.openSingleFile('/w/photo.JPG'), ['Image']],
    ['a PDF', (h: Harness) => h.workspace.openSingleFile('/w/doc.pdf'), ['PDF']],
    ['the search tab', (h: Harness) => { h.workspace.openFolderWorkspace('/w', []); h.workspace.openTab(searchPath) }, ['Search']],
  ])('with %s reads %j', async (_, arrange, expected) => {
    expect(await footerTexts(arrange)).toEqual(expected)
  })

  it('keeps the type label in English in every language', async () => {
    expect(await footerTexts((h) => h.openTabs('/w', { '/w/d.json': '{}' }), 'ja')).toEqual(['保存済み', '行 1、列 1', '2 文字 / 1 行', 'JSON'])
  })
})
