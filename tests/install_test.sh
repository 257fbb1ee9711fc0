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
#                                              program); --help and --version
#   install_test.sh unbuilt   BUILD_DIR CMAKE   with one built file missing
#                                              (the real-bus program, as
#                                              after ./zarvo.sh run), the
#                                              install copies nothing and
#                                              says so in one line
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 program|launchers|unbuilt BUILD_DIR CMAKE" >&2; exit 2; }
check=$1
build=$2
cmake=$3

scratch=$(mktemp -d)
[ -d "$scratch" ] || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

if [ "$check" = unbuilt ]; then
    # The program of the real-bus folder taken away for the time of one
    # install (ctest runs no other install test meanwhile: RESOURCE_LOCK),
    # and put back whatever happens.
    hidden=$build/bin/bus/ZarvoExample
    [ -f "$hidden" ] || { echo "FAILED: $hidden is not built" >&2; exit 1; }
    mv "$hidden" "$hidden.away"
    trap 'mv "$hidden.away" "$hidden"; rm -rf "$scratch"' EXIT
    set +e
    "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1
    status=$?
    set -e
    [ "$status" -ne 0 ] || fail "the install succeeded without $hidden"
    [ ! -e "$prefix" ] || fail "the install copied files: $(cd "$prefix" && find . -type f | head -5 | tr '\n' ' ')"
    said=$(grep -c "Nothing installed: not built yet: $hidden; build everything first: cmake --build " "$scratch/install.log" || true)
    [ "$said" = 1 ] || fail "the install did not say in one line what is missing"
    ((failures == 0)) || cat "$scratch/install.log" >&2
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed" >&2
        exit 1
    fi
    echo "install ($check): ok"
    exit 0
fi

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; exit 1; }
programs=lib/zarvo-example
[ -d "$prefix/$programs" ] || programs=$(cd "$prefix" && find . -type d -name zarvo-example -path '*/lib*' | head -1)
programs=${programs#./}

# The launchers installed, each with the folder of the program it starts
# (the folder its last line names: exec ".../FOLDER/ZarvoExample").
declare -A folder_of=()
for file in "$prefix"/bin/zarvo-example*; do
    [ -e "$file" ] || continue
    folder_of[$(basename "$file")]=$(sed -n 's|^exec "$here/.*/\([^/]*\)/ZarvoExample" "$@"$|\1|p' "$file")
done
[ "${folder_of[zarvo-example]:-}" = simulator ] || fail "zarvo-example does not start the simulator's folder"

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
    # Each launcher with its menu entry, which starts it with no argument
    # (the real-bus one: the first CAN interface), and its manual page.
    for launcher in "${!folder_of[@]}"; do
        entry=$prefix/share/applications/$launcher.desktop
        if [ -f "$entry" ]; then
            grep -qx "Exec=$launcher" "$entry" || fail "$launcher.desktop does not start $launcher alone"
            grep -qx 'Icon=zarvo-example' "$entry" || fail "$launcher.desktop does not name the icon"
            # Qt's window class: the program's name (WM_CLASS "ZarvoExample").
            grep -qx 'StartupWMClass=ZarvoExample' "$entry" || fail "$launcher.desktop has no StartupWMClass"
        else
            fail "$launcher.desktop is missing"
        fi
        page=$prefix/share/man/man1/$launcher.1.gz
        if [ -f "$page" ]; then
            gzip -dc "$page" | grep -q "^\.TH $(echo "$launcher" | tr a-z A-Z) 1 " || fail "$page is no manual page of $launcher"
        else
            fail "$page is missing"
        fi
        # Answered by the launcher itself: no window, no display needed;
        # the version is the project's (CMakeLists.txt).
        version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
        for option in --help -h --version; do
            set +e
            got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$launcher" $option 2>&1)
            status=$?
            set -e
            [ "$status" -eq 0 ] || fail "$launcher $option: status $status"
            case $option in
                --version) [ "$got" = "$launcher $version" ] || fail "$launcher --version said \"$got\"" ;;
                *) [[ $got == "usage: $launcher "* ]] || fail "$launcher $option said \"$got\"" ;;
            esac
        done
    done
    [ -f "$prefix/share/icons/hicolor/scalable/apps/zarvo-example.svg" ] || fail "the icon is missing"
    for size in 16 22 24 32 48 64 128 256; do
        png=$prefix/share/icons/hicolor/${size}x$size/apps/zarvo-example.png
        # A PNG's signature, then its width and height (IHDR, big-endian).
        got=$(od -An -v -tu1 -N24 "$png" 2>/dev/null | tr -s ' \n' ' ' |
            awk '{ printf "%s %d %d", ($1 == 137 && $2 == 80 && $3 == 78 && $4 == 71) ? "png" : "other",
                   (($17 * 256 + $18) * 256 + $19) * 256 + $20, (($21 * 256 + $22) * 256 + $23) * 256 + $24 }')
        [ "$got" = "png $size $size" ] || fail "$png is no $size x $size PNG ($got)"
    done
    for document in copyright changelog.gz; do
        [ -f "$prefix/share/doc/zarvo-example/$document" ] || fail "share/doc/zarvo-example/$document is missing"
    done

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
        # The check of a ZARVO_BUS value: a loopback is no CAN interface, a
        # network named twice is no value.
        set +e
        "$bin/zarvo-bus-check" HSCAN=lo >/dev/null 2>&1
        [ $? -eq 1 ] || fail "zarvo-bus-check HSCAN=lo: not the no-device status 1"
        "$bin/zarvo-bus-check" HSCAN=can0,HSCAN=can1 >/dev/null 2>&1
        [ $? -eq 2 ] || fail "zarvo-bus-check HSCAN=can0,HSCAN=can1: not the refusal 2"
        set -e
        [[ $("$bin/zarvo-bus-check" --version) == "zarvo-bus-check "[0-9]* ]] || fail "zarvo-bus-check --version"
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
