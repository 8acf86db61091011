import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { coordinatorKey, textsKey } from '../core/injection'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import AppDeleteDialog from './AppDeleteDialog.vue'

async function setup() {
  const deleteEntry = vi.fn(async () => {})
  const h = await coordinatorHarness({ backend: { deleteEntry, listTree: async () => [] } })
  h.workspace.openFolderWorkspace('/w', [])
  const wrapper = mount(AppDeleteDialog, {
    attachTo: document.body,
    global: { provide: { [coordinatorKey as symbol]: h.coordinator, [textsKey as symbol]: await loadedTexts('en') } },
  })
  h.coordinator.requestDelete('/w/notes.md', false)
  await flushPromises()
  return { h, wrapper, deleteEntry }
}

describe('app-delete-dialog', () => {
  it('asks about the entry by name with the harmless answer focused', async () => {
    const { wrapper } = await setup()
    expect(wrapper.get('h2').text()).toBe('Move to Trash')
    expect(wrapper.get('p').text()).toBe('Move “notes.md” to the Trash?')
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['Cancel', 'Move to Trash'])
    expect(document.activeElement?.textContent?.trim()).toBe('Cancel')
    wrapper.unmount()
  })

  it.each([
    [0, []],
    [1, [['/w/notes.md']]],
  ])('button %i closes the dialog; the entry goes to the Trash only by the second', async (index, calls) => {
    const { wrapper, deleteEntry } = await setup()
    await wrapper.findAll('button')[index]?.trigger('click')
    await flushPromises()
    expect([wrapper.find('[role="dialog"]').exists(), deleteEntry.mock.calls]).toEqual([false, calls])
    wrapper.unmount()
  })

  it('ignores Escape and clicks beside the box', async () => {
    const { h, wrapper } = await setup()
    await wrapper.get('[data-testid="delete-dialog"]').trigger('keydown', { key: 'Escape' })
    await wrapper.get('[data-testid="delete-dialog"]').trigger('click')
    expect(h.coordinator.deletePrompt?.name).toBe('notes.md')
    wrapper.unmount()
  })
})
