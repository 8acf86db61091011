import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { coordinatorKey, textsKey } from '../core/injection'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import UnsavedDialog from './UnsavedDialog.vue'

async function setup(lang: 'en' | 'es' = 'en') {
  const h = await coordinatorHarness()
  const wrapper = mount(UnsavedDialog, {
    global: { provide: { [coordinatorKey as symbol]: h.coordinator, [textsKey as symbol]: await loadedTexts(lang) } },
  })
  return { h, wrapper }
}

describe('app-unsaved-dialog', () => {
  it('draws nothing until asked', async () => {
    const { wrapper } = await setup()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
  })

  it.each([
    [0, 'cancel'],
    [1, 'discard'],
    [2, 'save'],
  ] as const)('button %i answers %s and closes', async (index, choice) => {
    const { h, wrapper } = await setup()
    const answer = h.coordinator.promptUnsaved('notes.md')
    await flushPromises()
    const dialog = wrapper.get('[role="dialog"]')
    expect(dialog.text()).toContain('"notes.md" has unsaved changes. Do you want to save them?')
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['Cancel', 'Discard', 'Save'])

    await wrapper.findAll('button')[index]?.trigger('click')
    await expect(answer).resolves.toBe(choice)
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
  })

  it('ignores Escape and clicks beside the box', async () => {
    const { h, wrapper } = await setup('es')
    void h.coordinator.promptUnsaved('a.md')
    await flushPromises()
    await wrapper.get('[data-testid="unsaved-dialog"]').trigger('keydown', { key: 'Escape' })
    await wrapper.get('[data-testid="unsaved-dialog"]').trigger('click')
    expect(h.coordinator.unsavedPrompt).toEqual({ fileName: 'a.md' })
    expect(wrapper.get('h2').text()).toBe('Cambios sin guardar')
  })
})
