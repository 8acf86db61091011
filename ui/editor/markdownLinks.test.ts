import { describe, expect, it } from 'vitest'
import { linkAt } from './markdownLinks'

describe('linkAt', () => {
  const line = 'See [the plan](plans/next%20year.md#goals "Goals") or <https://example.com/a> and https://example.org/x_(y), then ![pic](a.png).'
  const columnOf = (text: string, delta = 0) => line.indexOf(text) + 1 + delta

  it.each([
    ['the link text', columnOf('the plan'), 'plans/next%20year.md#goals'],
    ['its opening bracket', columnOf('[the'), 'plans/next%20year.md#goals'],
    ['its address', columnOf('next%20'), 'plans/next%20year.md#goals'],
    ['its title', columnOf('"Goals"'), 'plans/next%20year.md#goals'],
    ['an autolink', columnOf('<https'), 'https://example.com/a'],
    ['a bare address with parentheses', columnOf('example.org'), 'https://example.org/x_(y)'],
    ['an image', columnOf('pic'), 'a.png'],
    ['plain text', columnOf('See'), null],
    ['the comma after a bare address', columnOf('), then', 1), null],
  ])('%s', (_, column, expected) => {
    expect(linkAt(line, column)).toBe(expected)
  })

  it.each([
    ['[a](<with space.md>)', 2, 'with space.md'],
    ['[a](b.md) [c](d.md)', 12, 'd.md'],
    ['[a \\] b](x.md)', 3, 'x.md'],
    ['mailto:me@example.com.', 3, 'mailto:me@example.com'],
    ['[not closed](x.md', 3, null],
  ])('%s at %i', (text, column, expected) => {
    expect(linkAt(text, column)).toBe(expected)
  })
})
