import { describe, expect, it } from 'vitest'
import { defaultSettings, validateSettings } from './settingsRecord'

describe('validateSettings', () => {
  it('keeps the good members of a record with bad ones', () => {
    const record = validateSettings({
      theme: 'sepia',
      sidebarWidth: 999,
      recentFiles: ['/a.md', 3, '/b.md'],
      viewMode: 'preview',
      language: 'ja',
      restoreSession: false,
      autoSave: 'sometimes',
      recentFolders: ['/w', '/w', '/v'],
      extra: 'dropped',
    })
    expect(record).toEqual({
      ...defaultSettings,
      theme: 'light',
      sidebarWidth: 480,
      recentFiles: [],
      viewMode: 'preview',
      language: 'ja',
      restoreSession: false,
      recentFolders: ['/w', '/v'],
    })
  })

  it.each(['off', 'afterDelay', 'onFocusLoss'])('keeps the auto-save mode %s', (mode) => {
    expect(validateSettings({ autoSave: mode }).autoSave).toBe(mode)
  })

  it.each([
    ['outline', 'outline'],
    ['files', 'files'],
    ['tree', 'files'],
    [undefined, 'files'],
    [1, 'files'],
  ])('reads the sidebar view %j as %j, so older and newer files stay readable', (stored, view) => {
    expect(validateSettings({ sidebarView: stored }).sidebarView).toBe(view)
  })

  it.each([
    [200.6, 201],
    [10, 180],
    [Number.NaN, 240],
    [Infinity, 240],
    ['300', 240],
  ])('reads the width %j as %j', (stored, width) => {
    expect(validateSettings({ sidebarWidth: stored }).sidebarWidth).toBe(width)
  })

  it.each([[null], [undefined], [42], ['text'], [['theme']]])('reads %j as the whole default record', (stored) => {
    expect(validateSettings(stored)).toEqual(defaultSettings)
  })

  it('cuts a recent list to its first five', () => {
    expect(validateSettings({ recentFolders: ['1', '2', '3', '4', '5', '6'] }).recentFolders).toEqual(['1', '2', '3', '4', '5'])
  })
})
