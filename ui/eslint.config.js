import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import pluginVue from 'eslint-plugin-vue'
import tseslint from 'typescript-eslint'

const bridgeOnlyInPlatform = 'Only ui/platform may touch the desktop bridge.'
const platformOnlyFromCore = 'Only ui/core may import ui/platform; go through a ui/core service.'

export default defineConfig(
  { ignores: ['node_modules/', 'public/'] },
  js.configs.recommended,
  tseslint.configs.strict,
  pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    // Type checking already reports unknown names, and knows the browser globals.
    files: ['**/*.{ts,vue}'],
    rules: {
      'no-undef': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }],
    },
  },
  // The bridge is reached through ui/platform alone, and ui/platform through ui/core alone,
  // so that every call into the shell passes one typed seam that tests can stand in for.
  {
    ignores: ['platform/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        { selector: 'Identifier[name="__OVEK_IPC__"]', message: bridgeOnlyInPlatform },
        { selector: 'Literal[value="__OVEK_IPC__"]', message: bridgeOnlyInPlatform },
      ],
    },
  },
  {
    ignores: ['platform/**', 'core/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '(^|/)platform(/|$)', message: platformOnlyFromCore }] },
      ],
    },
  },
)
