import { describe, expect, it } from 'vitest'
import { EditorModelRegistry, type PlainTextModel, plainTextModels } from './EditorModelRegistry'

describe('EditorModelRegistry', () => {
  it('keeps one model per key until a sync leaves it out', () => {
    const registry = new EditorModelRegistry<PlainTextModel>()
    const a = registry.getOrCreate(plainTextModels, '/a.md', 'A', 'markdown')
    expect(registry.getOrCreate(plainTextModels, '/a.md', 'changed', 'markdown')).toBe(a)

    registry.saveViewState('/a.md', { top: 10 })
    registry.sync(['/b.md'])
    expect([a.isDisposed(), registry.viewState('/a.md')]).toEqual([true, null])
    expect(registry.getOrCreate(plainTextModels, '/a.md', 'fresh', 'markdown').getValue()).toBe('fresh')
  })

  it('keeps a model still attached to an editor until a later sync', () => {
    const registry = new EditorModelRegistry<PlainTextModel>()
    const a = registry.getOrCreate(plainTextModels, '/a.md', 'A', 'markdown')
    a.attached = true
    registry.sync([])
    expect(a.isDisposed()).toBe(false)
    a.attached = false
    registry.sync([])
    expect(a.isDisposed()).toBe(true)
  })

  it('disposes a closed document still on show as soon as the editor releases it, so reopening starts afresh', () => {
    const registry = new EditorModelRegistry<PlainTextModel>()
    const a = registry.getOrCreate(plainTextModels, '/a.md', 'A', 'markdown')
    const b = registry.getOrCreate(plainTextModels, '/b.md', 'B', 'markdown')
    a.attached = true
    registry.sync(['/b.md'])
    registry.saveViewState('/a.md', { top: 3 })
    registry.release('/a.md')
    expect(a.isDisposed()).toBe(false)

    a.attached = false
    registry.release('/a.md')
    registry.release('/b.md')
    expect([a.isDisposed(), b.isDisposed(), registry.viewState('/a.md')]).toEqual([true, false, null])
    registry.sync(['/a.md', '/b.md'])
    expect(registry.getOrCreate(plainTextModels, '/a.md', 'A', 'markdown')).not.toBe(a)
  })

  it('remembers only non-empty view states', () => {
    const registry = new EditorModelRegistry<PlainTextModel>()
    registry.saveViewState('/a.md', { top: 1 })
    registry.saveViewState('/a.md', null)
    expect(registry.viewState('/a.md')).toEqual({ top: 1 })
  })
})
