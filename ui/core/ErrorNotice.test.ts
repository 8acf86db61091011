import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import ErrorNotice from './ErrorNotice.vue'
import { coordinatorKey, textsKey, workspaceKey } from './injection'

describe('the error notice', () => {
  it('shows only the latest failure until Close', async () => {
    const h = await coordinatorHarness()
    const wrapper = mount(ErrorNotice, {
      global: {
        provide: {
          [workspaceKey as symbol]: h.workspace,
          [coordinatorKey as symbol]: h.coordinator,
          [textsKey as symbol]: await loadedTexts('ja'),
        },
      },
    })
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)

    h.workspace.setError(h.coordinator.describeError('notFound'))
    h.workspace.setError(h.coordinator.describeError('notAFolder'))
    await nextTick()
    expect(wrapper.findAll('[role="alert"]').map((a) => a.find('span').text())).toEqual(['Not a folder'])
    expect(wrapper.get('button').text()).toBe('閉じる')

    await wrapper.get('button').trigger('click')
    expect(h.workspace.error).toBeNull()
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
  })
})
