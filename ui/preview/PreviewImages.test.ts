import { describe, expect, it, vi } from 'vitest'
import { standardizeDom } from '../testing/standardDom'
import { PreviewImages } from './PreviewImages'

standardizeDom(document)

/** Reads that wait until the test settles them, one list per path. */
function harness() {
  const pending = new Map<string, { resolve: (blob: Blob) => void; reject: (error: unknown) => void }[]>()
  const read = vi.fn(
    (_document: string | null, path: string) =>
      new Promise<Blob>((resolve, reject) => {
        pending.set(path, [...(pending.get(path) ?? []), { resolve, reject }])
      }),
  )
  let made = 0
  const live = new Set<string>()
  const urls = {
    create: vi.fn((_blob: Blob) => {
      const url = `blob:${++made}`
      live.add(url)
      return url
    }),
    revoke: vi.fn((url: string) => void live.delete(url)),
  }
  const resized = vi.fn()
  const images = new PreviewImages({ read }, (alt, reason) => `${alt}: ${reason}`, resized, urls)
  images.setDocument('/notes/doc.md')
  const settle = async (path: string, outcome: Blob | string) => {
    const next = pending.get(path)?.shift()
    if (!next) throw new Error(`no read of ${path} pending`)
    if (typeof outcome === 'string') next.reject(outcome)
    else next.resolve(outcome)
    await Promise.resolve()
    await Promise.resolve()
  }
  return { images, read, urls, live, settle, resized }
}

function block(...paths: string[]): HTMLElement {
  const element = document.createElement('div')
  element.innerHTML = paths.map((path) => `<img alt="${path.slice(1)}" data-ovek-image="${path}">`).join('')
  document.body.append(element)
  return element
}

const sources = (element: Element) => [...element.querySelectorAll('img')].map((img) => img.getAttribute('src'))
const png = new Blob(['png'], { type: 'image/png' })

describe('PreviewImages', () => {
  it('reads each file once, shares its address while any block shows it and lets it go after', async () => {
    const { images, read, urls, live, settle } = harness()
    const first = block('/notes/a.png', '/notes/a.png', '/notes/b.gif')
    images.attach(first)
    const second = block('/notes/a.png')
    images.attach(second)
    expect(read.mock.calls).toEqual([
      ['/notes/doc.md', '/notes/a.png'],
      ['/notes/doc.md', '/notes/b.gif'],
    ])
    await settle('/notes/a.png', png)
    await settle('/notes/b.gif', png)
    expect([...sources(first), ...sources(second)]).toEqual(['blob:1', 'blob:1', 'blob:2', 'blob:1'])
    images.detach(first)
    expect(live).toEqual(new Set(['blob:1']))
    const third = block('/notes/a.png')
    images.attach(third)
    expect(sources(third)).toEqual(['blob:1'])
    images.detach(second)
    images.detach(third)
    expect(live.size).toBe(0)
    expect(urls.create).toHaveBeenCalledTimes(2)
  })

  it('shows why an image is not shown, and the image once its file changes and can be read', async () => {
    const { images, settle, resized } = harness()
    const element = block('/notes/a.png')
    images.attach(element)
    await settle('/notes/a.png', 'resolveFailed: No such file or directory (os error 2)')
    expect(element.innerHTML).toBe('<span class="ovek-blocked-image">notes/a.png: missing</span>')
    expect(resized).toHaveBeenCalledOnce()
    images.changed(new Set(['/notes/other.png']))
    images.changed(new Set(['/notes/a.png']))
    await settle('/notes/a.png', png)
    expect(sources(element)).toEqual(['blob:1'])
    element.querySelector('img')?.dispatchEvent(new Event('load'))
    expect(resized).toHaveBeenCalledTimes(2)
    images.changed('all')
    await settle('/notes/a.png', 'outside')
    expect(element.textContent).toBe('notes/a.png: outside')
  })

  it('replaces the address of a changed file and revokes the old one', async () => {
    const { images, live, settle } = harness()
    const element = block('/notes/a.png')
    images.attach(element)
    await settle('/notes/a.png', png)
    images.changed(new Set(['/notes/a.png']))
    await settle('/notes/a.png', png)
    expect(sources(element)).toEqual(['blob:2'])
    expect(live).toEqual(new Set(['blob:2']))
  })

  it('drops a read that ends after its image went, or after a newer read', async () => {
    const { images, urls, live, settle } = harness()
    const element = block('/notes/a.png')
    images.attach(element)
    images.changed('all')
    await settle('/notes/a.png', png)
    expect(urls.create).not.toHaveBeenCalled()
    images.detach(element)
    await settle('/notes/a.png', png)
    expect(urls.create).not.toHaveBeenCalled()
    expect(live.size).toBe(0)
  })

  it('lets every address go when disposed', async () => {
    const { images, live, settle } = harness()
    images.attach(block('/notes/a.png', '/notes/b.png'))
    await settle('/notes/a.png', png)
    await settle('/notes/b.png', png)
    images.dispose()
    expect(live.size).toBe(0)
  })
})
