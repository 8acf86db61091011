import { describe, expect, it, vi } from 'vitest'
import type { Heading } from '../preview/headings'
import { LinkFollower } from './LinkFollower'

function setup({ isDesktop = true, opensAt = (path: string) => path, invoke = vi.fn(async (_name: string, _args?: Record<string, unknown>) => null) } = {}) {
  const workspace = { activePath: '/n/a.md' as string | null, setError: vi.fn((_text: string | null) => {}) }
  const editor = { content: '# One\n\n## Two\n', jumpToHeading: vi.fn((_slug: string, _line: number) => {}) }
  const coordinator = {
    openLinkedFile: vi.fn(async (path: string) => {
      workspace.activePath = opensAt(path)
    }),
  }
  const headings: Heading[] = [
    { level: 1, text: 'One', slug: 'one', line: 0, block: 0 },
    { level: 2, text: 'Two', slug: 'two', line: 2, block: 1 },
  ]
  const links = new LinkFollower({
    shell: { isDesktop, invoke: invoke as never },
    coordinator,
    workspace,
    editor,
    describeError: (error) => `failed: ${String(error)}`,
    headingsOf: async () => headings,
  })
  return { links, workspace, editor, coordinator, invoke }
}

describe('LinkFollower', () => {
  it('opens another note at the heading its fragment names', async () => {
    const h = setup()
    await h.links.follow('../ideas/b.md#two', '/n/day/a.md')
    expect(h.coordinator.openLinkedFile).toHaveBeenCalledWith('/n/ideas/b.md')
    expect(h.editor.jumpToHeading).toHaveBeenCalledWith('two', 2)
  })

  it.each([
    ['a fragment that names no heading', 'b.md#none'],
    ['a file that is not Markdown', 'b.yaml#two'],
    ['a file that did not open', 'b.md#two'],
  ])('moves nowhere for %s', async (_, href) => {
    const h = setup({ opensAt: (path) => (href === 'b.md#two' ? '/n/a.md' : path) })
    await h.links.follow(href, '/n/a.md')
    expect(h.coordinator.openLinkedFile).toHaveBeenCalled()
    expect(h.editor.jumpToHeading).not.toHaveBeenCalled()
  })

  it('hands web and mail addresses to the desktop, and shows a refusal', async () => {
    const h = setup()
    await h.links.follow('https://example.com/x', '/n/a.md')
    await h.links.follow('mailto:me@example.com', null)
    expect(h.invoke.mock.calls).toEqual([
      ['plugin:opener|open_url', { url: 'https://example.com/x' }],
      ['plugin:opener|open_url', { url: 'mailto:me@example.com' }],
    ])
    h.invoke.mockRejectedValueOnce('no handler')
    await h.links.follow('https://example.com/y', '/n/a.md')
    expect(h.workspace.setError).toHaveBeenCalledWith('failed: no handler')
    expect(h.coordinator.openLinkedFile).not.toHaveBeenCalled()
  })

  it.each(['javascript:alert(1)', 'file:///etc/passwd', '#two', 'b.md'])('leaves %s alone where it leads nowhere', async (href) => {
    const h = setup()
    await h.links.follow(href, href === 'b.md' ? null : '/n/a.md')
    expect([h.invoke.mock.calls.length, h.coordinator.openLinkedFile.mock.calls.length]).toEqual([0, 0])
  })

  it('opens nothing outside without the desktop shell', async () => {
    const h = setup({ isDesktop: false })
    await h.links.follow('https://example.com', '/n/a.md')
    expect(h.invoke).not.toHaveBeenCalled()
  })
})
