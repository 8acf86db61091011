export interface Point {
  x: number
  y: number
}

export interface Size {
  width: number
  height: number
}

/** The top-left corner of a menu opened at `pointer`, moved left and up so it stays inside the window. */
export function placeMenu(pointer: Point, window: Size, menu: Size): Point {
  return {
    x: Math.max(0, Math.min(pointer.x, window.width - menu.width)),
    y: Math.max(0, Math.min(pointer.y, window.height - menu.height)),
  }
}
