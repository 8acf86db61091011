/** Turns an error value of the core (or an exception) into a text in the active language. */
export function describeError(error: unknown, t: (key: string, params?: Record<string, unknown>) => string): string {
  const message = typeof error === 'string' ? error : error instanceof Error ? error.message : ''
  if (message === '') {
    return t('errors.unknown')
  }
  const [code = '', ...rest] = message.split(': ')
  const key = `errors.${code}`
  const text = t(key, { detail: rest.join(': ') })
  return text === key ? message : text
}
