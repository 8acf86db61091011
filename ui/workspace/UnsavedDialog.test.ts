import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it, onTestFinished } from 'vitest'
import { coordinatorKey, textsKey } from '../core/injection'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import UnsavedDialog from './UnsavedDialog.vue'

async function setup(lang: 'en' | 'es' = 'en') {
  const h = await coordinatorHarness()
  const wrapper = mount(UnsavedDialog, {
    attachTo: document.body,
    global: { provide: { [coordinatorKey as symbol]: h.coordinator, [textsKey as symbol]: await loadedTexts(lang) } },
  })
  onTestFinished(() => wrapper.unmount())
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

  it('takes the focus on Cancel, answers Escape with Cancel and gives the focus back', async () => {
    const { h, wrapper } = await setup()
    const editor = document.body.appendChild(document.createElement('textarea'))
    onTestFinished(() => editor.remove())
    editor.focus()
    const answer = h.coordinator.promptUnsaved('a.md')
    await flushPromises()
    expect(document.activeElement?.textContent?.trim()).toBe('Cancel')

    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    document.activeElement?.dispatchEvent(escape)
    await expect(answer).resolves.toBe('cancel')
    await flushPromises()
    expect([escape.defaultPrevented, wrapper.find('[role="dialog"]').exists(), document.activeElement]).toEqual([true, false, editor])
  })

  it('ignores clicks beside the box, which leave the focus in it', async () => {
    const { h, wrapper } = await setup('es')
    void h.coordinator.promptUnsaved('a.md')
    await flushPromises()
    const backdrop = wrapper.get('[data-testid="unsaved-dialog"]')
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
    backdrop.element.dispatchEvent(press)
    await backdrop.trigger('click')
    expect([h.coordinator.unsavedPrompt, press.defaultPrevented]).toEqual([{ fileName: 'a.md' }, true])
    expect(wrapper.get('h2').text()).toBe('Cambios sin guardar')
  })
})
