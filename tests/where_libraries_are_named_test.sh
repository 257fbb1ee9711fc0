#!/usr/bin/env bash
# tests/where_libraries_are_named.sh on a small tree of two libraries,
# alpha and beta, in a git checkout of its own: it passes on the tree as
# its README lists it, and fails, naming the file or the library, on each
# change it must catch.
#
#   tests/where_libraries_are_named_test.sh
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tree every case starts from.
base=$scratch/base
mkdir -p "$base"/{tests/alpha,tests/beta,alpha,beta,docs,library_common,build}
cp "$here/where_libraries_are_named.sh" "$base/tests/"
cat >"$base/CMakeLists.txt" <<'EOF'
set(ZARVO_DEVICE_LIBRARIES alpha beta)
EOF
echo 'the alpha library' >"$base/alpha/device.cpp"
echo 'tests of Alpha' >"$base/tests/alpha/device_test.cpp"
echo 'beta, on a bus of its own' >"$base/docs/page.md"
echo 'nothing of either' >"$base/docs/other.md"
echo 'alpha beta, built' >"$base/build/log.txt"
echo 'build/' >"$base/.gitignore"
cat >"$base/library_common/README.md" <<'EOF'
# The kit

## Where a library's name appears

The libraries alpha and beta.

```
alpha: alpha|zaralp
  CMakeLists.txt
  library_common/README.md
beta: beta
  CMakeLists.txt
  docs/page.md
  library_common/README.md
```

## What follows
EOF
git -C "$base" init -q
git -C "$base" add -A
git -C "$base" -c user.name=test -c user.email=test@example.org commit -q -m base

failures=0
# check NAME STATUS SAID CHANGE...: on a fresh copy of the tree, CHANGE
# (shell commands run in it), then the check; it must exit with STATUS and
# say SAID (a part of its output) unless SAID is empty.
check() {
    local name=$1 status=$2 said=$3 change=$4 tree=$scratch/$1 output got
    cp -a "$base" "$tree"
    (cd "$tree" && eval "$change")
    output=$("$tree/tests/where_libraries_are_named.sh" 2>&1)
    got=$?
    if [ "$got" != "$status" ] || { [ -n "$said" ] && [[ "$output" != *"$said"* ]]; }; then
        echo "not ok - $name: exit $got (wanted $status), said: $output"
        failures=$((failures + 1))
    else
        echo "ok - $name"
    fi
}

check unchanged 0 "" ":"
check a-file-that-comes-to-name-it 1 "docs/other.md names the library alpha" \
    "echo 'now ALPHA too' >>docs/other.md"
check new-file-not-yet-added 1 "docs/fresh.md names the library alpha" "echo alpha >docs/fresh.md"
check new-file-committed 1 "docs/new.md names the library beta" \
    "echo beta >docs/new.md && git add docs/new.md && git -c user.name=t -c user.email=t@e commit -qm new"
check a-second-name-of-the-library 1 "docs/other.md names the library alpha" \
    "echo 'zaralp::Open' >>docs/other.md"
check inside-its-own-folders 0 "" \
    "echo beta >beta/x.cpp && echo beta >tests/beta/x_test.cpp && echo alpha >tests/alpha/more.cpp"
check ignored-files 0 "" "echo beta >build/more.txt"
check another-library-folder-naming-it 1 "alpha/device.cpp names the library beta" \
    "echo 'beside beta' >>alpha/device.cpp"
check listed-file-no-longer-names-it 1 "docs/page.md is in the list of the library beta but does not name it" \
    "echo 'a page' >docs/page.md"
check registered-without-a-list 1 "no list for the library gamma" \
    "echo 'set(ZARVO_DEVICE_LIBRARIES alpha beta gamma)' >CMakeLists.txt"
check a-list-of-no-registered-library 1 "a list for beta, which ZARVO_DEVICE_LIBRARIES does not register" \
    "echo 'set(ZARVO_DEVICE_LIBRARIES alpha)' >CMakeLists.txt"

if ((failures)); then
    echo "$failures case(s) failed"
    exit 1
fi
