// @vitest-environment node
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const eslint = new ESLint({ cwd: decodeURIComponent(new URL('.', import.meta.url).pathname) })
// The first lint loads the whole configuration, which takes seconds on a busy machine.
const boundaryRules = ['no-restricted-syntax', 'no-restricted-imports']

async function boundaryErrors(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath })
  return (result?.messages ?? []).flatMap((m) => (m.ruleId && boundaryRules.includes(m.ruleId) ? [m.ruleId] : []))
}

const importIpc = "import { invoke } from '../platform/ipc'\nvoid invoke\n"

describe('the desktop bridge boundary', () => {
  it.each([
    ['platform/bridge-user.ts', 'void window.__OVEK_IPC__\n', []],
    ['core/Service.ts', 'void window.__OVEK_IPC__\n', ['no-restricted-syntax']],
    ['editor/Editor.ts', "void window['__OVEK_IPC__']\n", ['no-restricted-syntax']],
    ['workspace/probe.ts', "void ('__OVEK_IPC__' in window)\n", ['no-restricted-syntax']],
    ['core/Service.ts', importIpc, []],
    ['editor/Editor.ts', importIpc, ['no-restricted-imports']],
    ['main.ts', "import { invoke } from './platform/ipc'\nvoid invoke\n", ['no-restricted-imports']],
    ['search/Panel.vue', `<script setup lang="ts">\n${importIpc}</script>\n`, ['no-restricted-imports']],
    ['editor/Editor.ts', "import { DesktopContext } from '../core/DesktopContext'\nvoid DesktopContext\n", []],
  ])('%s: %j', async (filePath, code, expected) => {
    expect(await boundaryErrors(filePath, code)).toEqual(expected)
  }, 30_000)
})
