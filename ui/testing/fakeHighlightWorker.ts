import type { CodeHighlighter, HighlightAnswer, HighlightRequest, WarmUpRequest } from '../preview/CodeHighlighter'
import type { HighlightPort } from '../preview/HighlightClient'

/** Stands in for the highlighting worker: runs highlighter on the page and answers later, as the worker does. */
export class InProcessHighlightWorker extends EventTarget implements HighlightPort {
  constructor(private readonly highlighter: CodeHighlighter) {
    super()
  }

  postMessage(request: HighlightRequest | WarmUpRequest): void {
    const answering = 'warmUp' in request ? this.highlighter.load().then(() => null) : this.highlighter.highlight(request.code, request.language, request.theme)
    void answering.then((html) => {
      const answer: HighlightAnswer = { id: request.id, html }
      this.dispatchEvent(new MessageEvent('message', { data: answer }))
    })
  }

  terminate(): void {}
}

/** A worker the test answers by hand: it keeps the requests and sends the answers it is told to. */
export class ScriptedHighlightWorker extends EventTarget implements HighlightPort {
  readonly requests: (HighlightRequest | WarmUpRequest)[] = []
  terminated = false

  postMessage(request: HighlightRequest | WarmUpRequest): void {
    this.requests.push(request)
  }

  terminate(): void {
    this.terminated = true
  }

  answer(id: number, html: string | null): void {
    const answer: HighlightAnswer = { id, html }
    this.dispatchEvent(new MessageEvent('message', { data: answer }))
  }
}
