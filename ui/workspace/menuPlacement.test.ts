import { describe, expect, it } from 'vitest'
import { placeMenu } from './menuPlacement'

describe('menu placement', () => {
  const window = { width: 1100, height: 760 }
  const menu = { width: 216, height: 264 }

  it.each([
    ['inside the window', { x: 100, y: 200 }, { x: 100, y: 200 }],
    ['at the bottom-right corner', { x: 1099, y: 759 }, { x: 884, y: 496 }],
    ['near the right edge only', { x: 1000, y: 10 }, { x: 884, y: 10 }],
    ['at the origin', { x: 0, y: 0 }, { x: 0, y: 0 }],
  ])('opened %s', (_, pointer, corner) => {
    expect(placeMenu(pointer, window, menu)).toEqual(corner)
  })

  it('keeps the corner on screen when the window is smaller than the menu', () => {
    expect(placeMenu({ x: 50, y: 50 }, { width: 150, height: 200 }, menu)).toEqual({ x: 0, y: 0 })
  })
})
