import type { ShellBridge } from './DesktopContext'
import { buildMenuTree, itemEnabled, type MenuEnabledState, type MenuHandlers, type MenuNode, type RecentLists } from './menuTree'
import type { Language, Texts } from './Texts'

export const itemActivatedEvent = 'ovek-menu://item-activated'
export const editCommandEvent = 'ovek-menu://edit-command'

export type EditCommand = 'undo' | 'redo' | 'cut' | 'copy' | 'paste' | 'selectAll'

/** Runs an editing item's command in the page; false leaves it to the web view. */
export interface EditingTarget {
  run(command: EditCommand): boolean
}

interface Switchable {
  rid: number
  flag: keyof MenuEnabledState
}

interface BuiltMenu {
  bar: number
  rids: number[]
  switchable: Switchable[]
}

/** One build of the menu bar: the parts created so far, so that a failed or superseded build can be discarded. */
class MenuBuild {
  readonly rids: number[] = []
  readonly switchable: Switchable[] = []
  private readonly loose = new Set<number>()

  constructor(
    private readonly shell: ShellBridge,
    private readonly state: MenuEnabledState,
    private readonly actions: Map<number, () => unknown>,
  ) {}

  async menuBar(menus: readonly MenuNode[]): Promise<BuiltMenu> {
    const bar = await this.make({ kind: 'menubar', items: await this.createAll(menus) })
    return { bar, rids: this.rids, switchable: this.switchable }
  }

  /** Closes whatever this build created; failures are ignored. */
  async discard(): Promise<void> {
    await Promise.all([...this.loose].map((rid) => this.shell.invoke('plugin:resources|close', { rid }).catch(() => {})))
    this.forget()
  }

  forget(): void {
    this.rids.forEach((rid) => this.actions.delete(rid))
  }

  private async createAll(nodes: readonly MenuNode[]): Promise<number[]> {
    const settled = await Promise.allSettled(nodes.map((node) => this.create(node)))
    const failed = settled.find((result) => result.status === 'rejected')
    if (failed !== undefined) throw failed.reason
    return settled.map((result) => (result as PromiseFulfilledResult<number>).value)
  }

  private async create(node: MenuNode): Promise<number> {
    switch (node.kind) {
      case 'item': {
        const { id, text, accelerator = null } = node
        const rid = await this.make({ kind: 'item', id, text, accelerator, enabled: itemEnabled(node, this.state) })
        this.actions.set(rid, node.action)
        if (node.enabledBy !== undefined) this.switchable.push({ rid, flag: node.enabledBy })
        return rid
      }
      case 'predefined':
        return this.make({ kind: 'predefined', item: node.item, text: node.text })
      case 'separator':
        return this.make({ kind: 'separator' })
      case 'submenu':
        return this.make({ kind: 'submenu', text: node.text, items: await this.createAll(node.items) })
    }
  }

  private async make(description: Record<string, unknown> & { items?: number[] }): Promise<number> {
    const rid = await this.shell.invoke<number>('plugin:menu|new', description)
    this.rids.push(rid)
    description.items?.forEach((child) => this.loose.delete(child))
    this.loose.add(rid)
    return rid
  }
}

/** The native menu bar: built by the interface in its language, rebuilt as a whole, switched item by item. */
export class NativeMenuService {
  private installVersion = 0
  private applied: BuiltMenu | null = null
  private lastState: MenuEnabledState = { hasDocument: false, hasFolder: false, canSave: false, canExport: false }
  private readonly actions = new Map<number, () => unknown>()
  private applying: Promise<void> = Promise.resolve()
  private listeners: (() => void)[] = []
  private macos: Promise<boolean> | null = null

  constructor(
    private readonly shell: ShellBridge,
    private readonly texts: Pick<Texts, 'fixedT'>,
    private readonly editing: EditingTarget,
  ) {}

  /** Builds the whole menu bar and makes it the application menu; only the newest build is applied. */
  async install(handlers: MenuHandlers, recent: RecentLists, lang: Language): Promise<void> {
    if (!this.shell.isDesktop) return
    const version = ++this.installVersion
    this.listen()
    const [t, macos] = await Promise.all([this.texts.fixedT(lang), this.isMacos()])
    const build = new MenuBuild(this.shell, this.lastState, this.actions)
    let built: BuiltMenu
    try {
      built = await build.menuBar(buildMenuTree(handlers, recent, t, { macos }))
    } catch (error) {
      await build.discard()
      throw error
    }
    // Applying one build at a time keeps an older build from replacing a newer one.
    const applying = this.applying.then(() => this.apply(built, build, version))
    this.applying = applying.catch(() => {})
    await applying
  }

  /** Records the state and switches the items; a failure skips the rest of this pass. */
  async syncEnabled(state: MenuEnabledState): Promise<void> {
    this.lastState = state
    const menu = this.applied
    if (menu === null) return
    try {
      // Each change takes the newest state, so passes that overlap still end on it.
      for (const { rid, flag } of menu.switchable) {
        await this.shell.invoke('plugin:menu|set_enabled', { rid, enabled: this.lastState[flag] })
      }
    } catch (error) {
      console.warn('ovek: failed to sync menu enabled state', error)
    }
  }

  async dispose(): Promise<void> {
    this.installVersion++
    this.listeners.splice(0).forEach((stop) => stop())
    const menu = this.applied
    this.applied = null
    this.actions.clear()
    if (menu !== null) await this.closeBar(menu.bar)
  }

  private async apply(built: BuiltMenu, build: MenuBuild, version: number): Promise<void> {
    if (version !== this.installVersion) {
      await this.closeBar(built.bar)
      build.forget()
      return
    }
    await this.shell.invoke('plugin:menu|set_as_app_menu', { rid: built.bar })
    const previous = this.applied
    this.applied = built
    if (previous !== null) {
      previous.rids.forEach((rid) => this.actions.delete(rid))
      await this.closeBar(previous.bar)
    }
    await this.syncEnabled(this.lastState)
  }

  private closeBar(rid: number): Promise<void> {
    return this.shell.invoke('plugin:resources|close', { rid }).then(
      () => undefined,
      () => undefined,
    )
  }

  private listen(): void {
    if (this.listeners.length > 0) return
    this.listeners.push(
      this.shell.listen<{ rid: number }>(itemActivatedEvent, ({ rid }) => {
        const action = this.actions.get(rid)
        if (action === undefined) return
        Promise.resolve()
          .then(action)
          .catch((error: unknown) => console.warn('ovek: a menu command failed', error))
      }),
      this.shell.listen<EditCommand>(editCommandEvent, (command) => this.editing.run(command)),
    )
  }

  private isMacos(): Promise<boolean> {
    this.macos ??= this.shell.invoke<{ os: string }>('app_info').then(
      (info) => info.os === 'macos',
      () => false,
    )
    return this.macos
  }
}
