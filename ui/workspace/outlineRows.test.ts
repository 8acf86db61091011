import { describe, expect, it } from 'vitest'
import { rowWindow } from './outlineRows'

describe('the outline rows kept in the page', () => {
  it.each([
    ['a short outline, whole', 5, 0, 600, { start: 0, end: 5 }],
    ['the top of a long one: the view and 20 rows below', 1000, 0, 240, { start: 0, end: 31 }],
    ['scrolled into the middle: 20 rows on each side', 1000, 2400, 240, { start: 80, end: 131 }],
    ['scrolled part way into a row', 1000, 2410, 240, { start: 80, end: 131 }],
    ['at the end', 1000, 23760, 240, { start: 970, end: 1000 }],
    ['scrolled past the end (the list shrank)', 100, 23760, 240, { start: 80, end: 100 }],
    ['a view not measured yet: a screenful is assumed', 1000, 0, 0, { start: 0, end: 63 }],
    ['no rows', 0, 0, 240, { start: 0, end: 0 }],
  ])('%s', (_, count, scrollTop, viewHeight, expected) => {
    expect(rowWindow(count, scrollTop, viewHeight, 24)).toEqual(expected)
  })
})
