#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree:
#   install_test.sh program   BUILD_DIR CMAKE   each installed launcher starts
#                                              its program offscreen, and that
#                                              program loads the device
#                                              library of its own folder
#   install_test.sh launchers BUILD_DIR CMAKE   the layout, and which program
#                                              each launcher starts, with
#                                              which environment and
#                                              arguments (through a stand-in
#                                              program)
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 program|launchers BUILD_DIR CMAKE" >&2; exit 2; }
check=$1
build=$2
cmake=$3

scratch=$(mktemp -d)
[ -d "$scratch" ] || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; exit 1; }

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
programs=lib/zarvo-example
[ -d "$prefix/$programs" ] || programs=$(cd "$prefix" && find . -type d -name zarvo-example -path '*/lib*' | head -1)
programs=${programs#./}

# The launchers installed, each with the folder of the program it starts.
declare -A folder_of=([zarvo-example]=simulator)
[ -e "$prefix/bin/zarvo-example-bus" ] && folder_of[zarvo-example-bus]=socketcan
[ -e "$prefix/bin/zarvo-example-elm" ] && folder_of[zarvo-example-elm]=elm327

case "$check" in
program)
    # Started offscreen, each program must still be running after a few
    # seconds (timeout then ends it: status 124), having loaded the library
    # beside it with every entry point: the loader says so on standard error
    # when its information messages are on.
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime
    export QT_LOGGING_RULES="zarvo.loader.info=true"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    for launcher in "${!folder_of[@]}"; do
        dir=$prefix/$programs/${folder_of[$launcher]}
        log=$scratch/$launcher.log
        set +e
        (cd "$scratch" && timeout 5 "$prefix/bin/$launcher" 2>"$log" >/dev/null)
        status=$?
        set -e
        if [ "$status" -ne 124 ]; then
            fail "$launcher ended with status $status instead of running until stopped"
            tail -20 "$log" >&2
        fi
        if ! grep -qx "zarvo.loader: Loaded the device library $dir/qelzar40.dll" "$log"; then
            fail "$launcher did not load $dir/qelzar40.dll"
            grep -A10 'zarvo.loader' "$log" >&2 || tail -20 "$log" >&2
        elif grep -q 'zarvo.loader: The device library' "$log"; then
            fail "$launcher: the loader reported a problem"
            grep -A10 'zarvo.loader' "$log" >&2
        fi
    done
    ;;
launchers)
    for launcher in "${!folder_of[@]}"; do
        file=$prefix/bin/$launcher
        dir=$prefix/$programs/${folder_of[$launcher]}
        [ -f "$file" ] && [ ! -L "$file" ] && [ -x "$file" ] || fail "$file is no executable file"
        [ "$(head -c 9 "$file")" = '#!/bin/sh' ] || fail "$file is no shell script"
        for part in ZarvoExample qelzar40.dll; do
            [ -f "$dir/$part" ] || fail "$dir/$part is missing"
        done
    done
    [ -f "$prefix/share/applications/zarvo-example.desktop" ] || fail "the desktop entry is missing"
    [ -f "$prefix/share/icons/hicolor/scalable/apps/zarvo-example.svg" ] || fail "the icon is missing"
    grep -qx 'Exec=zarvo-example' "$prefix/share/applications/zarvo-example.desktop" ||
        fail "the desktop entry does not start zarvo-example"
    grep -qx 'Icon=zarvo-example' "$prefix/share/applications/zarvo-example.desktop" ||
        fail "the desktop entry does not name the icon"

    # Each program replaced by a stand-in that tells where it lies, what
    # ZARVO_BUS holds and which arguments it got.
    for folder in "${folder_of[@]}"; do
        stand_in=$prefix/$programs/$folder/ZarvoExample
        printf '#!/bin/sh\necho "$(readlink -f "$0") bus=${ZARVO_BUS-unset} args=$*"\n' >"$stand_in"
        chmod +x "$stand_in"
    done

    # expect LAUNCHER FOLDER EXPECTED-REST [ARGS...]: ZARVO_BUS unset, or
    # holding $preset when that is set.
    expect() {
        local launcher=$1 folder=$2 rest=$3
        shift 3
        local environment=(-u ZARVO_BUS)
        [ -n "${preset:-}" ] && environment=("ZARVO_BUS=$preset")
        local got
        got=$(env "${environment[@]}" "$launcher" "$@" 2>&1) || true
        local wanted
        wanted="$(readlink -f "$prefix")/$programs/$folder/ZarvoExample $rest"
        [ "$got" = "$wanted" ] || fail "$(basename "$launcher") $*: started \"$got\", not \"$wanted\""
    }
    bin=$prefix/bin
    expect "$bin/zarvo-example" simulator "bus=unset args="
    expect "$bin/zarvo-example" simulator "bus=unset args=-style fusion" -style fusion
    # Through a symbolic link elsewhere the launcher still finds its folder.
    mkdir "$scratch/elsewhere"
    ln -s "$bin/zarvo-example" "$scratch/elsewhere/zarvo"
    expect "$scratch/elsewhere/zarvo" simulator "bus=unset args="

    if [ -n "${folder_of[zarvo-example-bus]:-}" ]; then
        bus=$bin/zarvo-example-bus
        expect "$bus" socketcan "bus=unset args="
        expect "$bus" socketcan "bus=vcan1 args=" --bus vcan1
        expect "$bus" socketcan "bus=HSCAN=can0,MSCAN=vcan1 args=" --bus=HSCAN=can0,MSCAN=vcan1
        preset=can1 expect "$bus" socketcan "bus=can1 args="
        preset=can1 expect "$bus" socketcan "bus=vcan0 args=-style fusion" --bus vcan0 -style fusion
        for bad in --bus --bus=; do
            set +e
            "$bus" $bad >/dev/null 2>&1
            status=$?
            set -e
            [ "$status" -eq 2 ] || fail "zarvo-example-bus $bad: status $status, not the usage error 2"
        done
    else
        echo "the real-bus library is not part of this build: zarvo-example-bus not installed, not checked"
    fi

    # The whole install moved elsewhere still works.
    mv "$prefix" "$scratch/moved"
    prefix=$scratch/moved
    expect "$prefix/bin/zarvo-example" simulator "bus=unset args="
    ;;
*)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "install ($check): ok"
