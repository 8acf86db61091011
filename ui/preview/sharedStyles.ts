/** Stylesheets that libraries loaded on demand add to every preview's shadow tree (and, for fonts, to the page). */
const sheets: string[] = []
const roots = new Set<ShadowRoot>()

function append(parent: ParentNode, css: string): void {
  const style = document.createElement('style')
  style.textContent = css
  parent.append(style)
}

/** The styles added so far, in order. */
export function sharedSheets(): readonly string[] {
  return sheets
}

/** Gives root the styles added so far and those added later, until the returned function is called. */
export function shareStyles(root: ShadowRoot): () => void {
  for (const css of sheets) append(root, css)
  roots.add(root)
  return () => roots.delete(root)
}

/**
 * Adds css to every preview; with inDocument, to the page too: a font declared only inside a shadow
 * tree is never loaded.
 */
export function addStyles(css: string, { inDocument = false } = {}): void {
  sheets.push(css)
  for (const root of roots) append(root, css)
  if (inDocument) append(document.head, css)
}
