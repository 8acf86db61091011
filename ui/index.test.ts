import { describe, expect, it } from 'vitest'
import html from './index.html?raw'

const doc = new DOMParser().parseFromString(html, 'text/html')
const publicFiles = Object.keys(import.meta.glob('./public/**/*')).map((path) => path.slice('./public/'.length))

describe('index.html', () => {
  it.each([
    ['the title', 'head > title'],
    ['the document base', 'head > base[href="/"]'],
    ['the SVG icon', 'link[rel="icon"][type="image/svg+xml"][href="favicon/favicon.svg"]'],
    ['the ICO icon', 'link[rel="icon"][href="favicon/favicon.ico"]'],
    ['the touch icon', 'link[rel="apple-touch-icon"][href="favicon/apple-touch-icon.png"]'],
    ['the splash inside the root', 'body > app-root > div#ovek-splash[role="status"][aria-label="Loading Ovek"]'],
    ['the decorative splash logo', '#ovek-splash > img[src="logo/logo-icon.svg"][alt=""]'],
    ['the splash spinner', '#ovek-splash > div.ovek-splash-spinner'],
    ['the module entry', 'script[type="module"][src]'],
  ])('has %s', (_name, selector) => {
    expect(doc.querySelectorAll(selector)).toHaveLength(1)
  })

  it('is titled Ovek', () => {
    expect(doc.title).toBe('Ovek')
  })

  it.each([
    ['an inline script, which the content security policy refuses', 'script:not([src])'],
    ['a stylesheet link, which would hold back the splash', 'link[rel="stylesheet"]'],
  ])('has no %s', (_name, selector) => {
    expect(doc.querySelectorAll(selector)).toHaveLength(0)
  })

  it('links only files that public/ ships', () => {
    const linked = [...doc.querySelectorAll('link[href], img[src]')].map(
      (el) => el.getAttribute('href') ?? el.getAttribute('src'),
    )
    expect(linked.length).toBeGreaterThan(0)
    for (const path of linked) {
      expect(publicFiles).toContain(path)
    }
  })
})
