// Without a home folder from the shell (in a browser), the usual home locations stand in.
const guessedHome = /^\/(?:Users|home)\/[^/]+(?=\/|$)/

function slashed(path: string): string {
  return path.replaceAll('\\', '/')
}

function abbreviateHome(folder: string, home: string | null): string {
  if (home === null) {
    return folder.replace(guessedHome, '~')
  }
  const root = slashed(home).replace(/\/+$/, '')
  // A home of "/" would turn every path into "~…".
  if (root === '') {
    return folder
  }
  if (folder === root) {
    return '~'
  }
  return folder.startsWith(`${root}/`) ? `~${folder.slice(root.length)}` : folder
}

/** The folder shown beside a recent entry: its parent, the home folder written "~"; null when there is none. */
export function folderHint(path: string, home: string | null): string | null {
  const p = slashed(path)
  const cut = p.lastIndexOf('/')
  return cut <= 0 ? null : abbreviateHome(p.slice(0, cut), home)
}
