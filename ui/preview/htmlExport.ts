import type { PreviewImageFiles } from '../core/PreviewFiles'
import { fencesOf } from './codeBlocks'
import type { PreviewTheme } from './CodeHighlighter'
import { blockReason, imageRules } from './imageSources'
import { markdownModel } from './markdownModel'
import previewStyles from './markdownPreview.css?inline'
import { markdownRenderer, type Translate } from './MarkdownRenderer'
import { createSanitizer, fileImageMark, replaceWithNotice } from './sanitizer'
import { sharedSheets } from './sharedStyles'

export interface ExportedDocument {
  source: string
  /** The document's file, which its relative images are found from; null for the untitled document. */
  documentPath: string | null
  title: string
  theme: PreviewTheme
  /** The interface language, as the page's language. */
  language: string
}

export interface ExportDeps {
  texts: { t: Translate }
  files: Pick<PreviewImageFiles, 'read'>
  /** The bundle's own files (the formula fonts). */
  fetchAsset?: (url: string) => Promise<Blob>
  /** Where the theme's colours and fonts are read from. */
  styleRoot?: Element
}

// Nothing in the file may load or run anything: what it shows is all inside it.
const policy = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:"

const readAsDataUrl = (blob: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'))
    reader.readAsDataURL(blob)
  })

const fetchAsset = async (url: string) => {
  const response = await fetch(url)
  if (!response.ok) throw new Error(`${url}: ${response.status}`)
  return response.blob()
}

const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/** The theme's colours and fonts the stylesheet refers to, as the page resolves them now. */
function themeVariables(css: string, root: Element): string {
  const computed = getComputedStyle(root)
  const names = [...new Set(css.match(/--[\w-]+(?=[,)])/g) ?? [])]
  const declarations = names.map((name) => [name, computed.getPropertyValue(name).trim()]).filter(([, value]) => value !== '')
  return `:root{${declarations.map(([name, value]) => `${name}:${value}`).join(';')}}`
}

const fontSources = /src:(?:\s*(?:url\([^)]*\)|local\([^)]*\))(?:\s*format\([^)]*\))?\s*,?)+/g
const woff2Address = /url\(["']?((?:data:font\/woff2;[^)"']+)|[^)"']+\.woff2)["']?\)/

/** A stylesheet whose web fonts are embedded (only their woff2 form) and whose other addresses are dropped. */
async function withEmbeddedFonts(css: string, fetchOne: (url: string) => Promise<Blob>): Promise<string> {
  const embedded = new Map<string, string>()
  for (const [declaration] of css.matchAll(fontSources)) {
    const url = declaration.match(woff2Address)?.[1]
    if (url && !url.startsWith('data:') && !embedded.has(url)) embedded.set(url, await readAsDataUrl(await fetchOne(url)))
  }
  return css.replace(fontSources, (declaration) => {
    const url = declaration.match(woff2Address)?.[1]
    const data = url?.startsWith('data:') ? url : url && embedded.get(url)
    return data ? `src:url(${data}) format("woff2")` : 'src:local("none")'
  })
}

/**
 * The document as one HTML file that needs nothing else: the preview's rendering of all of it
 * (highlighted code, formulas, diagrams), sanitised as the preview sanitises it, its local images
 * and the formula fonts embedded, the styles inline in the theme's colours, and no script.
 */
export async function exportedHtml(input: ExportedDocument, deps: ExportDeps): Promise<string> {
  const parsed = await markdownModel().parse(input.source)
  const renderer = markdownRenderer(deps.texts)
  const blocks: string[] = []
  let codeBase = 0
  for (const block of parsed?.blocks ?? []) {
    let out = renderer.blockHtml(block, input.theme, codeBase)
    while (out.highlighting && (await out.highlighting)) out = renderer.blockHtml(block, input.theme, codeBase)
    blocks.push(out.html)
    codeBase += fencesOf(block.tokens).length
  }

  const rules = imageRules((key, params) => deps.texts.t(key, params), () => input.documentPath)
  const content = document.createElement('div')
  content.className = 'ovek-preview'
  content.append(createSanitizer(rules)(blocks.join('')))
  for (const button of content.querySelectorAll('.ovek-copy-button')) button.remove()
  await Promise.all(
    [...content.querySelectorAll<HTMLImageElement>(`img[${fileImageMark}]`)].map(async (image) => {
      const path = image.getAttribute(fileImageMark) ?? ''
      image.removeAttribute(fileImageMark)
      try {
        image.src = await readAsDataUrl(await deps.files.read(input.documentPath, path))
      } catch (error) {
        replaceWithNotice(image, rules.notice(image.alt || path, blockReason(error)))
      }
    }),
  )

  const styleRoot = deps.styleRoot ?? document.body
  const page = `body{margin:0;background:var(--ovek-surface);color:var(--ovek-text);font-family:${getComputedStyle(styleRoot).fontFamily || 'sans-serif'}}`
  const extra = await Promise.all(sharedSheets().map((css) => withEmbeddedFonts(css, deps.fetchAsset ?? fetchAsset)))
  const sheets = [page, previewStyles, ...extra].join('\n')
  const styles = `${themeVariables(sheets, styleRoot)}\n${sheets}`
  return (
    `<!doctype html>\n<html lang="${escapeText(input.language)}">\n<head>\n<meta charset="utf-8">\n` +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">\n` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${escapeText(input.title)}</title>\n` +
    `<style>\n${styles}\n</style>\n</head>\n<body>\n${content.outerHTML}\n</body>\n</html>\n`
  )
}
