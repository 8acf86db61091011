import { afterEach, describe, expect, it, vi } from 'vitest'
import { viewHarness } from '../testing/viewHarness'
import EmptyPageComponent from './EmptyPageComponent.vue'

afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

async function setup(platform: string, isDesktop = true) {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform)
  const h = await viewHarness({ isDesktop })
  return { h, wrapper: h.mountView(EmptyPageComponent) }
}

describe('the empty page', () => {
  it.each([
    ['Linux x86_64', [['Ctrl', 'N'], ['Ctrl', 'O'], ['Ctrl', 'Shift', 'O']]],
    ['MacIntel', [['⌘', 'N'], ['⌘', 'O'], ['⇧', '⌘', 'O']]],
  ])('on %s draws every key in a cap of its own', async (platform, caps) => {
    const { wrapper } = await setup(platform)
    const rows = wrapper.findAll('button')
    expect(rows.map((row) => row.find('span').text())).toEqual(['New File', 'Open File', 'Open Folder'])
    expect(rows.map((row) => row.findAll('kbd').map((kbd) => kbd.text()))).toEqual(caps)
    expect(wrapper.get('img').attributes('alt')).toBe('')
  })

  it('never disables its rows: in a browser they still call the coordinator', async () => {
    const { h, wrapper } = await setup('Linux x86_64', false)
    const calls = (['newDocument', 'openFile', 'openFolder'] as const).map((name) => vi.spyOn(h.coordinator, name).mockResolvedValue())
    for (const row of wrapper.findAll('button')) {
      expect(row.attributes('disabled')).toBeUndefined()
      await row.trigger('click')
    }
    expect(calls.map((call) => call.mock.calls.length)).toEqual([1, 1, 1])
  })
})
