import { describe, expect, it, vi } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { ClipboardService } from './ClipboardService'

describe('ClipboardService', () => {
  it('writes through the shell in the desktop, passing a failure on', async () => {
    const shell = fakeShell({ 'plugin:clipboard|write_text': () => null })
    await new ClipboardService(shell, undefined).writeText('/w/a.md')
    expect(shell.invoke).toHaveBeenCalledWith('plugin:clipboard|write_text', { text: '/w/a.md' })

    const failing = fakeShell({
      'plugin:clipboard|write_text': () => {
        throw 'no display'
      },
    })
    await expect(new ClipboardService(failing, undefined).writeText('x')).rejects.toBe('no display')
  })

  it('uses the browser clipboard when there is one, and nothing otherwise', async () => {
    const writeText = vi.fn(async () => {})
    await new ClipboardService(fakeShell({}, false), { writeText }).writeText('x')
    expect(writeText).toHaveBeenCalledWith('x')
    await expect(new ClipboardService(fakeShell({}, false), undefined).writeText('x')).resolves.toBeUndefined()
  })
})
