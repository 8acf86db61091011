import { describe, expect, it, vi } from 'vitest'
import { standardizeDom } from '../testing/standardDom'
import { loadedTexts } from '../testing/texts'
import { exportedHtml } from './htmlExport'
import { addStyles } from './sharedStyles'

standardizeDom(document)

const png = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' })

async function exported(source: string, read = vi.fn(async (_doc: string | null, _path: string) => png)) {
  const texts = await loadedTexts('en')
  document.body.style.setProperty('--ovek-text', 'rgb(1, 2, 3)')
  const fetchAsset = vi.fn(async (_url: string) => new Blob(['font'], { type: 'font/woff2' }))
  const html = await exportedHtml(
    { source, documentPath: '/n/trip.md', title: 'Trip <1>', theme: 'light', language: 'en' },
    { texts, files: { read }, fetchAsset },
  )
  const parsed = new DOMParser().parseFromString(html, 'text/html')
  return { html, parsed, read, fetchAsset }
}

describe('exportedHtml', () => {
  it('holds the whole document with its images embedded, and nothing that loads or runs', async () => {
    addStyles('.themed{color:var(--ovek-text)}')
    const { html, parsed, read } = await exported('# Trip\n\n![map](pics/map.png)\n\n```js\nlet a = 1\n```\n\n[site](https://example.com)\n')
    expect(parsed.title).toBe('Trip <1>')
    expect(parsed.querySelector('h1')?.textContent).toBe('Trip')
    expect(read).toHaveBeenCalledWith('/n/trip.md', '/n/pics/map.png')
    expect(parsed.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,iVBORw==')
    expect(parsed.querySelector('img')?.hasAttribute('data-ovek-image')).toBe(false)
    expect(parsed.querySelector('.ovek-code-block pre')?.textContent).toContain('let a = 1')
    expect(parsed.querySelector('.ovek-copy-button')).toBeNull()
    expect(parsed.querySelector('script')).toBeNull()
    expect(parsed.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content')).toBe(
      "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:",
    )
    expect(html).toContain('--ovek-text:rgb(1, 2, 3)')
  })

  it('shows why an image is missing in its place', async () => {
    const { parsed } = await exported('![gone](gone.png) ![web](https://example.com/a.png)', vi.fn(async () => Promise.reject('notFound')))
    expect([...parsed.querySelectorAll('.ovek-blocked-image')].map((el) => el.textContent)).toEqual([
      'Image not loaded: gone (file not found)',
      'Image not loaded: web (remote images are not loaded)',
    ])
    expect(parsed.querySelector('img')).toBeNull()
  })

  it('embeds the fonts of the styles libraries added, in their woff2 form only', async () => {
    addStyles(
      '@font-face{font-family:F;src:url(/assets/F.woff2) format("woff2"),url(/assets/F.woff) format("woff")}.f{font-family:F}' +
        '@font-face{font-family:G;src:url(data:font/woff2;base64,R0c=) format("woff2"),url(/assets/G.woff) format("woff"),url(/assets/G.ttf) format("truetype")}' +
        '@font-face{font-family:H;src:url(/assets/H.ttf) format("truetype")}',
    )
    const { html, fetchAsset } = await exported('text')
    expect(fetchAsset.mock.calls).toEqual([['/assets/F.woff2']])
    expect(html).toContain('@font-face{font-family:F;src:url(data:font/woff2;base64,Zm9udA==) format("woff2")}.f{font-family:F}')
    expect(html).toContain('@font-face{font-family:G;src:url(data:font/woff2;base64,R0c=) format("woff2")}')
    expect(html).toContain('@font-face{font-family:H;src:local("none")}')
    expect(html).not.toContain('/assets/')
  })
})
