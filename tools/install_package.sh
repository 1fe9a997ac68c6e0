#!/bin/sh
# Makes the package tarball from this checkout and installs it, as a user
# would with `pkg install -local`, into a scratch prefix of its own:
#
#   tools/install_package.sh DIR
#
# DIR (emptied first) gets the tarball and Octave's per-user package folders,
# DIR/data and DIR/config, in place of the user's. An Octave started with
#
#   XDG_DATA_HOME=DIR/data XDG_CONFIG_HOME=DIR/config
#
# in its environment, and every Octave it starts, then finds the package with
# `pkg load pelko`; the machine's global packages stay as they are.
set -eu
[ $# -eq 1 ] || { echo "usage: tools/install_package.sh DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
dir=$(cd "$1" && pwd)

tarball=$("$root/tools/make_package.sh" "$dir")
echo "installing $tarball into $dir"
# -local, or root would install into the global packages.
XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
  timeout -s KILL 600 octave-cli --norc --no-gui --quiet \
  --eval "pkg ('install', '-local', '$tarball')"
