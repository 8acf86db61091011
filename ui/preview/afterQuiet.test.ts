import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { afterQuiet } from './afterQuiet'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] })
})

afterEach(() => {
  vi.useRealTimers()
})

/** Runs the timers for ms, with a long task of busyMs before every tick when busyMs is given. */
async function run(ms: number, busyMs = 0) {
  for (let elapsed = 0; elapsed < ms; elapsed += 10) {
    if (busyMs) vi.setSystemTime(Date.now() + busyMs)
    await vi.advanceTimersByTimeAsync(10)
  }
}

describe('afterQuiet', () => {
  it('calls back once the page has been quiet long enough, once', async () => {
    const callback = vi.fn()
    afterQuiet(callback, { quietMs: 80 })
    await run(70)
    expect(callback).not.toHaveBeenCalled()
    await run(20)
    expect(callback).toHaveBeenCalledOnce()
    await run(200)
    expect(callback).toHaveBeenCalledOnce()
  })

  it('waits while long tasks run, but no longer than its limit', async () => {
    const callback = vi.fn()
    afterQuiet(callback, { quietMs: 80, maxWaitMs: 1000 })
    await run(100, 60)
    expect(callback).not.toHaveBeenCalled()
    await run(100)
    expect(callback).toHaveBeenCalledOnce()

    const patient = vi.fn()
    afterQuiet(patient, { quietMs: 80, maxWaitMs: 1000 })
    await run(150, 60)
    expect(patient).toHaveBeenCalledOnce()
  })

  it('calls nothing once cancelled', async () => {
    const callback = vi.fn()
    afterQuiet(callback)()
    await run(5000)
    expect(callback).not.toHaveBeenCalled()
  })
})
