#!/usr/bin/env bash
# Fails on any include that goes up or sideways in the layering: a file may
# include only its own layer's headers and those of the layers its target
# links (directly or through them), and a test only the test helpers of those
# layers. The map is written by CMake at configure time (build/layers.map),
# one target a line: kind name directory include-prefix bare-header-dir deps.
#   scripts/check_layers.sh build/layers.map
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
map=${1:?usage: check_layers.sh LAYER_MAP}
cd "$root"

declare -A kind dir prefix headers deps closure
names=()
while read -r k n d p h ds; do
  [ -n "$k" ] || continue
  names+=("$n")
  kind[$n]=$k
  dir[$n]=$d
  prefix[$n]=$p
  headers[$n]=$h
  deps[$n]=${ds//,/ }
done <"$map"

# Every target a name reaches through its links, itself included.
reach() {
  local n=$1 d
  if [ -n "${closure[$n]+set}" ]; then return; fi
  closure[$n]=" $n "
  for d in ${deps[$n]}; do
    [ "$d" = "-" ] && continue
    [ -n "${kind[$d]+set}" ] || continue
    reach "$d"
    closure[$n]+="${closure[$d]} "
  done
}
for n in "${names[@]}"; do reach "$n"; done

# The lookups below leave their answer in $found (no subshell per include).
# The target whose directory holds a file (the longest match).
owner_of() {
  local file=$1 n
  found=""
  for n in "${names[@]}"; do
    case "$file" in
      "${dir[$n]}"/*)
        if [ -z "$found" ] || [ ${#dir[$n]} -gt ${#dir[$found]} ]; then found=$n; fi
        ;;
    esac
  done
}

# The layer whose include prefix starts a path (the longest match).
layer_of_path() {
  local path=$1 n
  found=""
  for n in "${names[@]}"; do
    [ "${prefix[$n]}" = "-" ] && continue
    case "$path" in
      "${prefix[$n]}"/*)
        if [ -z "$found" ] || [ ${#prefix[$n]} -gt ${#prefix[$found]} ]; then found=$n; fi
        ;;
    esac
  done
}

# The layer whose bare public headers hold a name.
layer_of_bare() {
  local name=$1 n
  found=""
  for n in "${names[@]}"; do
    if [ "${headers[$n]}" != "-" ] && [ -f "${headers[$n]}/$name" ]; then
      found=$n
      return
    fi
  done
}

reaches() { [[ "${closure[$1]}" == *" $2 "* ]]; }

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

check_include() {
  local file=$1 owner=$2 quote=$3 path=$4 target helper_owner
  if [[ "$path" == *..* ]]; then
    fail "$file" "\"$path\" climbs out of its directory; include it by its layer path"
    return
  fi
  if [[ "$path" == */* ]]; then
    layer_of_path "$path"
    target=$found
    if [ -n "$target" ]; then
      reaches "$owner" "$target" || fail "$file" "$owner may not include $path (layer $target)"
      return
    fi
    if [ "${kind[$owner]}" = test ] && [ -f "tests/$path" ]; then
      owner_of "tests/$path"
      helper_owner=$found
      if [ -n "$helper_owner" ] && [ "$helper_owner" != "$owner" ]; then
        for target in ${deps[$helper_owner]}; do
          [ "$target" = "-" ] && continue
          reaches "$owner" "$target" || fail "$file" "$owner may not use the test helper $path"
        done
      fi
      return
    fi
    if [ "$quote" = '"' ]; then fail "$file" "\"$path\" belongs to no layer"; fi
    return
  fi
  if [ -f "${file%/*}/$path" ]; then return; fi
  layer_of_bare "$path"
  target=$found
  if [ -n "$target" ]; then
    reaches "$owner" "$target" || fail "$file" "$owner may not include $path (layer $target)"
    return
  fi
  if [ "$quote" = '"' ]; then
    fail "$file" "\"$path\" is not found next to it or in a public header directory"
  fi
}

while IFS= read -r file; do
  owner_of "$file"
  owner=$found
  [ -n "$owner" ] || continue
  while IFS= read -r line; do
    quote=${line:0:1}
    path=${line:1:${#line}-2}
    check_include "$file" "$owner" "$quote" "$path"
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<][^">]+[">]).*/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- \
  '*.h' '*.hxx' '*.hpp' '*.c' '*.cc' '*.cxx' '*.cpp')

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) break the layering" >&2
  exit 1
fi
echo "layering: every include points down"
