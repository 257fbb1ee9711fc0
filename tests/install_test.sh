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
#                                              (the program of the last
#                                              folder, as after ./zarvo.sh
#                                              run), the install copies
#                                              nothing and says so in one
#                                              line
# The launchers and the libraries' own programs are those packaging/
# registers (BUILD_DIR/launchers.tsv and commands.tsv, written by
# packaging/packaging.cmake).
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

# The launchers registered, each with the folder of the program it starts,
# the option whose value it hands to the library's variable ("-" for none),
# and the program as built; and the libraries' own programs.
declare -A folder_of=() option_of=() variable_of=() built_of=()
launchers=()
while IFS=$'\t' read -r launcher folder option variable built; do
    [ -n "$launcher" ] || continue
    launchers+=("$launcher")
    folder_of[$launcher]=$folder
    option_of[$launcher]=$option
    variable_of[$launcher]=$variable
    built_of[$launcher]=$built
done <"$build/launchers.tsv"
commands=()
while IFS=$'\t' read -r command _; do
    [ -n "$command" ] && commands+=("$command")
done <"$build/commands.tsv"
((${#launchers[@]})) || { echo "FAILED: $build/launchers.tsv registers no launcher" >&2; exit 1; }

if [ "$check" = unbuilt ]; then
    # The program of the last folder registered taken away for the time of
    # one install (ctest runs no other install test meanwhile:
    # RESOURCE_LOCK), and put back whatever happens.
    hidden=${built_of[${launchers[-1]}]}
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

case "$check" in
program)
    # Started offscreen, each program must still be running after a few
    # seconds (timeout then ends it: status 124), having loaded the library
    # beside it with every entry point: the loader says so on standard error
    # when its information messages are on.
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime
    export QT_LOGGING_RULES="zarvo.loader.info=true"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    for launcher in "${launchers[@]}"; do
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
    for launcher in "${launchers[@]}"; do
        file=$prefix/bin/$launcher
        dir=$prefix/$programs/${folder_of[$launcher]}
        [ -f "$file" ] && [ ! -L "$file" ] && [ -x "$file" ] || fail "$file is no executable file"
        [ "$(head -c 9 "$file")" = '#!/bin/sh' ] || fail "$file is no shell script"
        for part in ZarvoExample qelzar40.dll; do
            [ -f "$dir/$part" ] || fail "$dir/$part is missing"
        done
    done
    # Each launcher with its menu entry, which starts it with no argument
    # (a launcher with an option: the library's own choice), and its
    # manual page.
    for launcher in "${launchers[@]}"; do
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

    # Each installed program of a library's own answers its --version.
    for command in "${commands[@]}"; do
        [ -x "$prefix/bin/$command" ] || { fail "$prefix/bin/$command is missing"; continue; }
        [[ $("$prefix/bin/$command" --version 2>&1) == "$command $version" ]] || fail "$command --version"
        [ -f "$prefix/share/man/man1/$command.1.gz" ] || fail "the manual page of $command is missing"
    done

    # Each program replaced by a stand-in that tells where it lies, what its
    # launcher's variable holds and which arguments it got.
    for launcher in "${launchers[@]}"; do
        stand_in=$prefix/$programs/${folder_of[$launcher]}/ZarvoExample
        variable=${variable_of[$launcher]}
        if [ "$variable" = - ]; then
            printf '#!/bin/sh\necho "$(readlink -f "$0") args=$*"\n' >"$stand_in"
        else
            printf '#!/bin/sh\necho "$(readlink -f "$0") %s=${%s-unset} args=$*"\n' "$variable" "$variable" >"$stand_in"
        fi
        chmod +x "$stand_in"
    done

    # expect LAUNCHER-FILE LAUNCHER EXPECTED-REST [ARGS...]: the launcher's
    # variable unset, or holding $preset when that is set.
    expect() {
        local file=$1 launcher=$2 rest=$3
        shift 3
        local variable=${variable_of[$launcher]} environment=()
        if [ "$variable" != - ]; then
            environment=(-u "$variable")
            [ -n "${preset:-}" ] && environment=("$variable=$preset")
        fi
        local got
        got=$(env "${environment[@]}" "$file" "$@" 2>&1) || true
        local wanted
        wanted="$(readlink -f "$prefix")/$programs/${folder_of[$launcher]}/ZarvoExample $rest"
        [ "$got" = "$wanted" ] || fail "$(basename "$file") $*: started \"$got\", not \"$wanted\""
    }
    bin=$prefix/bin
    default=${launchers[0]}
    for launcher in "${launchers[@]}"; do
        option=${option_of[$launcher]}
        variable=${variable_of[$launcher]}
        if [ "$option" = - ]; then
            expect "$bin/$launcher" "$launcher" "args="
            expect "$bin/$launcher" "$launcher" "args=-style fusion" -style fusion
            continue
        fi
        # The option's value reaches the program as the variable, in either
        # form; without the option the variable as set applies.
        expect "$bin/$launcher" "$launcher" "$variable=unset args="
        expect "$bin/$launcher" "$launcher" "$variable=one args=" "--$option" one
        expect "$bin/$launcher" "$launcher" "$variable=A=b,C=d args=" "--$option=A=b,C=d"
        preset=set expect "$bin/$launcher" "$launcher" "$variable=set args="
        preset=set expect "$bin/$launcher" "$launcher" "$variable=two args=-style fusion" "--$option" two -style fusion
        for bad in "--$option" "--$option="; do
            set +e
            "$bin/$launcher" $bad >/dev/null 2>&1
            status=$?
            set -e
            [ "$status" -eq 2 ] || fail "$launcher $bad: status $status, not the usage error 2"
        done
    done
    # Through a symbolic link elsewhere the launcher still finds its folder.
    plain="args="
    [ "${variable_of[$default]}" = - ] || plain="${variable_of[$default]}=unset args="
    mkdir "$scratch/elsewhere"
    ln -s "$bin/$default" "$scratch/elsewhere/zarvo"
    expect "$scratch/elsewhere/zarvo" "$default" "$plain"

    # The whole install moved elsewhere still works.
    mv "$prefix" "$scratch/moved"
    prefix=$scratch/moved
    expect "$prefix/bin/$default" "$default" "$plain"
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
