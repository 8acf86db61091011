/**
 * Calls back once the page has been quiet for quietMs — a timer ticking every tickMs ran on time
 * throughout, so no long task ran or waited — or after maxWaitMs at the latest. Answers a function
 * that cancels the wait.
 */
export function afterQuiet(callback: () => void, { quietMs = 80, maxWaitMs = 3000, tickMs = 10 } = {}): () => void {
  const started = Date.now()
  let last = started
  let quietFor = 0
  const timer = setInterval(() => {
    const now = Date.now()
    quietFor = now - last <= 2 * tickMs ? quietFor + (now - last) : 0
    last = now
    if (quietFor < quietMs && now - started < maxWaitMs) return
    clearInterval(timer)
    callback()
  }, tickMs)
  return () => clearInterval(timer)
}
