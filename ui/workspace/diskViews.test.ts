import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { coordinatorKey, diskChangesKey, diskKey, editorKey, settingsKey, textsKey, workspaceKey } from '../core/injection'
import { version } from '../testing/fileVersions'
import { loadedTexts } from '../testing/texts'
import { viewHarness } from '../testing/viewHarness'
import AppDiskNotice from './AppDiskNotice.vue'
import AppOverwriteDialog from './AppOverwriteDialog.vue'
import AppSidebar from './AppSidebar.vue'
import AppTabBar from './AppTabBar.vue'

enableAutoUnmount(afterEach)

async function setup(lang: 'en' | 'ja' = 'en') {
  const h = await viewHarness({ lang, backend: { readFile: async () => ({ content: 'theirs', version: version(2) }), writeFile: async () => Promise.reject('changedOnDisk') } })
  h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
  const provide = {
    [workspaceKey as symbol]: h.workspace,
    [coordinatorKey as symbol]: h.coordinator,
    [editorKey as symbol]: h.editor,
    [diskKey as symbol]: h.disk,
    [settingsKey as symbol]: h.settings,
    [diskChangesKey as symbol]: h.diskChanges,
    [textsKey as symbol]: await loadedTexts(lang),
  }
  const mountIt = (component: Parameters<typeof mount>[0]) => mount(component, { attachTo: document.body, global: { provide } })
  return { ...h, mountIt }
}

describe('what the views show of changes on disk', () => {
  it('strikes a deleted document in its tab, with the words for screen readers', async () => {
    const h = await setup()
    const bar = h.mountIt(AppTabBar)
    h.disk.markDeleted('/w/a.md')
    await flushPromises()
    const tabs = bar.findAll('[role="tab"]')
    expect(tabs.map((tab) => [tab.text(), tab.find('.line-through').exists()])).toEqual([
      ['a.mdDeleted on disk', true],
      ['b.md', false],
    ])
  })

  it('shows the changed-on-disk notice on the active document only; its buttons reload or keep mine', async () => {
    const h = await setup()
    const notice = h.mountIt(AppDiskNotice)
    h.editor.setContent('mine')
    h.disk.setVersion('/w/b.md', version(1))
    h.disk.markConflict('/w/a.md', version(2))
    await flushPromises()
    expect(notice.find('[data-testid="disk-notice"]').exists()).toBe(false)

    h.disk.markConflict('/w/b.md', version(2))
    await flushPromises()
    expect(notice.get('[data-testid="disk-notice"]').text()).toContain('Another program changed “b.md” while it has unsaved edits.')
    await notice.get('button.btn-ghost').trigger('click')
    expect([h.disk.conflict('/w/b.md'), h.disk.version('/w/b.md'), h.editor.content]).toEqual([undefined, version(2), 'mine'])

    h.disk.markConflict('/w/b.md', version(2))
    await flushPromises()
    await notice.get('button.btn-primary').trigger('click')
    await flushPromises()
    expect([h.editor.content, h.editor.isDirty, notice.find('[data-testid="disk-notice"]').exists()]).toEqual(['theirs', false, false])
  })

  it('tells in the tree area that the folder went, in the active language', async () => {
    const h = await setup('ja')
    const sidebar = h.mountIt(AppSidebar)
    h.disk.setFolderGone(true)
    await flushPromises()
    expect(sidebar.get('[data-testid="folder-gone"]').text()).toBe('このフォルダーは移動または削除されました。開いている文書は、フォルダーを閉じるまで内容を保持します。')
  })

  it('asks before overwriting, with Cancel focused; Escape cancels', async () => {
    const h = await setup()
    const dialog = h.mountIt(AppOverwriteDialog)
    const resolve = vi.spyOn(h.coordinator.saves, 'resolveOverwritePrompt')
    h.disk.setVersion('/w/b.md', version(1))
    h.editor.setContent('mine')
    const saving = h.coordinator.save()
    await flushPromises()
    expect(dialog.get('[role="alertdialog"]').text()).toContain('Another program changed “b.md” since it was opened. Overwrite it with your version?')
    expect(document.activeElement?.textContent?.trim()).toBe('Cancel')

    await dialog.get('[data-testid="overwrite-dialog"]').trigger('keydown', { key: 'Escape' })
    expect(await saving).toBe(false)
    expect(resolve.mock.calls).toEqual([['cancel']])
    await flushPromises()
    expect(dialog.find('[role="alertdialog"]').exists()).toBe(false)
  })
})
