import markdownIt from 'markdown-it'
import { describe, expect, it } from 'vitest'
import { standardizeDom } from '../testing/standardDom'
import { codeBlocks } from './codeBlocks'
import { type MathRender, mathSyntax } from './math'
import { loadMath, renderMath } from './mathRenderer'

standardizeDom(document)

// Formulas show as [tex] inline and [[tex]] displayed, so the rules can be read off the output.
const fakeRender = (tex: string, display: boolean) => (display ? `[[${tex}]]` : `[${tex}]`)

function render(source: string, renderer: MathRender = fakeRender): string {
  const md = markdownIt({ html: false })
  md.use(mathSyntax, renderer)
  md.use(codeBlocks, renderer)
  return md.render(source, { fencesRendered: 0, codeBase: 0, copyText: 'Copy', highlighted: new Map(), diagrams: new Map() })
}

describe('math in Markdown', () => {
  it.each([
    ['inline math', 'a $x^2$ b', '<p>a [x^2] b</p>'],
    ['no space after the opening dollar', 'a $ x$ b', '<p>a $ x$ b</p>'],
    ['no space before the closing dollar', 'a $x $ b', '<p>a $x $ b</p>'],
    ['no digit after the closing dollar', 'from $5 to $10', '<p>from $5 to $10</p>'],
    ['a digit right after the closing one', '$x$5', '<p>$x$5</p>'],
    ['an escaped dollar is a dollar sign', 'costs \\$5 and \\$x$', '<p>costs $5 and $x$</p>'],
    ['an escaped dollar inside a formula', '$a\\$b$', '<p>[a\\$b]</p>'],
    ['two formulas on a line', '$a$ and $b$', '<p>[a] and [b]</p>'],
    ['double dollars within a line are displayed', 'see $$x + y$$ here', '<p>see [[x + y]] here</p>'],
    ['an empty pair is text', 'a $$ b', '<p>a $$ b</p>'],
    ['code spans keep their dollars', '`$x$`', '<p><code>$x$</code></p>'],
    ['a display formula on its own lines', '$$\n\\int_0^1 x\\,dx\n$$', '<div class="ovek-math-display">[[\\int_0^1 x\\,dx]]</div>\n'],
    ['a display formula on one line', '$$ a = b $$', '<div class="ovek-math-display">[[a = b]]</div>\n'],
    ['a blank line ends what was no formula', '$$\na\n\nb\n$$', '<p>$$\na</p>\n<p>b\n$$</p>\n'],
    ['a math fence is a display formula', '```math\na^2\n```', '<div class="ovek-math-display">[[a^2]]</div>\n'],
  ])('%s', (_, source, html) => {
    expect(render(source).trim()).toBe(html.trim())
  })

  it('shows the source until the renderer is loaded', () => {
    const notYet = () => null
    expect(render('a $x<y$ b', notYet)).toBe('<p>a <span class="ovek-math-source">$x&lt;y$</span> b</p>\n')
    expect(render('$$\nx<y\n$$', notYet)).toBe('<div class="ovek-math-display"><pre class="ovek-math-source">x&lt;y</pre></div>\n')
  })
})

describe('the math renderer', () => {
  it('draws a formula, and shows an error in place of one it cannot read', async () => {
    expect(await loadMath()).toBe(true)
    expect(renderMath('x^2', false)).toContain('class="katex"')
    expect(renderMath('x^2', true)).toContain('katex-display')
    const broken = renderMath('\\frac{1}{', false) ?? ''
    expect(broken).toContain('katex-error')
    expect(broken).toContain('\\frac{1}{')
  })

  it.each([
    ['\\href{javascript:alert(1)}{click}'],
    ['\\url{javascript:alert(1)}'],
    ['\\htmlClass{x}{y}\\htmlId{z}{w}\\htmlStyle{color:red}{v}\\htmlData{a=b}{u}'],
  ])('lets no command reach outside the formula: %s', async (tex) => {
    await loadMath()
    const template = document.createElement('template')
    template.innerHTML = renderMath(tex, false) ?? ''
    const elements = [...template.content.querySelectorAll('*')]
    expect(elements.length).toBeGreaterThan(0)
    expect(elements.filter((el) => el.localName === 'a')).toEqual([])
    const attributes = elements.flatMap((el) => [...el.attributes].map((attr) => `${attr.name}=${attr.value}`))
    expect(attributes.filter((attr) => /^(href|id|data-)|javascript:|color:red/.test(attr))).toEqual([])
  })
})
