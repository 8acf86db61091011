import type { FileChanges, PreviewImageFiles } from '../core/PreviewFiles'
import type { ObjectUrls } from '../core/WorkspaceCoordinator'
import { blockReason, type ImageBlockReason } from './imageSources'
import { fileImageMark, replaceWithNotice } from './sanitizer'

/** One image element (or the notice shown in its place) of a shown block. */
interface Use {
  image: HTMLImageElement
  notice: HTMLElement | null
}

interface Entry {
  uses: Set<Use>
  url: string | null
  failure: ImageBlockReason | null
  /** Bumped by each load, so that a load overtaken by another (or by the end) is dropped. */
  load: number
}

const browserUrls: ObjectUrls = {
  create: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url),
}

/**
 * The images from files in the preview's shown blocks: each file is read once while any shown
 * block uses it, as an object URL every use shares; the URL is revoked once no shown block uses
 * it, and the file read again when it changes on disk. An image that cannot be shown gives way to
 * a notice saying why.
 */
export class PreviewImages {
  private readonly entries = new Map<string, Entry>()
  private readonly byBlock = new WeakMap<Element, { path: string; use: Use }[]>()
  private documentPath: string | null = null

  constructor(
    private readonly files: Pick<PreviewImageFiles, 'read'>,
    private readonly notice: (alt: string, reason: ImageBlockReason) => string,
    /** Called when an image or a notice took its place in a shown block, which changes its height. */
    private readonly resized: () => void = () => {},
    private readonly urls: ObjectUrls = browserUrls,
  ) {}

  /** The document whose images are shown next; call before showing its blocks. */
  setDocument(path: string | null): void {
    this.documentPath = path
  }

  /** Starts showing the file images of a block just shown. */
  attach(block: Element): void {
    const uses: { path: string; use: Use }[] = []
    for (const image of block.querySelectorAll<HTMLImageElement>(`img[${fileImageMark}]`)) {
      const path = image.getAttribute(fileImageMark) ?? ''
      const use: Use = { image, notice: null }
      uses.push({ path, use })
      let entry = this.entries.get(path)
      if (!entry) {
        entry = { uses: new Set(), url: null, failure: null, load: 0 }
        this.entries.set(path, entry)
        this.read(path, entry)
      }
      entry.uses.add(use)
      this.present(entry, use)
    }
    if (uses.length > 0) this.byBlock.set(block, uses)
  }

  /** Stops showing a block's images; those no shown block uses any more are let go. */
  detach(block: Element): void {
    for (const { path, use } of this.byBlock.get(block) ?? []) {
      const entry = this.entries.get(path)
      if (!entry) continue
      entry.uses.delete(use)
      if (entry.uses.size === 0) this.drop(path, entry)
    }
    this.byBlock.delete(block)
  }

  /** Reads again the shown images among paths ("all": every one) that changed on disk. */
  changed(paths: FileChanges): void {
    for (const [path, entry] of this.entries) {
      if (paths === 'all' || paths.has(path)) this.read(path, entry)
    }
  }

  dispose(): void {
    for (const [path, entry] of this.entries) this.drop(path, entry)
  }

  private read(path: string, entry: Entry): void {
    const load = ++entry.load
    this.files.read(this.documentPath, path).then(
      (blob) => {
        if (entry.load !== load || this.entries.get(path) !== entry) return
        const previous = entry.url
        entry.url = this.urls.create(blob)
        entry.failure = null
        for (const use of entry.uses) this.present(entry, use)
        if (previous !== null) this.urls.revoke(previous)
      },
      (error: unknown) => {
        if (entry.load !== load || this.entries.get(path) !== entry) return
        if (entry.url !== null) this.urls.revoke(entry.url)
        entry.url = null
        entry.failure = blockReason(error)
        for (const use of entry.uses) this.present(entry, use)
      },
    )
  }

  private present(entry: Entry, use: Use): void {
    if (entry.failure !== null) {
      const text = this.notice(use.image.getAttribute('alt') || use.image.getAttribute(fileImageMark) || 'image', entry.failure)
      if (use.notice === null) {
        use.notice = replaceWithNotice(use.image, text)
        this.resized()
      } else {
        use.notice.textContent = text
      }
    } else if (entry.url !== null) {
      use.image.addEventListener('load', this.resized, { once: true })
      use.image.src = entry.url
      if (use.notice !== null) {
        use.notice.replaceWith(use.image)
        use.notice = null
      }
    }
  }

  private drop(path: string, entry: Entry): void {
    entry.load += 1
    if (entry.url !== null) this.urls.revoke(entry.url)
    this.entries.delete(path)
  }
}
