import { describe, expect, it, vi } from 'vitest'
import { ViewerStore } from './ViewerStore'

describe('ViewerStore', () => {
  it('revokes each URL when it is replaced or cleared', () => {
    const revoke = vi.fn()
    const viewer = new ViewerStore(revoke)
    viewer.show('blob:1')
    viewer.show('blob:2')
    viewer.reset()
    viewer.reset()
    expect(revoke.mock.calls).toEqual([['blob:1'], ['blob:2']])
    expect(viewer.objectUrl).toBeNull()
  })
})
