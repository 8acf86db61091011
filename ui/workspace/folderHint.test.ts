import { describe, expect, it } from 'vitest'
import { folderHint } from './folderHint'

describe('folderHint', () => {
  it.each([
    // With the home folder the shell reports:
    ['/home/me/notes/todo.md', '/home/me', '~/notes'],
    ['/home/me/notes', '/home/me', '~'],
    ['/home/me/notes', '/home/me/', '~'],
    ['/home/meX/notes/a.md', '/home/me', '/home/meX/notes'],
    ['/Users/other/notes/a.md', '/home/me', '/Users/other/notes'],
    ['/srv/me/notes/a.md', '/home/me', '/srv/me/notes'],
    ['/tmp/a.md', '/', '/tmp'],
    ['C:\\Users\\me\\notes\\a.md', 'C:\\Users\\me', '~/notes'],
    // Without it (a browser), the usual home locations:
    ['/Users/me/notes/todo.md', null, '~/notes'],
    ['/Users/me/notes', null, '~'],
    ['/home/me/a/b/c.md', null, '~/a/b'],
    ['/Users/a.md', null, '/Users'],
    ['/tmp/a.md', null, '/tmp'],
    ['\\Users\\me\\notes\\a.md', null, '~/notes'],
    // No folder part:
    ['/a.md', '/home/me', null],
    ['a.md', null, null],
    ['\\a.md', null, null],
  ])('%j with home %j shows %j', (path, home, hint) => {
    expect(folderHint(path, home)).toBe(hint)
  })
})
