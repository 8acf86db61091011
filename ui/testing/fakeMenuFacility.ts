type Args = Record<string, unknown> | undefined

export interface FakeMenuPart {
  rid: number
  kind: string
  id?: string
  item?: string
  text?: string
  accelerator?: string | null
  enabled: boolean
  items: number[]
}

/** What a menu item looks like once read back from the applied menu bar. */
export type MenuView =
  | { separator: true }
  | { id?: string; predefined?: string; text?: string; enabled: boolean; accelerator?: string | null; items?: MenuView[] }

/**
 * The shell's menu facility in memory, answering the calls the menu service makes: parts get
 * handles in creation order, closing a part forgets its descendants too.
 */
export function fakeMenuFacility(os = 'linux') {
  const parts = new Map<number, FakeMenuPart>()
  let nextRid = 1
  let applied: number | null = null
  const closed: number[] = []

  function view(rid: number): MenuView {
    const part = parts.get(rid)
    if (part === undefined) throw new Error(`menu part ${rid} is gone`)
    if (part.kind === 'separator') return { separator: true }
    const { id, item: predefined, text, enabled, accelerator } = part
    return {
      ...(id !== undefined && { id }),
      ...(predefined !== undefined && { predefined }),
      text,
      enabled,
      ...(accelerator !== undefined && { accelerator }),
      ...(part.kind === 'submenu' && { items: part.items.map(view) }),
    }
  }

  function forget(rid: number): void {
    const part = parts.get(rid)
    parts.delete(rid)
    part?.items.forEach(forget)
  }

  const commands = {
    app_info: () => ({ name: 'app', version: '0.4.0', os, arch: 'x86_64' }),
    'plugin:menu|new': (args: Args) => {
      const a = args ?? {}
      const rid = nextRid++
      parts.set(rid, {
        rid,
        kind: String(a.kind),
        id: a.id as string | undefined,
        item: a.item as string | undefined,
        text: a.text as string | undefined,
        accelerator: a.accelerator as string | null | undefined,
        enabled: a.enabled !== false,
        items: (a.items as number[] | undefined) ?? [],
      })
      return rid
    },
    'plugin:menu|set_as_app_menu': (args: Args) => {
      applied = Number(args?.rid)
      return null
    },
    'plugin:menu|set_enabled': (args: Args) => {
      const part = parts.get(Number(args?.rid))
      if (part === undefined) throw 'menu part does not exist'
      part.enabled = Boolean(args?.enabled)
      return null
    },
    'plugin:resources|close': (args: Args) => {
      const rid = Number(args?.rid)
      closed.push(rid)
      if (applied === rid) applied = null
      forget(rid)
      return null
    },
  }

  return {
    commands,
    parts,
    closed,
    get applied() {
      return applied
    },
    /** The applied menu bar's menus as a user would read them, or null. */
    menuBar(): MenuView[] | null {
      return applied === null ? null : (parts.get(applied)?.items.map(view) ?? null)
    },
    /** The rid of the applied item with this id. */
    ridOf(id: string): number {
      const found = [...parts.values()].find((part) => part.id === id && isInside(part.rid))
      if (found === undefined) throw new Error(`no applied item ${id}`)
      return found.rid
    },
  }

  function isInside(rid: number): boolean {
    if (applied === null) return false
    const walk = (r: number): boolean => r === rid || (parts.get(r)?.items.some(walk) ?? false)
    return walk(applied)
  }
}
