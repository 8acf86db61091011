import { shallowRef } from 'vue'

/** The object URL of the image or PDF on show; a replaced URL is revoked to free its bytes. */
export class ViewerStore {
  private readonly url = shallowRef<string | null>(null)

  constructor(private readonly revoke: (url: string) => void = (url) => URL.revokeObjectURL(url)) {}

  get objectUrl(): string | null {
    return this.url.value
  }

  show(url: string): void {
    this.release()
    this.url.value = url
  }

  reset(): void {
    this.release()
    this.url.value = null
  }

  private release(): void {
    if (this.url.value !== null) {
      this.revoke(this.url.value)
    }
  }
}
