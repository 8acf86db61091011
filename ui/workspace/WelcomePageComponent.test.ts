import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { viewHarness } from '../testing/viewHarness'
import WelcomePageComponent from './WelcomePageComponent.vue'

afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

async function setup(options: { isDesktop: boolean; platform?: string; home?: string }) {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(options.platform ?? 'Linux x86_64')
  const h = await viewHarness({ isDesktop: options.isDesktop, shell: { fs_home_dir: () => options.home ?? '/home/me' } })
  const wrapper = h.mountView(WelcomePageComponent)
  await flushPromises()
  const start = (id: string) => wrapper.get(`[data-testid="start-${id}"]`)
  const recentRows = (list: string) => wrapper.findAll(`[data-testid="${list}"] button`)
  return { h, wrapper, start, recentRows }
}

describe('the welcome page', () => {
  it('on first start reads "No history yet" in both recent sections', async () => {
    const { wrapper } = await setup({ isDesktop: true })
    expect(wrapper.findAll('p').filter((p) => p.text() === 'No history yet')).toHaveLength(2)
    expect(wrapper.text()).toContain('Get started')
    expect(wrapper.get('img').attributes('alt')).toBe('Ovek')
  })

  it('lists the recent entries by name with their folder, the home folder as "~", and opens them', async () => {
    const { h, recentRows } = await setup({ isDesktop: true, home: '/home/me' })
    for (const path of ['/a.md', '/tmp/a.md', '/home/me/notes/todo.md']) h.settings.addRecentFile(path)
    h.settings.addRecentFolder('/home/me/notes')
    await nextTick()
    const rows = (list: string) => recentRows(list).map((row) => [row.find('span').text(), row.get('[data-testid="folder-hint"]').text(), row.attributes('title')])
    expect(rows('recent-files')).toEqual([
      ['todo.md', '~/notes', '/home/me/notes/todo.md'],
      ['a.md', '/tmp', '/tmp/a.md'],
      ['a.md', '', '/a.md'],
    ])
    expect(rows('recent-folders')).toEqual([['notes', '~', '/home/me/notes']])

    const openFile = vi.spyOn(h.coordinator, 'openRecentFile').mockResolvedValue()
    const openFolder = vi.spyOn(h.coordinator, 'openRecentFolder').mockResolvedValue()
    await recentRows('recent-files')[1]?.trigger('click')
    await recentRows('recent-folders')[0]?.trigger('click')
    expect([openFile.mock.calls, openFolder.mock.calls]).toEqual([[['/tmp/a.md']], [['/home/me/notes']]])
  })

  it('follows the recent lists as they change', async () => {
    const { h, recentRows } = await setup({ isDesktop: true })
    h.settings.addRecentFile('/w/a.md')
    h.settings.addRecentFile('/w/b.md')
    await nextTick()
    expect(recentRows('recent-files').map((row) => row.attributes('title'))).toEqual(['/w/b.md', '/w/a.md'])
    h.settings.removeRecentFile('/w/b.md')
    await nextTick()
    expect(recentRows('recent-files').map((row) => row.attributes('title'))).toEqual(['/w/a.md'])
  })

  it('starts the three actions in the desktop shell, with no browser notice', async () => {
    const { h, wrapper, start } = await setup({ isDesktop: true })
    const calls = ['openFile', 'openFolder'].map((name) => vi.spyOn(h.coordinator, name as 'openFile').mockResolvedValue())
    await start('openFile').trigger('click')
    await start('openFolder').trigger('click')
    expect(calls.map((call) => call.mock.calls.length)).toEqual([1, 1])
    expect(wrapper.find('[data-testid="browser-notice"]').exists()).toBe(false)
  })

  it('in a plain browser: disables opening and the recent rows, explains why, and New File still works', async () => {
    const { h, wrapper, start, recentRows } = await setup({ isDesktop: false })
    h.settings.addRecentFile('/Users/me/notes/todo.md')
    h.settings.addRecentFolder('/Users/me/notes')
    await nextTick()
    const disabled = (row: { attributes(name: string): string | undefined }) => row.attributes('disabled') !== undefined
    expect(['newFile', 'openFile', 'openFolder'].map((id) => disabled(start(id)))).toEqual([false, true, true])
    expect([...recentRows('recent-files'), ...recentRows('recent-folders')].map(disabled)).toEqual([true, true])
    // No shell to ask: the usual home location stands in.
    expect(recentRows('recent-files')[0]?.get('[data-testid="folder-hint"]').text()).toBe('~/notes')
    expect(h.shell.invoke).not.toHaveBeenCalled()
    expect(wrapper.get('[data-testid="browser-notice"]').text()).toBe('File access is disabled in the browser. Launch with make run.')
    expect(wrapper.get('[data-testid="browser-notice"] code').text()).toBe('make run')

    await start('newFile').trigger('click')
    await flushPromises()
    expect([h.workspace.isUntitled, h.workspace.hasWorkspace, h.editor.content]).toEqual([true, true, ''])
  })

  it.each([
    ['Linux x86_64', ['Ctrl+N', 'Ctrl+O', 'Ctrl+Shift+O']],
    ['MacIntel', ['⌘N', '⌘O', '⇧⌘O']],
  ])('on %s shows the shortcuts %j', async (platform, shortcuts) => {
    const { wrapper } = await setup({ isDesktop: true, platform })
    expect(wrapper.findAll('[data-testid^="start-"] kbd').map((kbd) => kbd.text())).toEqual(shortcuts)
  })

  it('opens the settings dialog from the gear, whose tooltip names it', async () => {
    const { h, wrapper } = await setup({ isDesktop: true })
    const openDialog = vi.spyOn(h.settings, 'openDialog').mockResolvedValue()
    const gear = wrapper.get('button[aria-label="Settings"]')
    expect(gear.element.parentElement?.closest('.tooltip')?.getAttribute('data-tip')).toBe('Settings')
    await gear.trigger('click')
    expect(openDialog).toHaveBeenCalledTimes(1)
  })
})
