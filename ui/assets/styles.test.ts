// @vitest-environment node
import { describe, expect, it } from 'vitest'
import html from '../index.html?raw'

// Read as a file: the CSS pipeline would hand tests an empty module.
const css = await (await import('node:fs/promises')).readFile(new URL('./styles.css', import.meta.url), 'utf8')

function theme(name: string): Record<string, string> {
  const block = css.split("@plugin 'daisyui/theme'").find((b) => b.includes(`name: '${name}'`))?.split('}')[0] ?? ''
  return Object.fromEntries([...block.matchAll(/^\s*(--[\w-]+|color-scheme):\s*([^;]+);/gm)].map((m) => [m[1], m[2]]))
}

describe('the two themes', () => {
  const light = theme('ovek-light')
  const dark = theme('ovek-dark')

  it('carry the same tokens with their own colour schemes', () => {
    expect(Object.keys(light).length).toBeGreaterThan(30)
    expect(Object.keys(dark).sort()).toEqual(Object.keys(light).sort())
    expect([light['color-scheme'], dark['color-scheme']]).toEqual(['light', 'dark'])
  })

  it('start from the canvas and text colours the splash paints', () => {
    const splash = [...html.matchAll(/background: (#\w+);\s*color: (#\w+);/g)].map((m) => [m[1], m[2]])
    expect(splash).toEqual([
      [light['--ovek-canvas'], light['--ovek-text']],
      [dark['--ovek-canvas'], dark['--ovek-text']],
    ])
  })
})
