/** A per-document text model of the code editor; each keeps its own undo history. */
export interface TextModel {
  readonly language: string
  getValue(): string
  isDisposed(): boolean
  isAttached(): boolean
  dispose(): void
}

/** Creates models; the code editor supplies its own factory. */
export interface ModelFactory<M extends TextModel> {
  create(text: string, language: string): M
}

/** One model and one saved view state per document key (a path or the untitled key). */
export class EditorModelRegistry<M extends TextModel = TextModel, V = unknown> {
  private readonly models = new Map<string, M>()
  private readonly viewStates = new Map<string, V>()
  // Keys that a sync left out while their model was still on show: disposed once released.
  private readonly retired = new Set<string>()

  getOrCreate(factory: ModelFactory<M>, key: string, text: string, language: string): M {
    const existing = this.models.get(key)
    if (existing && !existing.isDisposed()) {
      return existing
    }
    const model = factory.create(text, language)
    this.models.set(key, model)
    return model
  }

  saveViewState(key: string, state: V | null | undefined): void {
    if (state !== null && state !== undefined) {
      this.viewStates.set(key, state)
    }
  }

  viewState(key: string): V | null {
    return this.viewStates.get(key) ?? null
  }

  sync(keys: Iterable<string>): void {
    const keep = new Set(keys)
    this.retired.clear()
    for (const [key, model] of this.models) {
      if (keep.has(key)) {
        continue
      }
      if (model.isAttached()) {
        this.retired.add(key)
      } else {
        model.dispose()
        this.models.delete(key)
      }
    }
    for (const key of this.viewStates.keys()) {
      if (!keep.has(key)) {
        this.viewStates.delete(key)
      }
    }
  }

  /** An editor let go of the model for key: a closed document's model and view state go now, not at the next sync. */
  release(key: string): void {
    const model = this.models.get(key)
    if (model === undefined || model.isAttached() || !this.retired.delete(key)) {
      return
    }
    model.dispose()
    this.models.delete(key)
    this.viewStates.delete(key)
  }
}

/** A plain text model for use until the code editor provides its own. */
export class PlainTextModel implements TextModel {
  private disposed = false
  attached = false

  constructor(
    private readonly text: string,
    readonly language: string,
  ) {}

  getValue(): string {
    return this.text
  }

  isDisposed(): boolean {
    return this.disposed
  }

  isAttached(): boolean {
    return this.attached
  }

  dispose(): void {
    this.disposed = true
  }
}

export const plainTextModels: ModelFactory<PlainTextModel> = { create: (text, language) => new PlainTextModel(text, language) }
