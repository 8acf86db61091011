#!/usr/bin/env bash
# From a built release folder, writes into OUT_FOLDER the release package the updater accepts
# (signed when a minisign secret key is given) and the Debian package, whose program has no
# update address since the package manager updates it.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_FOLDER OUT_FOLDER [MINISIGN_SECRET_KEY]" >&2
  exit 2
fi
build=$1
key=${3:-}
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: $build is not a configured build folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The release package: the installed folder's contents, named as the updater expects.
cmake --install "$build" --prefix "$work/release" >/dev/null
tarball=$out/ovek-$version-linux-$(uname -m).tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$tarball" -C "$work/release/lib/ovek" .
if [ -n "$key" ]; then
  rm -f "$tarball.minisig"
  minisign -S -s "$key" -m "$tarball"
fi
echo "package: $tarball"

# Staged where dpkg-shlibdeps expects a package's files, below a minimal source package.
root=$work/source/debian/ovek
DESTDIR=$root cmake --install "$build" --prefix /usr --component Unspecified >/dev/null
DESTDIR=$root cmake --install "$build" --prefix /usr --component packaged_program >/dev/null
appstreamcli validate --no-net "$root/usr/share/metainfo/app.ovek.Ovek.metainfo.xml" >/dev/null

mkdir -p "$root/DEBIAN"
chmod 0755 "$root" "$root/DEBIAN"
# dpkg-shlibdeps reads the source package's control file; this one names only what it needs.
printf 'Source: ovek\n\nPackage: ovek\nArchitecture: any\n' >"$work/source/debian/control"
depends=$(cd "$work/source" && dpkg-shlibdeps -O debian/ovek/usr/lib/ovek/ovek | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: no dependencies found for the program" >&2; exit 1; }

arch=$(dpkg --print-architecture)
cat >"$root/DEBIAN/control" <<CONTROL
Package: ovek
Version: $version
Architecture: $arch
Maintainer: ${PACKAGE_MAINTAINER:-The Ovek developers <root@localhost>}
Installed-Size: $(du -sk "$root/usr" | cut -f1)
Depends: $depends
Section: editors
Priority: optional
Description: Markdown editor with a live preview
 Ovek edits Markdown, JSON, TOML, YAML and plain text files beside a live
 preview. It opens a folder or a single file, shows the folder's tree,
 searches and replaces across the folder and runs a terminal in it.
CONTROL
deb=$out/ovek_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb"
