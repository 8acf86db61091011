/**
 * happy-dom departs from the DOM standard in two places the HTML sanitiser depends on:
 * `Node.prototype.nodeName` answers "" for every node, and a node iterator whose current node
 * is removed stops instead of carrying on from the preceding node. Both would make the sanitiser
 * pass markup through unchecked, so tests and benchmarks that sanitise bring them in line first.
 */

function following(node: Node, root: Node): Node | null {
  if (node.firstChild) {
    return node.firstChild
  }
  for (let at: Node | null = node; at && at !== root; at = at.parentNode) {
    if (at.nextSibling) {
      return at.nextSibling
    }
  }
  return null
}

function preceding(node: Node): Node | null {
  let at = node.previousSibling
  if (!at) {
    return node.parentNode
  }
  while (at.lastChild) {
    at = at.lastChild
  }
  return at
}

/** Forward-only node iterator that survives the removal of its current node, as the standard's does. */
class StandardNodeIterator {
  private reference: Node
  private precedingReference: Node | null = null
  private beforeReference = true

  constructor(
    private readonly root: Node,
    private readonly whatToShow: number,
  ) {
    this.reference = root
  }

  nextNode(): Node | null {
    if (this.reference !== this.root && !this.root.contains(this.reference)) {
      if (!this.precedingReference || !this.root.contains(this.precedingReference)) {
        throw new Error('node iterator lost its place')
      }
      this.reference = this.precedingReference
      this.beforeReference = false
    }
    let node: Node | null = this.reference
    let before = this.beforeReference
    for (;;) {
      if (before) {
        before = false
      } else {
        node = following(node, this.root)
        if (!node) {
          return null
        }
      }
      if ((this.whatToShow >> (node.nodeType - 1)) & 1) {
        this.reference = node
        this.beforeReference = false
        this.precedingReference = preceding(node)
        return node
      }
    }
  }
}

function ownerOf(object: object, name: string): object {
  let owner: object | null = object
  while (owner && !Object.hasOwn(owner, name)) {
    owner = Object.getPrototypeOf(owner)
  }
  if (!owner) {
    throw new Error(`no ${name} to replace`)
  }
  return owner
}

/** Aligns the DOM classes behind document with the standard; call before the sanitiser is created. */
export function standardizeDom(document: Document): void {
  const nodePrototype = ownerOf(ownerOf(document, 'nodeType'), 'nodeName')
  const plainNodeName = Object.getOwnPropertyDescriptor(nodePrototype, 'nodeName')?.get
  Object.defineProperty(nodePrototype, 'nodeName', {
    configurable: true,
    get(this: Node) {
      for (let proto = Object.getPrototypeOf(this); proto && proto !== nodePrototype; proto = Object.getPrototypeOf(proto)) {
        const getter = Object.getOwnPropertyDescriptor(proto, 'nodeName')?.get
        if (getter) {
          return getter.call(this)
        }
      }
      return plainNodeName?.call(this)
    },
  })
  Object.defineProperty(ownerOf(document, 'createNodeIterator'), 'createNodeIterator', {
    configurable: true,
    value(root: Node, whatToShow = 0xffffffff) {
      return new StandardNodeIterator(root, whatToShow)
    },
  })
}
