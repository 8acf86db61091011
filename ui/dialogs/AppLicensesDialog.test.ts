import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { licensesKey, textsKey } from '../core/injection'
import { deferred } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import AppLicensesDialog from './AppLicensesDialog.vue'
import { LicensesStore } from './LicensesStore'

async function setup() {
  const answer = deferred<string>()
  const store = new LicensesStore(() => answer.promise)
  const wrapper = mount(AppLicensesDialog, {
    global: { provide: { [licensesKey as symbol]: store, [textsKey as symbol]: await loadedTexts('en') } },
  })
  return { store, answer, wrapper }
}

describe('app-licenses-dialog', () => {
  it('shows the loading line, then the text exactly as fetched', async () => {
    const { store, answer, wrapper } = await setup()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
    store.show()
    await flushPromises()
    expect(wrapper.get('h2').text()).toBe('Third-Party Licenses')
    expect(wrapper.text()).toContain('Loading license information…')

    const text = `Package: vue\r\nLicense: "MIT"\n\n${'x'.repeat(1200)}\n`
    answer.resolve(text)
    await flushPromises()
    expect(wrapper.get('[data-testid="licenses-text"]').element.textContent).toBe(text)
    expect(wrapper.text()).not.toContain('Loading')
  })

  it('shows the error box when the file cannot be fetched', async () => {
    const { store, answer, wrapper } = await setup()
    store.show()
    answer.reject(new Error('HTTP 404'))
    await flushPromises()
    expect(wrapper.get('[role="alert"]').text()).toBe('Failed to load the license file.')
    expect(wrapper.find('[data-testid="licenses-text"]').exists()).toBe(false)
  })

  it('closes by its Close button alone', async () => {
    const { store, wrapper } = await setup()
    store.show()
    await flushPromises()
    const dialog = wrapper.get('[data-testid="licenses-dialog"]')
    await dialog.trigger('keydown', { key: 'Escape' })
    await dialog.trigger('click')
    expect(store.open).toBe(true)

    await wrapper.get('[data-testid="licenses-close"]').trigger('click')
    expect([store.open, wrapper.find('[role="dialog"]').exists()]).toEqual([false, false])
  })
})
