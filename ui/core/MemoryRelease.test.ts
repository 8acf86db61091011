import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { fakeShell } from '../testing/fakeShell'
import { joinMemoryRelease, MemoryRelease, type QuietTiming } from './MemoryRelease'
import { WorkspaceStore } from './WorkspaceStore'

const timing: QuietTiming = { tickMs: 100, quietTicks: 4, lateMs: 30, giveUpMs: 2_000 }

// The page's clock runs with the fake timers; `busy` makes the page take that long before the next
// timer can run, as a long task does.
function setup({ answer = (): unknown => null } = {}) {
  let blocked = 0
  const shell = fakeShell({ 'plugin:window|release_memory': answer })
  const ws = new WorkspaceStore()
  const release = new MemoryRelease(shell, ws, timing, () => Date.now() + blocked)
  const releases = () => shell.invoke.mock.calls.filter((c) => c[0] === 'plugin:window|release_memory').length
  return { shell, ws, release, releases, busy: (ms: number) => (blocked += ms) }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('releasing the page memory once the page is quiet', () => {
  it('asks once after each change of what is shown, when the ticks have run on time', async () => {
    const { ws, release, releases } = setup()
    const stop = release.start()
    await vi.advanceTimersByTimeAsync(399)
    expect(releases()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(releases()).toBe(1)
    await vi.advanceTimersByTimeAsync(5_000)
    expect(releases()).toBe(1)

    ws.openSingleFile('/n/a.md')
    await nextTick()
    await vi.advanceTimersByTimeAsync(400)
    expect(releases()).toBe(2)
    stop()
  })

  it('waits for a participant\'s work and has it let go just before each release, until it leaves', async () => {
    const { ws, release, shell, releases } = setup()
    const order: string[] = []
    shell.invoke.mockImplementation(async () => void order.push('release'))
    let working = true
    const leave = joinMemoryRelease({ busy: () => working, drop: () => order.push('drop') })
    const stop = release.start()
    await vi.advanceTimersByTimeAsync(1_000)
    expect(releases()).toBe(0)
    working = false
    await vi.advanceTimersByTimeAsync(400)
    expect(order).toEqual(['drop', 'release'])
    leave()
    ws.openSingleFile('/n/a.md')
    await nextTick()
    await vi.advanceTimersByTimeAsync(400)
    expect(order).toEqual(['drop', 'release', 'release'])
    stop()
  })

  it('waits for a quiet stretch after a busy one, and a change meanwhile starts the wait again', async () => {
    const { ws, release, releases, busy } = setup()
    const stop = release.start()
    await vi.advanceTimersByTimeAsync(300)
    busy(200)
    await vi.advanceTimersByTimeAsync(100)
    await vi.advanceTimersByTimeAsync(300)
    expect(releases()).toBe(0)
    ws.openSingleFile('/n/a.md')
    await nextTick()
    await vi.advanceTimersByTimeAsync(300)
    expect(releases()).toBe(0)
    await vi.advanceTimersByTimeAsync(100)
    expect(releases()).toBe(1)
    stop()
  })

  it('waits while the user types, scrolls or clicks', async () => {
    const { release, releases } = setup()
    const stop = release.start()
    for (const type of ['keydown', 'wheel', 'pointerdown']) {
      await vi.advanceTimersByTimeAsync(300)
      window.dispatchEvent(new Event(type))
    }
    // The tick after the last input counts as busy; four more on time are needed.
    await vi.advanceTimersByTimeAsync(400)
    expect(releases()).toBe(0)
    await vi.advanceTimersByTimeAsync(100)
    expect(releases()).toBe(1)
    stop()
  })

  it('gives up on a page that is never quiet, and stops with the stopper', async () => {
    const { ws, release, releases, busy } = setup()
    const stop = release.start()
    for (let i = 0; i < 30; i++) {
      busy(50)
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(releases()).toBe(0)
    expect(vi.getTimerCount()).toBe(0)

    ws.openSingleFile('/n/a.md')
    await nextTick()
    stop()
    await vi.advanceTimersByTimeAsync(5_000)
    expect(releases()).toBe(0)
  })

  it('only warns when the shell cannot release it, and does nothing outside the desktop shell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { release, releases } = setup({
      answer: () => {
        throw "the page's memory could not be released: unhandled"
      },
    })
    release.start()
    await vi.advanceTimersByTimeAsync(400)
    expect(releases()).toBe(1)
    expect(warn).toHaveBeenCalledOnce()

    const browser = fakeShell({}, false)
    new MemoryRelease(browser, new WorkspaceStore(), timing).start()
    await vi.advanceTimersByTimeAsync(5_000)
    expect(browser.invoke).not.toHaveBeenCalled()
  })
})
