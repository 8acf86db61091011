import { CodeHighlighter, type HighlightAnswer, type HighlightRequest } from './CodeHighlighter'

// Highlighting off the page's thread: the first code in a language compiles its grammar, which
// would hold the page up for a second or more.
const highlighter = new CodeHighlighter()

self.addEventListener('message', (event: MessageEvent<HighlightRequest>) => {
  const request = event.data
  void highlighter.highlight(request.code, request.language, request.theme).then((html) => {
    const answer: HighlightAnswer = { id: request.id, html }
    self.postMessage(answer)
  })
})
