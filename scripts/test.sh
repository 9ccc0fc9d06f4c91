#!/usr/bin/env bash
# Builds the project and runs every test: a normal build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a clang ThreadSanitizer build that also
# gates the thread-safety analysis, and a bounded libFuzzer run of every fuzz
# target. Every build treats warnings as errors.
#   VELTO_TEST_STAGES  which stages to run (default "format normal asan tsan fuzz")
#   VELTO_FUZZ_SECONDS time per fuzz target (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
stages=${VELTO_TEST_STAGES:-format normal asan tsan fuzz}
fuzz_seconds=${VELTO_FUZZ_SECONDS:-30}

has_stage() { [[ " $stages " == *" $1 "* ]]; }

layers_checked=""
configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVELTO_WERROR=ON "$@" >/dev/null
  # Before the first build: any include that goes up or sideways fails here.
  if [ -z "$layers_checked" ]; then
    bash scripts/check_layers.sh "$dir/layers.map"
    layers_checked=yes
  fi
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@")
}

if has_stage format; then
  echo "== format check"
  git ls-files '*.h' '*.hxx' '*.cc' '*.cxx' '*.cpp' '*.c' | xargs -r clang-format --dry-run -Werror
fi

if has_stage normal; then
  echo "== normal build"
  configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BENCH=ON
  run_ctest build
  echo "== install, and the demo host built against the installed package"
  bash scripts/build_demo.sh build
  bash scripts/run_demo.sh build >/dev/null
fi

if has_stage asan; then
  echo "== address and undefined-behaviour sanitizer build"
  configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE=address,undefined
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
fi

if has_stage tsan; then
  echo "== clang build with the thread-safety analysis, every test under the thread sanitizer"
  # clang checks the VLTO_GUARDED_BY / VLTO_REQUIRES annotations here, with
  # warnings as errors.
  CC=clang CXX=clang++ configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE=thread
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan_suppressions.txt" \
    run_ctest build-tsan
fi

if has_stage fuzz; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELTO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTO_TESTS=ON -DVELTO_FUZZ=ON -DVELTO_SANITIZE=address,undefined >/dev/null
  fuzzers=$(for f in tests/fuzz/fuzz_*.cc; do [ -e "$f" ] && basename "$f" .cc | sed 's/^fuzz_\(.*\)/\1_fuzzer/'; done)
  if [ -n "$fuzzers" ]; then
    cmake --build build-fuzz -j "$jobs" --target $fuzzers
  fi
  for fuzzer in $fuzzers; do
    name=${fuzzer%_fuzzer}
    work=$(mktemp -d)
    mkdir -p "$work/corpus"
    [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$work/corpus/"
    echo "-- $fuzzer"
    if ! "build-fuzz/tests/fuzz/$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
      grep -v '^#' "$work/log" | tail -n 60
      echo "$fuzzer found a fault; the input is kept in $work"
      exit 1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/log"
    rm -rf "$work"
  done
fi
