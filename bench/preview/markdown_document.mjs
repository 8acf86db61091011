// A Markdown document of a given size with the mix a long technical note has: headings,
// paragraphs with links and inline markup, lists and task lists, tables, quotes, and fenced
// code in several languages. The same seed gives the same document.

function random(seed) {
  let state = seed >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const words = (
  'the editor keeps every open document in memory and writes a snapshot when saving while ' +
  'the preview renders shortly after typing stops highlighting code blocks and blocking images ' +
  'from files or the network links are shown but never followed search walks the folder ' +
  'tree reading text files up to a limit and reports each matching line with its position'
).split(' ')

const fences = {
  ts: ['interface Note {', '  path: string', '  saved: boolean', '}', '', 'export function title(note: Note): string {', "  return note.path.split('/').pop() ?? ''", '}'],
  js: ['const notes = new Map()', 'for (const [path, text] of entries) {', '  notes.set(path, text.trim())', '}', 'console.log(`${notes.size} notes`)'],
  py: ['def count_words(text: str) -> int:', '    """Words separated by white space."""', '    return len(text.split())', '', 'print(count_words("a b c"))'],
  rust: ['fn main() {', '    let lines: Vec<&str> = "a\\nb".lines().collect();', '    println!("{} lines", lines.len());', '}'],
  json: ['{', '  "theme": "dark",', '  "language": "system",', '  "recent": ["/home/ada/notes", "/srv/docs"]', '}'],
  sh: ['#!/bin/sh', 'for f in *.md; do', '  wc -w "$f"', 'done | sort -n'],
  css: ['.note h1 {', '  font-size: 1.75em;', '  border-bottom: 1px solid var(--border);', '}'],
  html: ['<section class="note">', '  <h1>Title</h1>', '  <p>Body with <a href="https://example.com">a link</a>.</p>', '</section>'],
  md: ['# Heading', '', '- item with `code`', '- [x] done', '', '> quoted'],
}

export function markdownDocument(bytes, seed = 7) {
  const next = random(seed)
  const pick = (list) => list[Math.floor(next() * list.length)]
  const sentence = (n) => {
    const parts = Array.from({ length: n }, () => pick(words))
    parts[0] = parts[0][0].toUpperCase() + parts[0].slice(1)
    return `${parts.join(' ')}.`
  }
  const paragraph = () =>
    Array.from({ length: 3 + Math.floor(next() * 4) }, (_, i) => {
      const s = sentence(8 + Math.floor(next() * 10))
      switch (i % 5) {
        case 1:
          return `${s} See [the guide](https://example.com/guide/${i}) or https://docs.example.org/page-${i}.`
        case 2:
          return `${s} Use \`open_file\` with **care** and _patience_, or ~~not at all~~.`
        case 3:
          return `${s} Write to ada@example.com about it.`
        default:
          return s
      }
    }).join(' ')
  const blocks = [
    () => `## ${sentence(4)}`,
    () => `### ${sentence(3)}`,
    paragraph,
    paragraph,
    paragraph,
    () => Array.from({ length: 4 }, () => `- ${sentence(6)}`).join('\n'),
    () => Array.from({ length: 4 }, (_, i) => `${i + 1}. ${sentence(5)}`).join('\n'),
    () => Array.from({ length: 3 }, (_, i) => `- [${i % 2 ? 'x' : ' '}] ${sentence(4)}`).join('\n'),
    () => ['| Name | Size | Kind |', '|------|-----:|:----:|', ...Array.from({ length: 5 }, (_, i) => `| ${pick(words)}.md | ${i * 137} | text |`)].join('\n'),
    () => `> ${sentence(12)}\n> ${sentence(9)}`,
    () => {
      const language = pick(Object.keys(fences))
      return ['```' + language, ...fences[language], '```'].join('\n')
    },
  ]
  const parts = ['# Field notes']
  let size = parts[0].length
  while (size < bytes) {
    const block = pick(blocks)()
    parts.push(block)
    size += Buffer.byteLength(block) + 2
  }
  return parts.join('\n\n') + '\n'
}
