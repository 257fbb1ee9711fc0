#!/usr/bin/env bash
# Makes docs/where-things-live.md from the tree itself, so that the page
# cannot go stale: the window's handlers, the records exchanged with the
# device library, the 42 entry points with the code that answers each in
# every library, and the tests' helpers, each with the file that holds it.
#
#   tests/where_things_live.sh           prints the page
#   tests/where_things_live.sh --check   compares it with docs/where-things-live.md:
#                                        exit 1 with the difference when they differ (ctest)
#   tests/where_things_live.sh --write   writes docs/where-things-live.md anew
set -euo pipefail
# One order of rows on every machine.
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
page=docs/where-things-live.md

# rows PATTERN FILES...: "name|file" for each definition the extended
# regular expression's first group names, sorted by name, one per name and
# file.
rows() {
    local pattern=$1 file match
    shift
    grep -HoE "$pattern" "$@" 2>/dev/null | while IFS=: read -r file match; do
        echo "$(sed -E "s/$pattern/\\1/" <<<"$match")|$file"
    done | sort -u -t'|' -k1,1 -k2,2
}

table() {  # table HEADER1 HEADER2: "a|b" lines on stdin as a Markdown table
    echo "| $1 | $2 |"
    echo "|---|---|"
    sed -E 's#^([^|]*)\|(.*)$#| `\1` | `\2` |#'
}

generate() {
    cat <<'EOF'
# Where things live

Made from the tree by `tests/where_things_live.sh --write`; the suite's
`docs.WhereThingsLive` test fails when this page and the tree differ. The
README's folder table says what each folder is for; this page names the
file of each piece.

## The window's event handlers

Members of `TfrmZarvoTGD` (declared in `app/frmZarvoTGD.h`), by the file
that defines each.

EOF
    rows '^void TfrmZarvoTGD::([A-Za-z0-9_]+)\(' app/*.cpp handlers/*.cpp | table handler file

    cat <<'EOF'

## The records exchanged with the device library, and device/'s tables

EOF
    rows '^struct ([A-Z][A-Za-z0-9]*) \{' device/*.h | table record file

    cat <<'EOF'

## The entry points

The names and prototypes are listed once, in `device/entry_points.h`; the
window's table is expanded from it in `device/device_library.cpp`, every
library's exports in `library_common/exports.cpp`. Each export hands
its call to the kit's `Library` (`library_common/device_kit.cpp`), after
showing it to the library's hook `Library::Called` when the library watches
its calls (the simulated one logs each call there and may answer it first,
`simulator/simulated_library.cpp`); a library's layer on top overrides the
methods below; what a device does is its backend's (`OpenDevice`, in the
library's own folder).

| entry point | the kit's work | the simulated library's layer |
|---|---|---|
EOF
    local name method kit layer
    while read -r name; do
        method=${name#qelzar}
        kit=$(grep -lE "^std::int32_t Library::$method\(" library_common/device_kit.cpp 2>/dev/null || true)
        layer=$(grep -lE "^    std::int32_t $method\(" simulator/simulated_library.cpp 2>/dev/null || true)
        if [ -z "$kit" ]; then
            kit="Library::Uncalled: answers 0"
            layer="Uncalled: logged"
        fi
        echo "| \`$name\` | \`${kit}\` | \`${layer:--}\` |"
    done < <(grep -oE '^\s+(CALLED|UNCALLED)\((qelzar[A-Za-z0-9_]+)' device/entry_points.h | sed -E 's/.*\(//')

    cat <<'EOF'

## The tests' helpers

Functions and fixtures the suites share, by the header that holds them.

EOF
    {
        grep -HoE '^(class|struct) [A-Z][A-Za-z0-9]*' tests/*.h tests/*/*.h | sed -E 's#^([^:]+):(class|struct) (.*)$#\3 (\2)|\1#'
        grep -HoE '^    (static |virtual |inline )?[A-Za-z_:<>,*& ]*[a-z>*&] \*?&?([A-Z][A-Za-z0-9]*)\(' tests/*.h tests/*/*.h |
            grep -vE '(SetUp|TearDown|operator)\(' |
            sed -E 's#^([^:]+):.*[ *&]([A-Z][A-Za-z0-9]*)\($#\2|\1#'
        grep -HoE '^(inline |static )?[A-Za-z_:<>,*& ]*[a-z>*&] \*?&?([A-Z][A-Za-z0-9]*)\(' tests/*.h tests/*/*.h |
            sed -E 's#^([^:]+):.*[ *&]([A-Z][A-Za-z0-9]*)\($#\2|\1#'
    } | sort -u -t'|' -k1,1 -k2,2 | table helper file
}

case "${1:-}" in
    "") generate ;;
    --write) generate >"$page" ;;
    --check)
        if ! diff -u "$page" <(generate); then
            echo "$page is stale: run tests/where_things_live.sh --write" >&2
            exit 1
        fi
        ;;
    *)
        echo "usage: $0 [--check | --write]" >&2
        exit 2
        ;;
esac
