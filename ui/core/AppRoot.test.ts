import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeIpc, removeFakeIpc } from '../platform/fake-ipc'

async function mountAppRoot() {
  vi.resetModules()
  const { DesktopContext } = await import('./DesktopContext')
  const { default: AppRoot } = await import('./AppRoot.vue')
  const appInfo = vi.spyOn(DesktopContext.prototype, 'appInfo')
  const wrapper = mount(AppRoot)
  await flushPromises()
  return { wrapper, appInfo }
}

afterEach(removeFakeIpc)

describe('AppRoot', () => {
  it('shows the app info the shell answers', async () => {
    const fake = installFakeIpc({
      app_info: () => ({ name: 'Ovek', version: '0.3.1', os: 'linux', arch: 'x86_64' }),
    })

    const { wrapper } = await mountAppRoot()
    const info = wrapper.get('[data-testid="app-info"]')

    expect(fake.invoke).toHaveBeenCalledWith('app_info', undefined)
    expect(info.findAll('dt').map((dt) => dt.text())).toEqual(['Name', 'Version', 'OS', 'Arch'])
    expect(info.findAll('dd').map((dd) => dd.text())).toEqual(['Ovek', '0.3.1', 'linux', 'x86_64'])
  })

  it('shows the shell error when app_info fails', async () => {
    installFakeIpc({
      app_info: () => {
        throw 'app_info: backend not ready'
      },
    })

    const { wrapper } = await mountAppRoot()

    expect(wrapper.find('[data-testid="app-info"]').exists()).toBe(false)
    expect(wrapper.get('[role="alert"]').text()).toContain('app_info: backend not ready')
  })

  it('says the shell is missing in a plain browser, without calling it', async () => {
    const { wrapper, appInfo } = await mountAppRoot()

    expect(appInfo).not.toHaveBeenCalled()
    expect(wrapper.find('[data-testid="app-info"]').exists()).toBe(false)
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="no-shell"]').text()).toContain('desktop shell is not present')
  })
})
