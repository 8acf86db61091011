import type { BackendClient } from './BackendClient'
import { mimeType } from './mimeTypes'

export type FileChanges = ReadonlySet<string> | 'all'

/** Where the preview's images come from. */
export interface PreviewImageFiles {
  /** The image at path as shown in the document at documentPath; rejects with the core's error. */
  read(documentPath: string | null, path: string): Promise<Blob>
  /** Calls listener with the paths that changed on disk; answers the function that stops it. */
  onChange(listener: (paths: FileChanges) => void): () => void
}

/** The preview's images read through the core, and the changes the folder watch reports. */
export class PreviewFiles implements PreviewImageFiles {
  private readonly listeners = new Set<(paths: FileChanges) => void>()

  constructor(private readonly backend: Pick<BackendClient, 'readPreviewImage'>) {}

  async read(documentPath: string | null, path: string): Promise<Blob> {
    const bytes = await this.backend.readPreviewImage(documentPath, path)
    return new Blob([bytes], { type: mimeType(path) })
  }

  onChange(listener: (paths: FileChanges) => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  changed(paths: FileChanges): void {
    for (const listener of this.listeners) listener(paths)
  }
}
