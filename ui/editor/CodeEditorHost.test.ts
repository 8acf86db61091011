import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { codeEditorLoaderKey, modelRegistryKey } from '../core/injection'
import { deferred } from '../testing/coordinatorHarness'
import { FakeCodeEditorComponent, type FakeEditor } from '../testing/fakeCodeEditor'
import type { EditorViewState, HostedModel } from './codeEditorApi'
import CodeEditorHost from './CodeEditorHost.vue'
import { CodeEditorLoader } from './CodeEditorLoader'
import { EditorModelRegistry } from './EditorModelRegistry'

type HostProps = InstanceType<typeof CodeEditorHost>['$props']

const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n')
// A first load of the component waits until the page has painted once.
const painted = async () => {
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
  await flushPromises()
}

function setup() {
  const component = new FakeCodeEditorComponent()
  const loader = new CodeEditorLoader({ catalogue: vi.fn(), component: async () => component })
  const registry = new EditorModelRegistry<HostedModel, EditorViewState>()
  const mountHost = async (props: Partial<HostProps> = {}) => {
    const wrapper = mount(CodeEditorHost, {
      props: { value: '# A\n', documentKey: '/a.md', language: 'markdown', theme: 'ovek-light', ...props },
      global: { provide: { [codeEditorLoaderKey]: loader, [modelRegistryKey]: registry } },
    })
    await painted()
    return wrapper
  }
  const editor = (): FakeEditor => {
    const last = component.editors.at(-1)
    if (!last) throw new Error('no editor was created')
    return last
  }
  const attachedModel = () => {
    const attached = editor().getModel()
    if (!attached) throw new Error('no model is attached')
    return attached
  }
  return { component, loader, registry, mountHost, editor, attachedModel }
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('CodeEditorHost', () => {
  it('creates the editor with its own options under the page options, shows the value and says it is ready', async () => {
    const { mountHost, editor } = setup()
    const host = await mountHost({ options: { wordWrap: 'on', lineNumbers: 'off' } })
    expect(editor().options).toMatchObject({
      model: null,
      language: 'markdown',
      theme: 'ovek-light',
      automaticLayout: true,
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      fontSize: 13,
      tabSize: 2,
      wordWrap: 'on',
      lineNumbers: 'off',
    })
    expect(editor().getModel()?.getValue()).toBe('# A\n')
    expect(host.emitted('ready')).toEqual([[]])
  })

  it('reports a link clicked with Ctrl in a Markdown document, and nothing else', async () => {
    const { mountHost, editor } = setup()
    const host = await mountHost({ value: '# A\nSee [b](b.md#top) here\n' })
    const click = (ctrlKey: boolean, lineNumber: number, column: number) =>
      editor().mouseDown.fire({ event: { ctrlKey }, target: { position: { lineNumber, column } } })
    click(true, 2, 7)
    click(false, 2, 7)
    click(true, 2, 2)
    editor().mouseDown.fire({ event: { ctrlKey: true }, target: { position: null } })
    expect(host.emitted('link')).toEqual([['b.md#top']])
    await host.setProps({ language: 'yaml' })
    click(true, 2, 7)
    expect(host.emitted('link')).toHaveLength(1)
  })

  it('reports typing once and does not write the echoed value back', async () => {
    const { mountHost, attachedModel } = setup()
    const host = await mountHost()
    const model = attachedModel()
    model.type('more')
    expect(host.emitted('valueChange')).toEqual([['# A\nmore']])

    await host.setProps({ value: '# A\nmore' })
    expect(model.edits).toEqual([])
    expect(host.emitted('valueChange')).toHaveLength(1)
  })

  it('brings text changed outside the editor in as one small undoable edit, without echoing it', async () => {
    const { mountHost, attachedModel } = setup()
    const host = await mountHost({ value: 'alpha\nbeta\ngamma\n' })
    const model = attachedModel()

    await host.setProps({ value: 'alpha\nBETA\ngamma\n' })
    expect(model.getValue()).toBe('alpha\nBETA\ngamma\n')
    expect(model.edits).toEqual([{ range: { startLineNumber: 2, startColumn: 1, endLineNumber: 2, endColumn: 5 }, text: 'BETA' }])
    expect(host.emitted('valueChange')).toBeUndefined()

    model.undo()
    expect(host.emitted('valueChange')).toEqual([['alpha\nbeta\ngamma\n']])
  })

  it('reports the cursor and the scroll position as a fraction of the scrollable range', async () => {
    const { mountHost, editor } = setup()
    const host = await mountHost({ value: lines(30) })
    editor().setPosition({ lineNumber: 12, column: 4 })
    editor().scrollTo(100)
    editor().scrollTo(250)
    expect(host.emitted('cursorPosition')?.at(-1)).toEqual([{ line: 12, column: 4 }])
    expect(host.emitted('scrollProgress')?.slice(-2)).toEqual([[0.5], [1]])

    await host.setProps({ value: 'short', documentKey: '/short.md' })
    editor().scrollTo(0)
    expect(host.emitted('scrollProgress')?.at(-1)).toEqual([0])
  })

  it('swaps models by key: each document keeps its model, text, cursor and scroll position', async () => {
    const { mountHost, editor, component, attachedModel } = setup()
    const host = await mountHost({ value: lines(30), documentKey: '/a.md' })
    const a = attachedModel()
    a.type('!')
    editor().setPosition({ lineNumber: 20, column: 2 })
    editor().scrollTo(150)

    await host.setProps({ value: '{}', documentKey: '/b.json', language: 'json' })
    const b = attachedModel()
    expect([b.getValue(), b.getLanguageId(), a.getLanguageId()]).toEqual(['{}', 'json', 'markdown'])
    b.type(' ')

    await host.setProps({ value: `${lines(30)}!`, documentKey: '/a.md', language: 'markdown' })
    expect(editor().getModel()).toBe(a)
    expect(a.undoStack).toHaveLength(1)
    expect([editor().position, editor().scrollTop]).toEqual([{ lineNumber: 20, column: 2 }, 150])
    expect(host.emitted('cursorPosition')?.at(-1)).toEqual([{ line: 20, column: 2 }])
    expect(component.editors).toHaveLength(1)
  })

  it('moves to a requested position after the view state, centred, and again for each new request', async () => {
    const { mountHost, editor, registry } = setup()
    registry.saveViewState('/a.md', { scrollTop: 0, position: { lineNumber: 2, column: 1 } })
    const host = await mountHost({ value: lines(30), restorePosition: { line: 25, column: 3 } })
    expect(editor().position).toEqual({ lineNumber: 25, column: 3 })
    expect(editor().revealed).toEqual([{ lineNumber: 25, column: 3 }])

    editor().setPosition({ lineNumber: 1, column: 1 })
    await host.setProps({ restorePosition: { line: 25, column: 3 } })
    expect(editor().position).toEqual({ lineNumber: 25, column: 3 })
    expect(editor().revealed).toHaveLength(2)
  })

  it('applies a new language to the attached model and recolours the same editor on a theme change', async () => {
    const { mountHost, editor, component } = setup()
    const host = await mountHost()
    await host.setProps({ language: 'yaml', theme: 'ovek-dark' })
    expect(editor().getModel()?.getLanguageId()).toBe('yaml')
    expect(component.theme).toBe('ovek-dark')
    expect(component.editors).toHaveLength(1)
  })

  it('offers no word completions, colour swatches or marks on look-alike letters in prose and the component\'s own elsewhere, following the document shown', async () => {
    const prose = {
      wordBasedSuggestions: 'off',
      quickSuggestions: false,
      suggestOnTriggerCharacters: false,
      colorDecorators: false,
      unicodeHighlight: { ambiguousCharacters: false, invisibleCharacters: false },
    }
    const code = {
      wordBasedSuggestions: 'offWithInlineSuggestions',
      quickSuggestions: { other: 'offWhenInlineCompletions', comments: 'off', strings: 'off' },
      suggestOnTriggerCharacters: true,
      colorDecorators: true,
      unicodeHighlight: { ambiguousCharacters: true, invisibleCharacters: true },
    }
    const { mountHost, editor } = setup()
    const host = await mountHost({ value: '{}', documentKey: '/a.json', language: 'json' })
    const seen = [editor().options]
    for (const [documentKey, language] of [['/b.md', 'markdown'], ['/c.txt', 'plaintext'], ['/d.yaml', 'yaml'], ['/b.md', 'markdown']]) {
      await host.setProps({ value: '', documentKey, language })
      seen.push(editor().options)
    }
    expect(seen.map((options) => Object.fromEntries(Object.keys(prose).map((key) => [key, options[key]])))).toEqual([code, prose, prose, code, prose])
  })

  it('on unmount keeps the model and view state for the next host, which restores both', async () => {
    const { mountHost, editor, component, attachedModel } = setup()
    const first = await mountHost({ value: lines(30) })
    const model = attachedModel()
    const firstEditor = editor()
    editor().setPosition({ lineNumber: 7, column: 1 })
    editor().scrollTo(60)
    first.unmount()
    expect([firstEditor.disposed, firstEditor.listenerCount(), model.isDisposed(), model.isAttachedToEditor()]).toEqual([true, 0, false, false])

    await mountHost({ value: lines(30) })
    expect(component.editors).toHaveLength(2)
    expect(editor().getModel()).toBe(model)
    expect([editor().position, editor().scrollTop]).toEqual([{ lineNumber: 7, column: 1 }, 60])
  })

  it('disposes a closed document when the editor leaves it', async () => {
    const { mountHost, registry, attachedModel } = setup()
    const host = await mountHost()
    const a = attachedModel()
    registry.sync(['/b.md'])
    expect(a.isDisposed()).toBe(false)
    await host.setProps({ value: 'B', documentKey: '/b.md' })
    expect(a.isDisposed()).toBe(true)
  })

  it('leaves the area empty, logs and lets the page go on when the component cannot be loaded', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const registry = new EditorModelRegistry<HostedModel, EditorViewState>()
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component: () => Promise.reject(new Error('offline')) })
    const host = mount(CodeEditorHost, {
      props: { value: '', documentKey: '/a.md', language: 'markdown', theme: 'ovek-light' },
      global: { provide: { [codeEditorLoaderKey]: loader, [modelRegistryKey]: registry } },
    })
    await painted()
    expect(error).toHaveBeenCalledTimes(1)
    expect(host.find('[data-testid="code-editor"]').element.childElementCount).toBe(0)
    expect(host.find('[data-testid="code-editor-placeholder"]').exists()).toBe(false)
    expect(host.emitted('ready')).toEqual([[]])
  })

  it('shows the first lines of the text until the editor shows it, and loads the component only after that paint', async () => {
    const component = new FakeCodeEditorComponent()
    const load = vi.fn(async () => component)
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component: load })
    const host = mount(CodeEditorHost, {
      props: { value: lines(500), documentKey: '/a.md', language: 'markdown', theme: 'ovek-light' },
      global: { provide: { [codeEditorLoaderKey]: loader, [modelRegistryKey]: new EditorModelRegistry<HostedModel, EditorViewState>() } },
    })
    await flushPromises()
    expect(load).not.toHaveBeenCalled()
    expect(host.find('[data-testid="code-editor-placeholder"]').text()).toBe(lines(200))
    await painted()
    expect(component.editors).toHaveLength(1)
    expect(host.find('[data-testid="code-editor-placeholder"]').exists()).toBe(false)

    const second = mount(CodeEditorHost, {
      props: { value: 'B', documentKey: '/b.md', language: 'markdown', theme: 'ovek-light' },
      global: { provide: { [codeEditorLoaderKey]: loader, [modelRegistryKey]: new EditorModelRegistry<HostedModel, EditorViewState>() } },
    })
    await flushPromises()
    expect(component.editors).toHaveLength(2)
    expect(second.find('[data-testid="code-editor-placeholder"]').exists()).toBe(false)
  })

  it('creates nothing when unmounted before the component arrived', async () => {
    const component = new FakeCodeEditorComponent()
    const pending = deferred<FakeCodeEditorComponent>()
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component: () => pending.promise })
    const host = mount(CodeEditorHost, {
      props: { value: '', documentKey: '/a.md', language: 'markdown', theme: 'ovek-light' },
      global: { provide: { [codeEditorLoaderKey]: loader, [modelRegistryKey]: new EditorModelRegistry<HostedModel, EditorViewState>() } },
    })
    host.unmount()
    pending.resolve(component)
    await flushPromises()
    expect(component.editors).toEqual([])
  })
})
