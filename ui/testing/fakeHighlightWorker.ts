import type { CodeHighlighter, HighlightAnswer, HighlightRequest } from '../preview/CodeHighlighter'
import type { HighlightPort } from '../preview/HighlightClient'

/** Stands in for the highlighting worker: runs highlighter on the page and answers later, as the worker does. */
export class InProcessHighlightWorker extends EventTarget implements HighlightPort {
  constructor(private readonly highlighter: CodeHighlighter) {
    super()
  }

  postMessage(request: HighlightRequest): void {
    void this.highlighter.highlight(request.code, request.language, request.theme).then((html) => {
      const answer: HighlightAnswer = { id: request.id, html }
      this.dispatchEvent(new MessageEvent('message', { data: answer }))
    })
  }

  terminate(): void {}
}

/** A worker the test answers by hand: it keeps the requests and sends the answers it is told to. */
export class ScriptedHighlightWorker extends EventTarget implements HighlightPort {
  readonly requests: HighlightRequest[] = []
  terminated = false

  postMessage(request: HighlightRequest): void {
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
