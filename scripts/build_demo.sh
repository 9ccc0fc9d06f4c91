#!/usr/bin/env bash
# Installs a built tree into BUILD/install and builds the demo host against
# that installed package, the way a host developer would: through the CMake
# package, with the pkg-config file checked by a link of the same source.
#   scripts/build_demo.sh BUILD   (the demo is BUILD/demo/velto_demo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: build_demo.sh BUILD}" && pwd)
cd "$root"

prefix=$build/install
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S examples -B "$build/demo" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$build/demo"
# shellcheck disable=SC2046 # the flags are meant to split
cc -o "$build/demo/velto_demo_pkgconfig" examples/demo/demo_host.c \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs velto)
