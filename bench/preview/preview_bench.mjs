// Times the preview's renderer (parser, highlighter and sanitiser, the code path of the app) on a
// generated 1 MiB Markdown document under happy-dom, against cmark-gfm rendering the same text.
//
//   node bench/preview/preview_bench.mjs [runs]

import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { markdownDocument } from './markdown_document.mjs'

const ui = fileURLToPath(new URL('../../ui/', import.meta.url))
const fromUi = createRequire(join(ui, 'package.json'))
const runs = Number(process.argv[2] ?? 5)

/** The renderer's modules bundled for Node, the same sources the app's bundle is built from. */
async function loadRenderer() {
  const esbuild = fromUi('esbuild')
  const out = mkdtempSync(join(tmpdir(), 'ovek-preview-bench-'))
  try {
    await esbuild.build({
      stdin: {
        contents: [
          "export { MarkdownRenderer } from './preview/MarkdownRenderer.ts'",
          "export { CodeHighlighter } from './preview/CodeHighlighter.ts'",
          "export { createSanitizer } from './preview/sanitizer.ts'",
          "export { standardizeDom } from './testing/standardDom.ts'",
        ].join('\n'),
        resolveDir: ui,
        loader: 'ts',
      },
      bundle: true,
      format: 'esm',
      platform: 'node',
      target: 'node20',
      outfile: join(out, 'renderer.mjs'),
      logLevel: 'warning',
    })
    return await import(pathToFileURL(join(out, 'renderer.mjs')).href)
  } finally {
    rmSync(out, { recursive: true, force: true })
  }
}

/** The fastest of count runs of fn, in seconds; each run gets what prepare gives and cleans it up. */
async function bestSeconds(count, fn, prepare = async () => ({ value: undefined, cleanUp: async () => {} })) {
  let best = Infinity
  for (let run = 0; run < count; run++) {
    const { value, cleanUp } = await prepare()
    const start = performance.now()
    await fn(value)
    best = Math.min(best, (performance.now() - start) / 1000)
    await cleanUp()
  }
  return best
}

function cmarkGfm(source) {
  const result = spawnSync('cmark-gfm', ['--to', 'html', '-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '-e', 'tasklist'], {
    input: source,
    maxBuffer: 64 * 1024 * 1024,
  })
  if (result.error || result.status !== 0) {
    throw new Error(`cmark-gfm failed: ${result.error?.message ?? result.stderr}`)
  }
  return result.stdout
}

const { Window } = fromUi('happy-dom')
const { MarkdownRenderer, CodeHighlighter, createSanitizer, standardizeDom } = await loadRenderer()
const english = fromUi('./public/i18n/en.json')
const translate = (key, params) => key.split('.').reduce((node, part) => node[part], english).replace(/\{\{(\w+)\}\}/g, (_, name) => params?.[name] ?? '')

const source = markdownDocument(1024 * 1024)
const highlighter = new CodeHighlighter()

// happy-dom keeps every document it parsed until its window closes: each run gets a window of its own.
async function inFreshWindow(make) {
  const window = new Window()
  standardizeDom(window.document)
  return { value: make(window), cleanUp: () => window.happyDOM.close() }
}
const freshRenderer = () => inFreshWindow((window) => new MarkdownRenderer(translate, highlighter, window))

let html = ''
const first = await bestSeconds(
  1,
  async (renderer) => {
    ;({ html } = await renderer.render(source, 'light'))
  },
  freshRenderer,
)
const ours = await bestSeconds(runs, (renderer) => renderer.render(source, 'light'), freshRenderer)
// The sanitiser's share (timed on the finished HTML, which holds the same elements), which
// happy-dom's DOM makes far larger than the web view's would be.
const sanitizing = await bestSeconds(
  runs,
  (sanitize) => sanitize(html),
  () => inFreshWindow((window) => createSanitizer((alt) => translate('preview.imageBlocked', { alt }), window)),
)
let cmarkOut = ''
const cmark = await bestSeconds(runs, () => {
  cmarkOut = cmarkGfm(source)
})

console.log(`Markdown preview: ${(source.length / 1048576).toFixed(2)} MiB document, best of ${runs} runs`)
console.log(`${'renderer'.padEnd(44)} ${'ms'.padStart(9)} ${'HTML bytes'.padStart(11)}`)
console.log(`${'ours, first rendering (grammars compile)'.padEnd(44)} ${(first * 1e3).toFixed(1).padStart(9)} ${String(html.length).padStart(11)}`)
console.log(`${'ours (markdown-it + shiki + DOMPurify)'.padEnd(44)} ${(ours * 1e3).toFixed(1).padStart(9)} ${String(html.length).padStart(11)}`)
console.log(`${'sanitiser alone (happy-dom DOM)'.padEnd(44)} ${(sanitizing * 1e3).toFixed(1).padStart(9)}`)
console.log(`${'cmark-gfm (no highlighting, no sanitiser)'.padEnd(44)} ${(cmark * 1e3).toFixed(1).padStart(9)} ${String(cmarkOut.length).padStart(11)}`)
console.log(`ratio ours / cmark-gfm: ${(ours / cmark).toFixed(1)}`)

