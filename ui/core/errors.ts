/** The message of an error value: the string itself, an error's message, else empty. */
export function errorMessage(error: unknown): string {
  return typeof error === 'string' ? error : error instanceof Error ? error.message : ''
}

/** Turns an error value of the core (or an exception) into a text in the active language. */
export function describeError(error: unknown, t: (key: string, params?: Record<string, unknown>) => string): string {
  const message = errorMessage(error)
  if (message === '') {
    return t('errors.unknown')
  }
  const [code = '', ...rest] = message.split(': ')
  const key = `errors.${code}`
  const text = t(key, { detail: rest.join(': ') })
  return text === key ? message : text
}

/** The core could not find the path: it was removed or moved away. */
export function isMissingPath(error: unknown): boolean {
  const message = errorMessage(error)
  return message.startsWith('resolveFailed') || message.startsWith('notFound')
}
