import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import AppResizeHandle from './AppResizeHandle.vue'

/** The handle inside a host that takes every resized size, as the workspace page does. */
function mountHandle(start = 240) {
  const size = ref(start)
  const events: (string | number | boolean)[][] = []
  const host = defineComponent(() => () =>
    h(AppResizeHandle, {
      label: 'Resize sidebar',
      value: size.value,
      min: 180,
      max: 480,
      onResized: (px: number) => {
        size.value = px
        events.push(['resized', px])
      },
      onResizeEnded: () => events.push(['resizeEnded']),
      onResetRequested: () => events.push(['resetRequested']),
      onDraggingChange: (flag: boolean) => events.push(['draggingChange', flag]),
    }),
  )
  const wrapper = mount(host, { attachTo: document.body })
  const handle = wrapper.get('[role="separator"]')
  return { wrapper, handle, size, events }
}

describe('app-resize-handle', () => {
  it('is a focusable vertical separator that reports its value and range', () => {
    const { handle } = mountHandle(300)
    expect(handle.attributes()).toMatchObject({
      'aria-orientation': 'vertical',
      'aria-label': 'Resize sidebar',
      'aria-valuenow': '300',
      'aria-valuemin': '180',
      'aria-valuemax': '480',
      tabindex: '0',
    })
  })

  it('follows the pointer from where the drag started, clamped and rounded, and ends once on release', async () => {
    const { handle, size, events } = mountHandle(240)
    await handle.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 240 })
    expect(handle.attributes('data-dragging')).toBe('')
    expect((handle.element as HTMLElement).hasPointerCapture(1)).toBe(true)
    for (const x of [300.4, 10, 900, 260]) {
      await handle.trigger('pointermove', { pointerId: 1, clientX: x })
    }
    await handle.trigger('pointerup', { pointerId: 1, clientX: 260 })
    expect(events).toEqual([
      ['draggingChange', true],
      ['resized', 300],
      ['resized', 180],
      ['resized', 480],
      ['resized', 260],
      ['draggingChange', false],
      ['resizeEnded'],
    ])
    expect(size.value).toBe(260)
    expect(handle.attributes('data-dragging')).toBeUndefined()
    expect((handle.element as HTMLElement).hasPointerCapture(1)).toBe(false)
  })

  it('ends a drag when the pointer is cancelled', async () => {
    const { handle, events } = mountHandle()
    await handle.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 240 })
    await handle.trigger('pointercancel', { pointerId: 1 })
    expect(events).toEqual([['draggingChange', true], ['draggingChange', false], ['resizeEnded']])
  })

  it('ignores other buttons and moves without a drag', async () => {
    const { handle, events } = mountHandle()
    await handle.trigger('pointermove', { pointerId: 1, clientX: 400 })
    await handle.trigger('pointerdown', { button: 2, pointerId: 1, clientX: 240 })
    await handle.trigger('pointermove', { pointerId: 1, clientX: 400 })
    await handle.trigger('pointerup', { pointerId: 1, clientX: 400 })
    expect(events).toEqual([])
  })

  it.each([
    [240, 'ArrowRight', 5, 320],
    [470, 'ArrowRight', 1, 480],
    [480, 'ArrowRight', 1, 480],
    [200, 'ArrowLeft', 2, 180],
  ])('from %i, %s pressed %i times gives %i, each press ending a resize', async (start, key, presses, end) => {
    const { handle, size, events } = mountHandle(start)
    for (let i = 0; i < presses; i++) {
      await handle.trigger('keydown', { key })
    }
    expect(size.value).toBe(end)
    expect(events.filter(([name]) => name === 'resizeEnded')).toHaveLength(presses)
    expect(events.filter(([name]) => name === 'resized')).toHaveLength(presses)
  })

  it('leaves other keys alone and prevents the default of the arrows', async () => {
    const { handle, events } = mountHandle()
    const up = new KeyboardEvent('keydown', { key: 'ArrowUp', cancelable: true })
    const right = new KeyboardEvent('keydown', { key: 'ArrowRight', cancelable: true })
    handle.element.dispatchEvent(up)
    handle.element.dispatchEvent(right)
    expect([up.defaultPrevented, right.defaultPrevented]).toEqual([false, true])
    expect(events).toEqual([['resized', 256], ['resizeEnded']])
  })

  it('asks for a reset on double-click', async () => {
    const { handle, events } = mountHandle(400)
    await handle.trigger('dblclick')
    expect(events).toEqual([['resetRequested']])
  })

  it('ends a drag that is still running when it goes away', async () => {
    const { wrapper, handle, events } = mountHandle()
    await handle.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 240 })
    wrapper.unmount()
    expect(events).toEqual([['draggingChange', true], ['draggingChange', false], ['resizeEnded']])
  })
})
