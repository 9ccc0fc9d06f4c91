#!/usr/bin/env bash
# Builds and installs libvelto.so, builds the demo host against the installed
# package and runs it against kamailio on loopback (scripts/run_demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target velto webrtc
bash scripts/build_demo.sh build
exec bash scripts/run_demo.sh build
