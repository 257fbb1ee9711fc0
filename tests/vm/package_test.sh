#!/usr/bin/env bash
# The Debian package, inside the test VM (whose root is a throw-away overlay
# of the host's, so the package's dependencies are there and nothing
# outlives the run):
#   package_test.sh DEB
# lintian's report on DEB (lintian.log beside it, written by ./zarvo.sh
# package) holds no error; dpkg -i installs it with its launchers, manual
# pages, menu entries and icons; each installed launcher answers --version
# and starts its program offscreen, which loads the device library of its
# own folder; dpkg -P removes every file it installed. One "ok - " or
# "not ok - " line per check, as the selftest prints them. The launchers and
# the libraries' own programs are those packaging/ registered in the
# package's build (launchers.tsv and commands.tsv in the folder above the
# package's, written by packaging/packaging.cmake).
set -u

deb=$1
report=$(dirname "$deb")/lintian.log
registry=$(dirname "$(dirname "$deb")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

passed() { echo "ok - $1"; }
failed() {
    echo "not ok - $1"
    shift
    for line in "$@"; do echo "#   $line"; done
}

# Each launcher, the folder of the program it must start, and the
# libraries' own programs with the arguments they must succeed with here.
declare -A folder_of=() check_of=()
launchers=()
commands=()
while IFS=$'\t' read -r launcher folder _; do
    [ -n "$launcher" ] || continue
    launchers+=("$launcher")
    folder_of[$launcher]=$folder
done <"$registry/launchers.tsv"
while IFS=$'\t' read -r command arguments; do
    [ -n "$command" ] || continue
    commands+=("$command")
    check_of[$command]=$arguments
done <"$registry/commands.tsv"

if [ ! -f "$report" ]; then
    failed "lintian reports no error" "no report $report (the package was not built)"
elif grep -q '^E: ' "$report"; then
    failed "lintian reports no error" "$(grep '^E: ' "$report" | head -5)"
else
    passed "lintian reports no error"
fi

# The manual pages' database is rebuilt at each install otherwise, which
# takes long under emulation; man finds the pages without it.
rm -f /var/lib/man-db/auto-update

missing=()
if ! dpkg -i "$deb" >"$scratch/install.log" 2>&1; then
    failed "dpkg -i installs the package" "$(tail -5 "$scratch/install.log")"
    failed "the installed launchers start their own folder's program" "not installed"
    failed "dpkg -P removes everything" "not installed"
    exit 1
fi
# What dpkg installed (the list dpkg -L prints, read without its slow start).
cp /var/lib/dpkg/info/zarvo-example.list "$scratch/files" 2>/dev/null || : >"$scratch/files"
[ -s "$scratch/files" ] || missing+=("dpkg lists no file of zarvo-example")
wanted=(/usr/share/icons/hicolor/scalable/apps/zarvo-example.svg /usr/share/icons/hicolor/48x48/apps/zarvo-example.png
    /usr/share/doc/zarvo-example/copyright /usr/share/doc/zarvo-example/changelog.gz)
for launcher in "${launchers[@]}"; do
    wanted+=("/usr/bin/$launcher" "/usr/share/applications/$launcher.desktop")
done
for command in "${commands[@]}"; do
    wanted+=("/usr/bin/$command")
done
((${#launchers[@]})) || missing+=("$registry/launchers.tsv registers no launcher")
for file in "${wanted[@]}"; do
    [ -f "$file" ] || missing+=("$file is missing")
done
# A manual page for each launcher and each program.
for name in "${launchers[@]}" "${commands[@]}"; do
    page=$(man -w "$name" 2>&1)
    [[ $page == */man1/$name.1.gz ]] || missing+=("man does not find the page of $name: $page")
done
# Each installed program of a library's own succeeds on the VM's buses with
# the arguments packaging gives it.
for command in "${commands[@]}"; do
    arguments=()
    [ "${check_of[$command]}" = - ] || read -r -a arguments <<<"${check_of[$command]}"
    "/usr/bin/$command" "${arguments[@]}" >"$scratch/$command.log" 2>&1 ||
        missing+=("$command ${check_of[$command]} failed: $(cat "$scratch/$command.log")")
done
if ((${#missing[@]})); then failed "dpkg -i installs the package" "${missing[@]}"; else passed "dpkg -i installs the package"; fi

# The folder of the program folders, from the default launcher's.
programs=$(dirname "$(dirname "$(grep -m1 "/zarvo-example/${folder_of[${launchers[0]}]}/ZarvoExample\$" "$scratch/files")")")
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="zarvo.loader.info=true" XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
declare -A pid_of=()
problems=()
for launcher in "${launchers[@]}"; do
    version=$(env -u QT_QPA_PLATFORM "/usr/bin/$launcher" --version 2>&1)
    [[ $version == "$launcher "[0-9]* ]] || problems+=("$launcher --version said \"$version\"")
    (cd "$scratch" && exec "/usr/bin/$launcher" >/dev/null 2>"$scratch/$launcher.log") &
    pid_of[$launcher]=$!
done
# All start side by side; each has a minute (under emulation) to say which
# library it loaded, and must still be running then.
for launcher in "${launchers[@]}"; do
    line="zarvo.loader: Loaded the device library $programs/${folder_of[$launcher]}/qelzar40.dll"
    for _ in $(seq 120); do
        grep -qxF "$line" "$scratch/$launcher.log" && break
        kill -0 "${pid_of[$launcher]}" 2>/dev/null || break
        sleep 0.5
    done
    if ! grep -qxF "$line" "$scratch/$launcher.log"; then
        problems+=("$launcher did not load $programs/${folder_of[$launcher]}/qelzar40.dll:" "$(tail -5 "$scratch/$launcher.log")")
    elif grep -q 'zarvo.loader: The device library' "$scratch/$launcher.log"; then
        problems+=("$launcher: the loader reported a problem:" "$(grep 'zarvo.loader' "$scratch/$launcher.log")")
    elif ! kill -0 "${pid_of[$launcher]}" 2>/dev/null; then
        problems+=("$launcher ended on its own")
    fi
done
for launcher in "${!pid_of[@]}"; do
    kill "${pid_of[$launcher]}" 2>/dev/null
    wait "${pid_of[$launcher]}" 2>/dev/null
done
if ((${#problems[@]})); then
    failed "the installed launchers start their own folder's program" "${problems[@]}"
else
    passed "the installed launchers start their own folder's program"
fi

# Purged, the package leaves none of its files and none of its folders.
left=()
if ! dpkg -P zarvo-example >"$scratch/purge.log" 2>&1; then
    left+=("dpkg -P failed: $(tail -3 "$scratch/purge.log")")
fi
dpkg -s zarvo-example >/dev/null 2>&1 && left+=("dpkg still knows zarvo-example")
while read -r path; do
    [ -e "$path" ] || continue
    [ -d "$path" ] && [[ $path != */zarvo-example* ]] && continue  # a folder of the system
    left+=("$path is left")
done <"$scratch/files"
if ((${#left[@]})); then failed "dpkg -P removes everything" "${left[@]}"; else passed "dpkg -P removes everything"; fi
