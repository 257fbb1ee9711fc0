#!/usr/bin/env bash
# Checks that a device library's name appears, outside its own folder NAME/
# and its tests' folder tests/NAME/, in exactly the files that
# library_common/README.md lists for it (its section "Where a library's
# name appears": one block, a line "NAME: PATTERN" for each library, then
# its files indented, one a line). The libraries are those of
# ZARVO_DEVICE_LIBRARIES in the top CMakeLists.txt; the files naming one
# are what `git grep -i -l -E PATTERN` finds there, in the files git tracks
# and in new ones it does not ignore.
#
#   tests/where_libraries_are_named.sh [--check] [LIBRARY...]
#       compares; exit 1 with each difference when they differ (ctest)
#   tests/where_libraries_are_named.sh --print [LIBRARY...]
#       prints the block as the tree has it now, for the README
#
# LIBRARY...: the libraries (ctest passes ZARVO_DEVICE_LIBRARIES as CMake
# has it); none given: read from the top CMakeLists.txt. It fails outside a
# git checkout: there is nothing to search then, and the gap must show.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
readme=library_common/README.md
heading="## Where a library's name appears"

mode=--check
case "${1:-}" in
    --check | --print) mode=$1; shift ;;
    -*)
        echo "usage: $0 [--check | --print] [LIBRARY...]" >&2
        exit 2
        ;;
esac

libraries=("$@")
if ((${#libraries[@]} == 0)); then
    line=$(grep -E '^set\(ZARVO_DEVICE_LIBRARIES( |\))' CMakeLists.txt || true)
    if [ -z "$line" ]; then
        echo "CMakeLists.txt: no line set(ZARVO_DEVICE_LIBRARIES ...)" >&2
        exit 2
    fi
    read -r -a libraries <<<"$(sed -E 's/^set\(ZARVO_DEVICE_LIBRARIES *//; s/\).*//' <<<"$line")"
fi

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: where a library is named cannot be checked" >&2
    exit 1
fi

# The files naming the library with pattern $2 outside its folders.
named() {
    git grep --untracked -i -l -E -e "$2" -- . ":(exclude)$1/" ":(exclude)tests/$1/" | sort -u || true
}

# The README's block: "NAME: PATTERN" and indented files, as
# "NAME<TAB>PATTERN" lines (kind "library") and "NAME<TAB>FILE" (kind "file").
block() {
    awk -v heading="$heading" '
        $0 == heading { section = 1; next }
        section && /^## / { exit }
        section && /^```/ { if (inside) exit; inside = 1; next }
        inside && /^[ \t]*(#|$)/ { next }
        inside && /^[^ \t]/ {
            name = $0; sub(/:.*/, "", name)
            pattern = $0; sub(/^[^:]*: */, "", pattern)
            print "library\t" name "\t" pattern; next
        }
        inside { file = $0; gsub(/^[ \t]+|[ \t]+$/, "", file); print "file\t" name "\t" file }
    ' "$readme"
}

entries=$(block)
pattern_of() { awk -F'\t' -v n="$1" '$1 == "library" && $2 == n { print $3; exit }' <<<"$entries"; }
listed() { awk -F'\t' -v n="$1" '$1 == "file" && $2 == n { print $3 }' <<<"$entries" | sort -u; }

if [ "$mode" = --print ]; then
    for library in "${libraries[@]}"; do
        pattern=$(pattern_of "$library")
        echo "$library: ${pattern:-$library}"
        named "$library" "${pattern:-$library}" | sed 's/^/  /'
    done
    exit 0
fi

status=0
fail() {
    echo "$readme: $*" >&2
    status=1
}
for library in "${libraries[@]}"; do
    pattern=$(pattern_of "$library")
    if [ -z "$pattern" ]; then
        fail "no list for the library $library: add a line \"$library: PATTERN\" and its files under \"$heading\" ($0 --print $library shows them)"
        continue
    fi
    while IFS= read -r file; do
        [ -n "$file" ] && fail "$file names the library $library (git grep -i -E '$pattern') but is not in its list: register it there, or name the library in its own folder only"
    done < <(comm -23 <(named "$library" "$pattern") <(listed "$library"))
    while IFS= read -r file; do
        [ -n "$file" ] && fail "$file is in the list of the library $library but does not name it (git grep -i -E '$pattern'): take it out of the list"
    done < <(comm -13 <(named "$library" "$pattern") <(listed "$library"))
done
while IFS=$'\t' read -r kind name _; do
    [ "$kind" = library ] || continue
    printf '%s\n' "${libraries[@]}" | grep -qxF -- "$name" ||
        fail "a list for $name, which ZARVO_DEVICE_LIBRARIES does not register: take it out"
done <<<"$entries"
exit "$status"
