import { fileExtension } from './paths'

const types: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  svg: 'image/svg+xml',
  gif: 'image/gif',
  webp: 'image/webp',
  pdf: 'application/pdf',
}

export function mimeType(path: string): string {
  return types[fileExtension(path)] ?? 'application/octet-stream'
}
