import type { HighlighterCore } from 'shiki/core'
import { describe, expect, it, vi } from 'vitest'
import { InProcessHighlightWorker } from '../testing/fakeHighlightWorker'
import { loadedTexts } from '../testing/texts'
import { standardizeDom } from '../testing/standardDom'
import { CodeHighlighter, type HighlighterParts } from './CodeHighlighter'
import { fencesOf } from './codeBlocks'
import { HighlightClient } from './HighlightClient'
import { imageRules } from './imageSources'
import { MarkdownModel } from './markdownModel'
import { MarkdownRenderer, type Translate } from './MarkdownRenderer'
import { PreviewDocument } from './PreviewDocument'
import { createSanitizer } from './sanitizer'

standardizeDom(document)

const english = await loadedTexts('en')
const translate: Translate = (key, params) => english.t(key, params)

/** A highlighter core that marks its output with the language and theme it was asked for. */
function fakeCore(failFor: string[] = []): HighlighterCore {
  return {
    loadLanguage: async () => {},
    codeToHtml: (code: string, { lang, theme }: { lang: string; theme: string }) => {
      if (failFor.includes(lang)) throw new Error(`grammar ${lang} broken`)
      return `<pre class="hl" data-lang="${lang}" data-theme="${theme}"><code>${code.replace(/</g, '&lt;')}</code></pre>`
    },
  } as unknown as HighlighterCore
}

function fakeParts(overrides: Partial<HighlighterParts> = {}): HighlighterParts {
  const grammar = async () => ({ default: [] })
  const ids = ['typescript', 'tsx', 'javascript', 'jsx', 'python', 'rust', 'json', 'shellscript', 'markdown', 'html', 'css']
  return { createCore: async () => fakeCore(), grammars: Object.fromEntries(ids.map((id) => [id, grammar])), ...overrides }
}

interface RenderResult {
  blocks: string[]
  codes: string[]
}

/** Renders a whole text block by block, as the preview does for the blocks in view, waiting for the highlighting. */
function whole(r: MarkdownRenderer, model = new MarkdownModel(r.md)) {
  return {
    async render(source: string, theme: 'light' | 'dark'): Promise<RenderResult> {
      const document = await model.parse(source)
      const result: RenderResult = { blocks: [], codes: [] }
      for (const block of document?.blocks ?? []) {
        let out = r.blockHtml(block, theme, result.codes.length)
        while (out.highlighting && (await out.highlighting)) out = r.blockHtml(block, theme, result.codes.length)
        result.blocks.push(out.html)
        result.codes.push(...fencesOf(block.tokens).map((fence) => fence.content))
      }
      return result
    },
  }
}

/** The page's client, its worker running a highlighter made of parts. */
function highlights(parts?: HighlighterParts): HighlightClient {
  return new HighlightClient(() => new InProcessHighlightWorker(new CodeHighlighter(parts)))
}

function renderer(parts = fakeParts(), t = translate) {
  return whole(new MarkdownRenderer(t, highlights(parts)))
}

/** The rendering as the preview shows it: sanitised block by block (without the blocks' wrappers). */
function shown(result: RenderResult, t = translate): string {
  const root = document.createElement('div')
  const blocks = result.blocks.map((html) => ({ key: {}, html }))
  new PreviewDocument(root, createSanitizer(imageRules(t, () => '/notes/doc.md'))).show(blocks, 0, 0)
  return [...root.querySelectorAll('[data-ovek-block]')].map((wrapper) => wrapper.innerHTML).join('')
}

async function html(source: string, theme: 'light' | 'dark' = 'light') {
  return shown(await renderer().render(source, theme))
}

function dom(markup: string): HTMLElement {
  const root = document.createElement('div')
  root.innerHTML = markup
  return root
}

describe('MarkdownRenderer: task lists', () => {
  it.each([
    ['- [ ] open', '<li class="ovek-task-item"><input type="checkbox" disabled="" aria-label="open">open</li>'],
    ['- [x] done', '<li class="ovek-task-item"><input type="checkbox" disabled="" checked="" aria-label="done">done</li>'],
    ['- [X] done', '<li class="ovek-task-item"><input type="checkbox" disabled="" checked="" aria-label="done">done</li>'],
    ['1. [x] numbered', '<li class="ovek-task-item"><input type="checkbox" disabled="" checked="" aria-label="numbered">numbered</li>'],
    ['- [ ] loose\n\n- [x] list', '<li class="ovek-task-item">\n<p><input type="checkbox" disabled="" checked="" aria-label="list">list</p>'],
    ['- [x] **bold** `a<b` "q"', '<input type="checkbox" disabled="" checked="" aria-label="bold a<b &quot;q&quot;"><strong>bold</strong> <code>a&lt;b</code> "q"'],
  ])('%j is a task item', async (source, fragment) => {
    expect(await html(source)).toContain(fragment)
  })

  it.each([
    ['a mark with nothing after it', '- [x]'],
    ['a mark without a space after it', '- [x]done'],
    ['another letter', '- [y] maybe'],
    ['a mark in the second paragraph', '- first\n\n  [x] second'],
    ['a mark outside a list', '[x] not in a list'],
    ['an escaped bracket', '- \\[x] escaped'],
  ])('%s stays text', async (_, source) => {
    const out = await html(source)
    expect(out).not.toContain('<input')
    expect(out).not.toContain('ovek-task-item')
  })

  it('marks each item on its own in a mixed list', async () => {
    const root = dom(await html('- [ ] a\n- plain\n- [x] b\n'))
    expect([...root.querySelectorAll('li')].map((li) => li.className)).toEqual(['ovek-task-item', '', 'ovek-task-item'])
  })
})

describe('MarkdownRenderer: images', () => {
  it.each([
    ['alt text', '![A cat](https://example.com/cat.png)', 'Image not loaded: A cat (remote images are not loaded)'],
    ['the source without alt text', '![](https://example.com/cat.png)', 'Image not loaded: https://example.com/cat.png (remote images are not loaded)'],
    ['"image" without either', '![]()', 'Image not loaded: image (file not found)'],
    ['a protocol-relative address', '![x](//example.com/x.gif)', 'Image not loaded: x (remote images are not loaded)'],
  ])('a blocked image shows %s', async (_, source, notice) => {
    const root = dom(await html(source))
    expect(root.querySelector('img')).toBeNull()
    expect(root.querySelector('span.ovek-blocked-image')?.textContent).toBe(notice)
  })

  it('puts the alt text in as text, never as markup', async () => {
    const root = dom(await html('![<b>bold</b> &lt;i&gt;](https://example.com/a.png)'))
    expect(root.querySelector('.ovek-blocked-image b, .ovek-blocked-image i')).toBeNull()
    expect(root.querySelector('.ovek-blocked-image')?.textContent).toBe('Image not loaded: <b>bold</b> <i> (remote images are not loaded)')
  })

  it('keeps a file image for the preview to load, its path resolved against the document', async () => {
    const root = dom(await html('![logo](./img/logo%20big.png "Logo") ![](../up.svg)'))
    expect([...root.querySelectorAll('img')].map((img) => [img.getAttribute('data-ovek-image'), img.getAttribute('src'), img.getAttribute('srcset')])).toEqual([
      ['/notes/img/logo big.png', null, null],
      ['/up.svg', null, null],
    ])
    expect(root.querySelector('img')?.getAttribute('alt')).toBe('logo')
  })

  it('shows a data PNG as an image, but not a data SVG', async () => {
    const png = 'data:image/png;base64,iVBORw0KGgo='
    const root = dom(await html(`![dot](${png}) ![vector](data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=)`))
    expect([...root.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([png])
    expect(root.textContent).toContain('![vector](data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=)')
  })

  it('writes the notice in the current language', async () => {
    const japanese = await loadedTexts('ja')
    const t: Translate = (key, params) => japanese.t(key, params)
    const out = await renderer(fakeParts(), t).render('![猫](https://example.com/cat.png)', 'light')
    expect(dom(shown(out, t)).querySelector('.ovek-blocked-image')?.textContent).toBe('画像は読み込まれません: 猫（リモートの画像は読み込みません）')
  })
})

describe('MarkdownRenderer: text, links and markup', () => {
  it.each([
    ['raw HTML is shown as text', '<b>bold</b> and <div>block</div>', '&lt;b&gt;bold&lt;/b&gt; and &lt;div&gt;block&lt;/div&gt;'],
    ['a javascript: link stays text', '[click](javascript:alert(1))', '<p>[click](javascript:alert(1))</p>'],
    ['a bare domain stays text', 'see example.com and www.example.com', '<p>see example.com and www.example.com</p>'],
    ['an address with a scheme becomes a link', 'see https://example.com/a', '<a href="https://example.com/a" title="https://example.com/a">https://example.com/a</a>'],
    ['any case of a known scheme becomes a link', 'see HTTPS://EXAMPLE.COM and Ftp://example.com/f', '<a href="Ftp://example.com/f"'],
    ['a mailto address becomes a link', 'mailto:ada@example.com', '<a href="mailto:ada@example.com"'],
    ['a protocol-relative address becomes a link', 'see //example.com/a', '<a href="//example.com/a" title="//example.com/a">//example.com/a</a>'],
    ['a bare e-mail address becomes a mail link', 'write to ada@example.com', '<a href="mailto:ada@example.com" title="mailto:ada@example.com">ada@example.com</a>'],
    ['a link shows its address on hover', '[plan](other.md#goals)', '<a href="other.md#goals" title="other.md#goals">plan</a>'],
    ['a link keeps its own title', '[plan](other.md "The plan")', '<a href="other.md" title="The plan">plan</a>'],
    ['typography is left alone', '"quotes" -- (c) ...', '<p>"quotes" -- (c) ...</p>'],
    ['a single line break stays a space', 'one\ntwo', '<p>one\ntwo</p>'],
    ['headings carry their anchor id', '## Title', '<h2 id="user-content-title">Title</h2>'],
    ['an anchor named like a page property keeps its id', '# Location', '<h1 id="user-content-location">Location</h1>'],
    ['a non-ASCII anchor keeps its id', '## Überblick über 日本', '<h2 id="user-content-überblick-über-日本">'],
    ['tables render', '| a | b |\n|---|---|\n| 1 | 2 |', '<td>1</td>'],
    ['strikethrough renders', '~~gone~~', '<s>gone</s>'],
  ])('%s', async (_, source, fragment) => {
    expect(await html(source)).toContain(fragment)
  })

  it('accepts malformed Markdown as text', async () => {
    await expect(html('[unclosed](\n**dangling\n```\nno end')).resolves.toContain('[unclosed](')
  })

  it('stops nesting at 100 levels instead of failing', async () => {
    const root = dom(await html(`${'>'.repeat(150)} deep`))
    expect(root.querySelectorAll('blockquote').length).toBeLessThanOrEqual(100)
  })
})

describe('MarkdownRenderer: fenced code', () => {
  it('labels, numbers and collects the fences in document order', async () => {
    const source = [
      '```TypeScript {1,3} title="a.ts"',
      'const a = 1',
      '```',
      '',
      '```',
      'plain <text>',
      '```',
      '',
      '```brainfuck',
      '+++.',
      '```',
      '',
      '    indented code',
      '',
      '- item',
      '',
      '  ```py',
      '  print(1)',
      '  ```',
      '',
      '> ```json',
      '> {"a": 1}',
      '> ```',
    ].join('\n')
    const result = await renderer().render(source, 'dark')
    const root = dom(shown(result))
    const blocks = [...root.querySelectorAll('.ovek-code-block')]
    expect(blocks.map((b) => b.querySelector('.ovek-code-head span')?.textContent)).toEqual(['typescript', 'text', 'brainfuck', 'py', 'json'])
    expect(blocks.map((b) => b.querySelector('button')?.getAttribute('data-ovek-copy'))).toEqual(['0', '1', '2', '3', '4'])
    expect(blocks.map((b) => b.querySelector('button')?.textContent)).toEqual(['Copy', 'Copy', 'Copy', 'Copy', 'Copy'])
    expect(blocks.map((b) => b.querySelector('pre')?.getAttribute('data-lang') ?? null)).toEqual(['typescript', null, null, 'python', 'json'])
    expect(blocks[0]?.querySelector('pre')?.getAttribute('data-theme')).toBe('github-dark')
    expect(result.codes).toEqual(['const a = 1\n', 'plain <text>\n', '+++.\n', 'print(1)\n', '{"a": 1}\n'])
    expect(blocks[1]?.querySelector('pre')?.outerHTML).toBe('<pre><code>plain &lt;text&gt;\n</code></pre>')
    expect(root.querySelector('li .ovek-code-block')).not.toBeNull()
    expect(root.querySelector('blockquote .ovek-code-block')).not.toBeNull()

    const indented = [...root.querySelectorAll('pre')].find((pre) => pre.textContent === 'indented code\n')
    expect(indented?.parentElement).toBe(root)
    expect(indented?.outerHTML).toBe('<pre><code>indented code\n</code></pre>')
  })

  it.each([
    ['ts', 'typescript'], ['typescript', 'typescript'], ['tsx', 'tsx'], ['js', 'javascript'], ['javascript', 'javascript'],
    ['jsx', 'jsx'], ['py', 'python'], ['python', 'python'], ['rs', 'rust'], ['rust', 'rust'], ['json', 'json'],
    ['sh', 'shellscript'], ['bash', 'shellscript'], ['zsh', 'shellscript'], ['shell', 'shellscript'],
    ['shellscript', 'shellscript'], ['md', 'markdown'], ['markdown', 'markdown'], ['html', 'html'], ['css', 'css'],
  ])('a %s fence is highlighted as %s', async (word, language) => {
    expect(await html(`\`\`\`${word}\nx\n\`\`\``)).toContain(`data-lang="${language}"`)
  })

  it('hands the highlighter the code without its last line feed', async () => {
    const codeToHtml = vi.fn(() => '<pre></pre>')
    const parts = fakeParts({ createCore: async () => ({ loadLanguage: async () => {}, codeToHtml }) as unknown as HighlighterCore })
    const result = await renderer(parts).render('```js\na\n\n```', 'light')
    expect(codeToHtml).toHaveBeenCalledWith('a\n', expect.objectContaining({ lang: 'javascript', theme: 'github-light' }))
    expect(result.codes).toEqual(['a\n\n'])
  })

  it('escapes the label and writes the button text in the current language', async () => {
    const spanish = await loadedTexts('es')
    const out = await renderer(fakeParts(), (key, params) => spanish.t(key, params)).render('```<img>&x\ncode\n```', 'light')
    const head = dom(shown(out)).querySelector('.ovek-code-head')
    expect(head?.querySelector('span')?.textContent).toBe('<img>&x')
    expect(head?.querySelector('img')).toBeNull()
    expect(head?.querySelector('button')?.textContent).toBe('Copiar')
  })

  it('does not load the highlighter for a document without fences', async () => {
    const createCore = vi.fn(async () => fakeCore())
    await renderer(fakeParts({ createCore })).render('# Title\n\n    indented\n\n`inline`', 'light')
    expect(createCore).not.toHaveBeenCalled()
  })

  it('renders every block plain, and warns once, when the highlighter cannot load', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const createCore = vi.fn(async (): Promise<HighlighterCore> => {
      throw new Error('offline')
    })
    const r = renderer(fakeParts({ createCore }))
    for (let i = 0; i < 2; i++) {
      const root = dom(shown(await r.render('```js\na\n```', 'light')))
      expect(root.querySelector('.ovek-code-block pre')?.outerHTML).toBe('<pre><code>a\n</code></pre>')
    }
    expect(createCore).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledWith('ovek: failed to load syntax highlighter', expect.any(Error))
    warn.mockRestore()
  })

  it('leaves only the block whose grammar is missing or broken plain', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const grammars = { ...fakeParts().grammars }
    delete grammars.rust
    grammars.python = async () => {
      throw new Error('chunk missing')
    }
    const parts = fakeParts({ createCore: async () => fakeCore(['css']), grammars })
    const root = dom(shown(await renderer(parts).render('```rs\na\n```\n```py\nb\n```\n```css\nc\n```\n```json\nd\n```', 'light')))
    expect([...root.querySelectorAll('.ovek-code-block pre')].map((pre) => pre.getAttribute('data-lang'))).toEqual([null, null, null, 'json'])
    warn.mockRestore()
  })

  it('loads each grammar once and tries a failed one again on the next rendering', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    let pythonFails = true
    const python = vi.fn(async () => {
      if (pythonFails) throw new Error('flaky')
      return { default: [] }
    })
    const json = vi.fn(async () => ({ default: [] }))
    const r = renderer(fakeParts({ grammars: { python, json } }))
    const source = '```py\na\n```\n```json\n{}\n```\n```json\n[]\n```'
    await r.render(source, 'light')
    pythonFails = false
    const root = dom(shown(await r.render(source, 'light')))
    expect(root.querySelector('pre[data-lang="python"]')).not.toBeNull()
    expect(python).toHaveBeenCalledTimes(2)
    expect(json).toHaveBeenCalledTimes(1)
    vi.mocked(console.warn).mockRestore()
  })

  it('highlights with the real highlighter in the GitHub themes', async () => {
    const real = whole(new MarkdownRenderer(translate, highlights()))
    const light = dom(shown(await real.render('```Rust linenos\nfn main() {}\n```', 'light')))
    const dark = dom(shown(await real.render('```rust\nfn main() {}\n```', 'dark')))
    expect(light.querySelector('.ovek-code-head span')?.textContent).toBe('rust')
    expect(light.querySelector('pre')?.className).toBe('shiki github-light')
    expect(dark.querySelector('pre')?.className).toBe('shiki github-dark')
    expect(light.querySelector('pre span[style]')?.textContent).toBe('fn')
    expect(light.querySelector('pre')?.textContent).toBe('fn main() {}')
  }, 30_000)

  it('colours the first line of a grammar in full, though compiling the grammar takes a while', async () => {
    const real = whole(new MarkdownRenderer(translate, highlights()))
    const root = dom(shown(await real.render('```ts\nconst a = 1\n```', 'light')))
    expect([...root.querySelectorAll('pre .line > span')].map((span) => span.textContent)).toEqual(['const', ' a', ' =', ' 1'])
  }, 30_000)
})

// Each payload must come out inert: no script element, no event handler, no scriptable address.
const payloads = [
  '<script>alert(1)</script>',
  '<img src=x onerror=alert(1)>',
  '<svg onload=alert(1)><script>alert(2)</script></svg>',
  '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  '<iframe src="javascript:alert(1)"></iframe>',
  '<style>body { background: url(javascript:alert(1)) }</style>',
  '<a href="javascript:alert(1)">x</a>',
  '<details open ontoggle=alert(1)>',
  '[x](javascript:alert(1))',
  '[x](JaVaScRiPt:alert(1))',
  '[x]( javascript:alert(1) )',
  '[x](&#106;avascript:alert(1))',
  '[x](&#x6A;avascript&colon;alert(1))',
  '[x](java\tscript:alert(1))',
  '[x](<javascript:alert(1)>)',
  '[x](vbscript:msgbox(1))',
  '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '[x](file:///etc/passwd)',
  '![x](javascript:alert(1))',
  '![x](data:text/html,<script>alert(1)</script>)',
  '![x](data:image/svg+xml,<svg onload=alert(1)>)',
  '![x" onerror="alert(1)](https://example.com/a.png)',
  '![x](https://example.com/a.png "t\\" onerror=\\"alert(1)")',
  '[x](https://example.com/ "a\\" onmouseover=\\"alert(1)")',
  '<javascript:alert(1)>',
  '<vbscript:msgbox(1)>',
  '<data:text/html,<script>alert(1)</script>>',
  'javascript:alert(1)',
  '[ref]\n\n[ref]: javascript:alert(1)',
  '```html\n<script>alert(1)</script>\n```',
  '```"><img src=x onerror=alert(1)>\ncode\n```',
  '- [x] <img src=x onerror=alert(1)>',
  '`<script>alert(1)</script>`',
  '<!-- --><script>alert(1)</script>',
  '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
  '<form><button formaction=javascript:alert(1)>x</button></form>',
  '<object data="javascript:alert(1)"></object><embed src="javascript:alert(1)">',
  '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>',
  '<math href="javascript:alert(1)">x</math>',
  '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">',
  '<base href="javascript:alert(1)//">',
]

const dangerousAddress = /^\s*(javascript|vbscript|file|data:(?!image\/(png|gif|jpeg|webp);))/i

function inertProblems(root: HTMLElement): string[] {
  const problems: string[] = []
  for (const el of root.querySelectorAll('*')) {
    const tag = el.tagName.toLowerCase()
    if (['script', 'iframe', 'object', 'embed', 'style', 'svg', 'math', 'form', 'base', 'meta', 'link'].includes(tag)) {
      problems.push(`<${tag}>`)
    }
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase()
      if (name.startsWith('on') || name === 'formaction' || name === 'srcdoc') {
        problems.push(`${tag}[${name}]`)
      }
      if (['href', 'src', 'xlink:href', 'action', 'data'].includes(name) && dangerousAddress.test(attr.value)) {
        problems.push(`${tag}[${name}=${attr.value}]`)
      }
    }
  }
  return problems
}

describe('MarkdownRenderer: one block at a time', () => {
  function parsed(source: string, md = new MarkdownRenderer(translate).md) {
    return new MarkdownModel(md).parse(source).then((document) => document?.blocks ?? [])
  }

  it('shows code plain while its grammar loads, then highlighted', async () => {
    const r = new MarkdownRenderer(translate, highlights(fakeParts()))
    const [block] = await parsed('```js\na\n```')
    if (!block) throw new Error('no block')
    const first = r.blockHtml(block, 'light', 0)
    expect(first.html).toContain('<pre><code>a\n</code></pre>')
    await expect(first.highlighting).resolves.toBe(true)
    const second = r.blockHtml(block, 'light', 0)
    expect(second).toEqual({ html: expect.stringContaining('data-lang="javascript"'), highlighting: null })
  })

  it('shows code highlighted ahead at once in its first rendering', async () => {
    const client = highlights(fakeParts())
    const r = new MarkdownRenderer(translate, client)
    const [block] = await parsed('```py\na\n```\n```text\nb\n```')
    if (!block) throw new Error('no block')
    r.prefetch(block, 'dark')
    await vi.waitFor(() => expect(client.lookup('a', 'py', 'dark')).toBeTruthy())
    expect(r.blockHtml(block, 'dark', 0)).toEqual({ html: expect.stringContaining('data-lang="python"'), highlighting: null })
  })

  it('renders code plain once, not again and again, when the highlighting worker fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const broken = new HighlightClient(() => {
      throw new Error('no workers here')
    })
    const r = new MarkdownRenderer(translate, broken)
    const render = vi.spyOn(r.md.renderer, 'render')
    const [block] = await parsed('```js\na\n```', r.md)
    if (!block) throw new Error('no block')
    await expect(r.blockHtml(block, 'light', 0).highlighting).resolves.toBe(false)
    expect(r.blockHtml(block, 'light', 0)).toEqual({ html: expect.stringContaining('<pre><code>a\n</code></pre>'), highlighting: null })
    expect(render).toHaveBeenCalledTimes(2)
    expect(r.blockHtml(block, 'light', 0).highlighting).toBeNull()
    expect(render).toHaveBeenCalledTimes(2)
    expect(warn).toHaveBeenCalledOnce()
    warn.mockRestore()
  })

  it('renders a block again only when what it shows changed', async () => {
    const r = new MarkdownRenderer(translate, highlights(fakeParts()))
    const render = vi.spyOn(r.md.renderer, 'render')
    const model = new MarkdownModel(r.md)
    const [code, heading] = (await model.parse('```js\na\n```\n\n# Same\n'))?.blocks ?? []
    if (!code || !heading) throw new Error('no blocks')
    await r.blockHtml(code, 'light', 0).highlighting
    const html = (block: typeof code, theme: 'light' | 'dark' = 'light', base = 0) => r.blockHtml(block, theme, base).html
    const before = [html(code), html(heading)]
    render.mockClear()
    expect([html(code), html(heading, 'dark', 7)]).toEqual(before)
    expect(render).not.toHaveBeenCalled()
    expect(html(code, 'light', 3)).toContain('data-ovek-copy="3"')
    expect(html(code, 'dark', 3)).not.toBe(html(code, 'light', 3))
    // A heading above with the same text renumbers the unchanged block's anchor.
    const edited = (await model.parse('# Same\n\n```js\na\n```\n\n# Same\n'))?.blocks ?? []
    expect(edited[2]).toBe(heading)
    expect(html(heading)).toContain('id="user-content-same-1"')
  })

  it('renders after an edit what the whole document renders, copy indexes included', async () => {
    const r = renderer()
    const first = '```js\na\n```\n\ntext\n\n```py\nb\n```\n'
    const second = 'new\n\n```sh\nc\n```\n\n' + first.replace('text', 'changed text')
    await r.render(first, 'light')
    expect(await r.render(second, 'light')).toEqual(await renderer().render(second, 'light'))
    expect(await r.render(second, 'dark')).toEqual(await renderer().render(second, 'dark'))
  })
})

describe('MarkdownRenderer: unsafe input comes out inert', () => {
  it.each(payloads)('%j', async (payload) => {
    const out = shown(await renderer().render(payload, 'light'))
    expect(out).not.toMatch(/<script/i)
    expect(inertProblems(dom(out))).toEqual([])
  })

  it('all at once, in one document', async () => {
    const out = shown(await renderer().render(payloads.join('\n\n'), 'light'))
    expect(out).not.toMatch(/<script/i)
    expect(inertProblems(dom(out))).toEqual([])
  })
})

describe('MarkdownRenderer: formulas and diagrams', () => {
  function drawn() {
    const diagrams = {
      lookup: vi.fn((code: string, theme: string) => (code.includes('bad') ? { error: 'Parse error <b>' } : drawnSoFar.has(code) ? { svg: `<svg class="d-${theme}"></svg>` } : undefined)),
      request: vi.fn(async (code: string) => {
        drawnSoFar.add(code)
        return true
      }),
    }
    const drawnSoFar = new Set<string>()
    let loaded = false
    const math = { loaded: () => loaded, load: vi.fn(async () => (loaded = true)) }
    const client = highlights(fakeParts())
    vi.spyOn(client, 'request')
    const r = new MarkdownRenderer(translate, client, new MarkdownRenderer(translate).md, diagrams, math)
    return { r, diagrams, math, client }
  }

  it('draws a diagram once it is there, without a code head, and never asks to highlight it', async () => {
    const { r, diagrams, client } = drawn()
    const [block] = await new MarkdownModel(r.md).parse('```mermaid\ngraph TD; A-->B\n```').then((d) => d?.blocks ?? [])
    if (!block) throw new Error('no block')
    const first = r.blockHtml(block, 'dark', 0)
    expect(first.html).toBe('<pre class="ovek-diagram-source"><code>graph TD; A--&gt;B\n</code></pre>\n')
    await expect(first.highlighting).resolves.toBe(true)
    expect(r.blockHtml(block, 'dark', 0)).toEqual({ html: '<div class="ovek-diagram"><svg class="d-dark"></svg></div>\n', highlighting: null })
    expect(diagrams.request).toHaveBeenCalledWith('graph TD; A-->B', 'dark')
    expect(client.request).not.toHaveBeenCalled()
  })

  it('shows a diagram\'s error in its place, as text', async () => {
    const { r } = drawn()
    const [block] = await new MarkdownModel(r.md).parse('```mermaid\nbad\n```').then((d) => d?.blocks ?? [])
    if (!block) throw new Error('no block')
    expect(r.blockHtml(block, 'light', 0).html).toBe('<pre class="ovek-diagram-error">Parse error &lt;b&gt;</pre>\n')
  })

  it('loads the math renderer for a block with a formula and renders the block again once it is there', async () => {
    const { r, math } = drawn()
    const blocks = await new MarkdownModel(r.md).parse('plain\n\nsum $x$\n\n```math\ny\n```\n').then((d) => d?.blocks ?? [])
    const [plain, inline, fenced] = blocks
    if (!plain || !inline || !fenced) throw new Error('missing blocks')
    expect(r.blockHtml(plain, 'light', 0).highlighting).toBeNull()
    expect(math.load).not.toHaveBeenCalled()
    const waiting = r.blockHtml(inline, 'light', 0)
    expect(waiting.html).toContain('ovek-math-source')
    await expect(waiting.highlighting).resolves.toBe(true)
    expect(r.blockHtml(fenced, 'light', 0).highlighting).toBeNull()
    expect(math.load).toHaveBeenCalledOnce()
  })
})
