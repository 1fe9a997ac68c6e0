#!/bin/sh
# Makes the Octave package tarball pelko-<version>.tar.gz from this checkout:
#
#   tools/make_package.sh [OUTDIR]       (default OUTDIR: the checkout's root)
#
# prints the tarball's path. It holds the package files only (DESCRIPTION,
# COPYING, INDEX, post_install.m, inst/, src/) as they are in the working tree, edits not yet
# committed included, build products excluded; the version is DESCRIPTION's.
# A user then needs only `pkg install pelko-<version>.tar.gz; pkg load pelko`.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
outdir=$(mkdir -p "${1:-$root}" && cd "${1:-$root}" && pwd)

version=$(sed -n 's/^Version:[[:space:]]*//p' "$root/DESCRIPTION")
[ -n "$version" ] || { echo "make_package.sh: no Version in DESCRIPTION" >&2; exit 1; }
name="pelko-$version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"

# Tracked and new files of the package folders, never what .gitignore names
# (modules, objects, the help copies a local build stages); outside git, the
# same by suffix.
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- DESCRIPTION COPYING INDEX post_install.m inst src |
    while IFS= read -r file; do [ -e "$file" ] && printf '%s\n' "$file"; done
else
  find DESCRIPTION COPYING INDEX post_install.m inst src -type f \
    ! -name '*.mex' ! -name '*.o' ! -name '*.oct' ! -path 'inst/*-api-v*'
fi > "$stage/files"
for required in DESCRIPTION COPYING INDEX post_install.m src/Makefile; do
  grep -qx "$required" "$stage/files" || { echo "make_package.sh: $required missing" >&2; exit 1; }
done
tar -cf - -T "$stage/files" | tar -xf - -C "$stage/$name"

tarball="$outdir/$name.tar.gz"
# Owner, order and times fixed, so that the same files give the same tarball.
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$(git log -1 --format=%ct 2>/dev/null || echo 0)" \
    -cf - "$name" | gzip -n > "$tarball"
echo "$tarball"
