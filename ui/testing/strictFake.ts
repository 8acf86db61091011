import { onTestFinished } from 'vitest'

/**
 * Builds an object whose only working methods are the given stubs. Any other call is recorded
 * and fails the test when it ends, even if the code under test caught the thrown error.
 */
export function strictFake<T extends object>(name: string, stubs: Partial<T>): T {
  const unexpected: string[] = []
  onTestFinished(() => {
    if (unexpected.length > 0) {
      throw new Error(`unexpected calls on ${name}: ${unexpected.join(', ')}`)
    }
  })
  return new Proxy(stubs as T, {
    get(target, property, receiver) {
      if (property in target || typeof property === 'symbol' || property === 'then') {
        return Reflect.get(target, property, receiver)
      }
      return (...args: unknown[]) => {
        unexpected.push(`${String(property)}(${args.map((a) => JSON.stringify(a)).join(', ')})`)
        throw new Error(`${name}.${String(property)} is not expected in this test`)
      }
    },
  })
}
