import { reactive } from 'vue'

export const licensesPath = 'licenses/third-party-licenses.txt'

/** Fetches the licenses text that the build places among the interface's files. */
export async function fetchLicenses(): Promise<string> {
  const response = await fetch(licensesPath)
  if (!response.ok) {
    throw new Error(`${licensesPath}: HTTP ${response.status}`)
  }
  return response.text()
}

/** The third-party licenses dialog: the text is fetched on the first opening and kept once it loaded. */
export class LicensesStore {
  private readonly s = reactive({ open: false, loading: false, content: null as string | null, error: false })

  constructor(private readonly load: () => Promise<string> = fetchLicenses) {}

  get open(): boolean { return this.s.open }
  get loading(): boolean { return this.s.loading }
  get content(): string | null { return this.s.content }
  get error(): boolean { return this.s.error }

  show(): void {
    this.s.open = true
    if (this.s.content !== null || this.s.loading) {
      return
    }
    Object.assign(this.s, { loading: true, error: false })
    this.load().then(
      (content) => Object.assign(this.s, { content, loading: false }),
      () => Object.assign(this.s, { loading: false, error: true }),
    )
  }

  dismiss(): void {
    this.s.open = false
  }
}
