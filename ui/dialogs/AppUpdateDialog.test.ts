import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { settingsKey, textsKey, updatesKey } from '../core/injection'
import type { AutostartService } from '../core/AutostartService'
import type { SettingsPersistence } from '../core/SettingsPersistence'
import { SettingsStore } from '../core/SettingsStore'
import type { ProgressReport, UpdateOffer, UpdateService } from '../core/UpdateService'
import { deferred } from '../testing/coordinatorHarness'
import { strictFake } from '../testing/strictFake'
import { loadedTexts } from '../testing/texts'
import AppUpdateDialog from './AppUpdateDialog.vue'
import { UpdateStore } from './UpdateStore'

const offer: UpdateOffer = { version: '0.5.0', currentVersion: '0.4.0', notes: `Line one.\n${'long '.repeat(200)}` }

async function setup(service: Partial<UpdateService>) {
  const persist = vi.fn(async () => {})
  const settings = new SettingsStore(strictFake<SettingsPersistence>('persistence', { persist }), strictFake<AutostartService>('autostart', {}))
  const store = new UpdateStore({
    service: strictFake<UpdateService>('updates', { clear: vi.fn(), ...service }),
    isDesktop: true,
    canRestart: async () => true,
  })
  const wrapper = mount(AppUpdateDialog, {
    global: {
      provide: { [updatesKey as symbol]: store, [settingsKey as symbol]: settings, [textsKey as symbol]: await loadedTexts('en') },
    },
  })
  return { store, settings, persist, wrapper }
}

const buttons = (wrapper: Awaited<ReturnType<typeof setup>>['wrapper']) =>
  wrapper.findAll('.modal-action button').map((b) => b.text())

describe('app-update-dialog', () => {
  it('shows each phase with its text and buttons', async () => {
    const checking = deferred<UpdateOffer | null>()
    const installing = deferred<undefined>()
    const { store, wrapper } = await setup({ check: () => checking.promise, downloadAndInstall: () => installing.promise })
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)

    void store.checkInteractive()
    await flushPromises()
    expect(wrapper.get('h2').text()).toBe('Software Update')
    expect(wrapper.get('[data-testid="update-body"]').text()).toBe('Checking for updates…')
    expect(buttons(wrapper)).toEqual(['Close'])

    checking.resolve(offer)
    await flushPromises()
    expect(wrapper.get('[data-testid="update-message"]').text()).toBe('Ovek 0.5.0 is available (current version: 0.4.0).')
    expect(wrapper.text()).toContain('Release notes')
    expect(wrapper.get('[data-testid="update-notes"]').element.textContent).toBe(offer.notes)
    expect(wrapper.get('[data-testid="update-notes"]').classes()).toEqual(expect.arrayContaining(['max-h-[10rem]', 'overflow-y-auto', 'whitespace-pre-wrap']))
    expect(buttons(wrapper)).toEqual(['Later', 'Download and Install'])

    await wrapper.get('[data-testid="update-download"]').trigger('click')
    expect(wrapper.get('[data-testid="update-body"]').text()).toBe('Downloading the update…')
    expect(wrapper.find('.modal-action').exists()).toBe(false)

    installing.resolve(undefined)
    await flushPromises()
    expect(wrapper.get('[data-testid="update-body"]').text()).toBe('The update has been installed. Restart Ovek to apply it.')
    expect(buttons(wrapper)).toEqual(['Later', 'Restart Now'])
  })

  it.each([
    ['no offer', async () => null, 'Ovek is up to date.'],
    ['a failure', async () => Promise.reject('could not fetch the update manifest: SSL certificate problem'), 'The update failed: could not fetch the update manifest: SSL certificate problem'],
  ])('with %s shows its text and a Close button that closes', async (_, check, text) => {
    const { store, wrapper } = await setup({ check })
    await store.checkInteractive()
    await flushPromises()
    expect(wrapper.get('[data-testid="update-body"]').text()).toBe(text)
    await wrapper.get('[data-testid="update-close"]').trigger('click')
    expect([store.open, wrapper.find('[role="dialog"]').exists()]).toEqual([false, false])
  })

  it('leaves out the notes heading when there are no notes', async () => {
    const { store, wrapper } = await setup({ check: async () => ({ ...offer, notes: null }) })
    await store.checkInteractive()
    await flushPromises()
    expect(wrapper.text()).not.toContain('Release notes')
  })

  it('shows a determinate bar only while the percentage is positive', async () => {
    let report: (r: ProgressReport) => void = () => {}
    const { store, wrapper } = await setup({
      check: async () => offer,
      downloadAndInstall: (onProgress) => ((report = onProgress), new Promise(() => {})),
    })
    await store.checkInteractive()
    void store.download()
    const bar = async (r: ProgressReport) => {
      report(r)
      await flushPromises()
      return wrapper.get('[data-testid="update-progress"]').attributes('value') ?? 'indeterminate'
    }
    expect(await bar({ downloaded: 0, total: null })).toBe('indeterminate')
    expect(await bar({ downloaded: 0, total: 2000 })).toBe('indeterminate')
    expect(await bar({ downloaded: 1000, total: 2000 })).toBe('50')
    expect(await bar({ downloaded: 5000, total: null })).toBe('indeterminate')
  })

  it('the startup switch is the setting shown in the settings dialog', async () => {
    const { store, settings, persist, wrapper } = await setup({ check: async () => null })
    await store.checkInteractive()
    await flushPromises()
    const toggle = wrapper.get<HTMLInputElement>('[data-testid="update-startup-toggle"]')
    expect(toggle.element.checked).toBe(false)
    await toggle.setValue(true)
    expect([settings.checkUpdatesEnabled, persist.mock.calls.length]).toEqual([true, 1])
    settings.setCheckUpdatesEnabled(false)
    await flushPromises()
    expect(toggle.element.checked).toBe(false)
  })

  it('Restart Now asks the store to restart', async () => {
    const relaunch = vi.fn(async () => {})
    const { store, wrapper } = await setup({ check: async () => offer, downloadAndInstall: async () => {}, relaunch })
    await store.checkInteractive()
    await store.download()
    await flushPromises()
    await wrapper.get('[data-testid="update-restart"]').trigger('click')
    await flushPromises()
    expect(relaunch).toHaveBeenCalledOnce()
  })
})
