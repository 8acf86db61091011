import { onBeforeUnmount, onMounted } from 'vue'
import { coordinatorKey, desktopKey, searchCoordinatorKey, use } from './injection'
import { ImeFilter, pageShortcut, type ShortcutAction } from './pageShortcuts'

/** The root view's keyboard shortcuts, behind the input-method filter; listened to on the whole document. */
export function usePageShortcuts(): void {
  const desktop = use(desktopKey)
  const coordinator = use(coordinatorKey)
  const search = use(searchCoordinatorKey)
  const filter = new ImeFilter()

  const actions: Record<ShortcutAction, () => Promise<unknown>> = {
    previousTab: () => coordinator.activateAdjacentTab(-1),
    nextTab: () => coordinator.activateAdjacentTab(1),
    save: () => coordinator.save(),
    saveAs: () => coordinator.saveAs(),
    newDocument: () => coordinator.newDocument(),
    openFile: () => coordinator.openFile(),
    openFolder: () => coordinator.openFolder(),
    searchInFiles: () => search.open(),
    replaceInFiles: () => search.openReplace(),
  }

  function onKeydown(event: KeyboardEvent): void {
    if (!filter.accepts(event)) return
    const action = pageShortcut(event, !desktop.isDesktop)
    if (action === null) return
    // Taken before the focused element sees it: the code editor binds some of these keys itself.
    event.preventDefault()
    event.stopPropagation()
    actions[action]().catch((error: unknown) => console.warn('ovek: a shortcut failed', error))
  }
  const onCompositionStart = () => filter.compositionStart()
  const onCompositionEnd = () => filter.compositionEnd()

  onMounted(() => {
    document.addEventListener('keydown', onKeydown, true)
    document.addEventListener('compositionstart', onCompositionStart, true)
    document.addEventListener('compositionend', onCompositionEnd, true)
  })
  onBeforeUnmount(() => {
    document.removeEventListener('keydown', onKeydown, true)
    document.removeEventListener('compositionstart', onCompositionStart, true)
    document.removeEventListener('compositionend', onCompositionEnd, true)
  })
}
