#!/usr/bin/env bash
# Sets up what a Debian 12 or 13 machine lacks, builds what the action needs,
# and runs it: ./zarvo.sh --help says what each action does.
set -euo pipefail
cd "$(dirname "$0")"

# The real-bus program folder: the device library on SocketCAN and a copy of
# the program beside it (the program loads the library from its own folder).
bus_library_target=qelzar40_socketcan
bus_program_target=ZarvoExample_bus
bus_program=build/bin/bus/ZarvoExample

# What each action does: all of them for --help, one for ACTION --help.
describe_action() {
  case "$1" in
    run) cat <<EOF
$0 run [--bus IFACE | --bus NETWORK=IFACE,... | --elm PORT[:BAUD] | --j1708 PORT[:BAUD]]
    Installs what the window needs, builds it into build/ and opens it.
    Alone: on the simulated device (no hardware needed).
    --bus BUS: on Linux SocketCAN instead; BUS is one interface (can0: it
      becomes HS CAN) or networks with their interfaces (HSCAN=can0,MSCAN=vcan1).
      zarvo-bus-check judges the value before the window is built.
    --elm PORT[:BAUD]: on an ELM327 OBD adapter on the serial port PORT
      (/dev/ttyUSB0, /dev/rfcomm0:38400).
    --j1708 PORT[:BAUD]: on a J1708 bus through an RS-485 adapter on the
      serial port PORT (/dev/ttyUSB0; 9600 baud unless BAUD says otherwise).
    Needs a display (DISPLAY or WAYLAND_DISPLAY); xvfb-run gives a virtual one.
EOF
      ;;
    test) cat <<EOF
$0 test [suite|sanitize|fuzz|bus]
    Installs what the tests need, builds, and runs every part: the ctest
    suite (suite), the same suite under AddressSanitizer and
    UndefinedBehaviorSanitizer (sanitize), each fuzz target for 10 s (fuzz),
    and the real-bus tests and the Debian package's install inside a virtual
    machine (bus). A part named runs alone. Ends with one line per part and
    then "N passed, M failed"; exits non-zero if anything failed.
EOF
      ;;
    package) cat <<EOF
$0 package
    Builds the Debian package zarvo-example into build-deb/package/, with
    file times from the last commit (two builds of one commit give the same
    bytes), and checks it with lintian (docs/packaging.md).
EOF
      ;;
    bench) cat <<EOF
$0 bench [BENCHMARK OPTIONS]
    Builds and runs the benchmarks; Google Benchmark's options pass through
    (docs/benchmarks.md). Without options it then runs the window and its
    peers in turn on the flooded bus in real time (ZARVO_FLOOD_SECONDS, 80 s).
EOF
      ;;
    fuzz) cat <<EOF
$0 fuzz [SECONDS]
    Builds the libFuzzer targets with clang and runs each for SECONDS
    (default 120; docs/testing.md).
EOF
      ;;
    soak) cat <<EOF
$0 soak [OPTIONS]
    An hour of AutoRead ticks against a flooded bus, checking the numbering
    and the memory (options: --flood N, --ticks N, --first-number M).
EOF
      ;;
  esac
}

# --help: every action, on standard output.
help() {
  echo "usage: $0 ACTION [ARGUMENTS]    ($0 ACTION --help: one action)"
  local one
  for one in run test package bench fuzz soak; do
    echo
    describe_action "$one"
  done
  exit 0
}

# A wrong use: the usage on standard error.
usage() {
  cat >&2 <<EOF
usage: $0 run [--bus IFACE | --bus NETWORK=IFACE,... | --elm PORT[:BAUD] | --j1708 PORT[:BAUD]]
       $0 test [suite|sanitize|fuzz|bus]
       $0 package
       $0 bench [BENCHMARK OPTIONS]
       $0 fuzz [SECONDS]
       $0 soak [OPTIONS]
$0 --help says what each does.
EOF
  exit 2
}

action=${1:-}
case "$action" in
  -h|--help|help) help ;;
  run|test|package|bench|fuzz|soak)
    shift
    # ACTION --help (or -h) as its first argument.
    if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
      describe_action "$action"
      exit 0
    fi
    ;;
  *) usage ;;
esac

# --- arguments -----------------------------------------------------------------

bus=
bus_given=
elm=
j1708=
part=all
fuzz_seconds=120
case "$action" in
  run)
    while (($#)); do
      case "$1" in
        --bus) (($# >= 2)) || { echo "--bus needs a value" >&2; usage; }; bus=$2; bus_given=1; shift 2 ;;
        --bus=*) bus=${1#--bus=}; bus_given=1; shift ;;
        --elm) (($# >= 2)) && [ -n "$2" ] || { echo "--elm needs a serial port" >&2; usage; }; elm=$2; shift 2 ;;
        --elm=*) elm=${1#--elm=}; [ -n "$elm" ] || usage; shift ;;
        --j1708) (($# >= 2)) && [ -n "$2" ] || { echo "--j1708 needs a serial port" >&2; usage; }; j1708=$2; shift 2 ;;
        --j1708=*) j1708=${1#--j1708=}; [ -n "$j1708" ] || usage; shift ;;
        *) echo "run takes no argument '$1'" >&2; usage ;;
      esac
    done
    if [ -n "${bus_given:-}" ] && [ -z "$bus" ]; then
      echo "--bus needs a value" >&2
      usage
    fi
    ;;
  test)
    (($# <= 1)) || usage
    part=${1:-all}
    case "$part" in
      all|suite|sanitize|fuzz|bus) ;;
      *) usage ;;
    esac
    ;;
  package)
    (($# == 0)) || usage
    ;;
  fuzz)
    (($# <= 1)) || usage
    fuzz_seconds=${1:-120}
    if ! [[ "$fuzz_seconds" =~ ^[1-9][0-9]*$ ]]; then
      echo "usage: $0 fuzz [SECONDS]  (a whole number of seconds per target)" >&2
      exit 2
    fi
    ;;
esac

# --- what the machine must offer before anything is installed -----------------

if [ "$action" = run ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset." >&2
    echo "Start the window from a desktop session, or under a virtual display:" >&2
    echo "  xvfb-run $0 run${bus_given:+ --bus $bus}        (Debian package xvfb)" >&2
    echo "Nothing was installed or built." >&2
    exit 1
  fi
  # check_serial_port OPTION PORT[:BAUD]: the adapter's port is there, and
  # may be opened (a warning only: the library says why it cannot).
  check_serial_port() {
    local option=$1 value=$2 port=$2
    [[ $value =~ :[0-9]+$ ]] && port=${value%:*}
    [ -e "$port" ] || { echo "$option \"$value\": there is no $port (is the adapter plugged in?)" >&2; exit 1; }
    [ -r "$port" ] && [ -w "$port" ] ||
      echo "$option \"$value\": you may not open $port; members of the group dialout may (sudo adduser $USER dialout)" >&2
  }
  [ -z "$elm" ] || check_serial_port --elm "$elm"
  [ -z "$j1708" ] || check_serial_port --j1708 "$j1708"
fi

# --- packages ------------------------------------------------------------------

# What the window and the simulated device need (the window's font included).
packages=(build-essential cmake qt6-base-dev fonts-liberation)
# The suite and the benchmarks.
if [ "$action" = test ] || [ "$action" = bench ]; then
  packages+=(libgtest-dev libbenchmark-dev)
fi
# The suite's checks of the menu entries and the AppStream metainfo, the
# launchers' windows under Xvfb, and what a screen reader hears (AT-SPI on a
# session bus of its own), in the light and the dark desktop theme.
if [ "$action" = test ]; then
  packages+=(desktop-file-utils appstream xvfb xauth x11-utils dbus-x11 at-spi2-core python3-pyatspi
    qt6-gtk-platformtheme gnome-themes-extra)
fi
# The Debian package: dpkg-shlibdeps and dpkg-buildflags, file (CPack finds
# the binaries with it), lintian; built and installed by the real-bus part.
if [ "$action" = package ] || { [ "$action" = test ] && { [ "$part" = all ] || [ "$part" = bus ]; }; }; then
  packages+=(dpkg-dev file lintian)
fi
# The start-up benchmark on an X display.
if [ "$action" = bench ]; then
  packages+=(xvfb)
fi
# The fuzz targets need clang and the libFuzzer runtime of that same clang:
# Debian's clang and libclang-rt-dev go together; a clang++ already on PATH
# gets the runtime of its own version.
if [ "$action" = fuzz ] || { [ "$action" = test ] && { [ "$part" = all ] || [ "$part" = fuzz ]; }; }; then
  clang=$(command -v clang++ || true)
  if [ -z "$clang" ]; then
    packages+=(clang libclang-rt-dev)
  elif [[ $(readlink -f "$clang") =~ ^/usr/lib/llvm-([0-9]+)/ ]]; then
    packages+=("libclang-rt-${BASH_REMATCH[1]}-dev")
  fi
fi
# can-utils: the other end of the traces in the real-bus tests (candump,
# cangen, canplayer, log2asc). The virtual machine mounts this machine's
# root, so what is installed here is what it runs; it installs the rest of
# what it needs itself (tests/vm/).
if [ "$action" = test ] && { [ "$part" = all ] || [ "$part" = bus ]; }; then
  packages+=(can-utils)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root: run this script as root, or install sudo, or run" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "as root yourself, then run this script again." >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  # Another apt-get at work holds the lock: wait for it rather than fail.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  "${as_root[@]}" "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- building ------------------------------------------------------------------

jobs=$(nproc)

# build DIR [CMAKE OPTIONS...] [-- TARGETS...]: configures DIR and builds the
# targets named (everything when none is). The tests are configured when
# GoogleTest is installed, so that build/ keeps its ctest suite whenever it can.
build() {
  local dir=$1 options=() targets=()
  shift
  while (($#)) && [ "$1" != -- ]; do options+=("$1"); shift; done
  (($#)) && shift
  for target in "$@"; do targets+=(--target "$target"); done
  local testing=OFF
  installed libgtest-dev && testing=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$testing "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# --- the Debian package --------------------------------------------------------

# The time of every file in the package: the last commit's (outside a git
# checkout, the newest entry of the change log's), so that two builds of one
# commit give the same bytes; SOURCE_DATE_EPOCH as set wins.
source_date_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git log -1 --format=%ct
  else
    date -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -1)" +%s
  fi
}

# package [CMAKE OPTIONS...]: builds the package in build-deb/ (a Release
# build for /usr, with the compiler and linker flags of Debian's own packages,
# of what the install takes alone) and runs lintian on it, whose report stays in build-deb/package/lintian.log;
# fails when the package is not built or lintian reports an error.
package() {
  local flags ldflags deb
  local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
  # CPack and Qt's resource compiler take their times from these.
  local -x SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(source_date_epoch) || return 1
  local -x QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH
  # Each step checked: a caller may run this where set -e does not apply.
  flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" || return 1
  ldflags=$(dpkg-buildflags --get LDFLAGS) || return 1
  rm -rf build-deb/package
  cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" "$@" >/dev/null || return 1
  cmake --build build-deb -j"$jobs" --target install_prerequisites || return 1
  (cd build-deb && cpack -G DEB) || return 1
  deb=$(ls build-deb/package/zarvo-example_*.deb) || return 1
  echo "lintian $deb"
  # Its exit status is not what counts: its report is (E: lines are errors).
  lintian --info "$deb" >build-deb/package/lintian.log 2>&1 || true
  cat build-deb/package/lintian.log
  ! grep -q '^E: ' build-deb/package/lintian.log
}

# --- the parts of the test command ---------------------------------------------

# The test builds treat every warning as an error (-Wall -Wextra -Wshadow
# -Wconversion -Wold-style-cast, set in CMakeLists.txt) with the compilers
# the project is checked with: GCC 12 and clang 14 (Debian 12), GCC 14 and
# clang 19 (Debian 13). A newer compiler warns of things that are not faults
# often enough that a user's build must not stop at them: with one, its
# warnings stay warnings and the build says so. ZARVO_STRICT=1 makes them
# errors with any compiler.
checked_compilers=" gcc-12 gcc-14 clang-14 clang-19 "

# werror_with COMPILER: ON or OFF, for the compiler's command.
werror_with() {
  local compiler=$1 family major
  [ "${ZARVO_STRICT:-}" = 1 ] && { echo ON; return; }
  major=$("$compiler" -dumpversion 2>/dev/null | cut -d. -f1) || true
  if "$compiler" --version 2>/dev/null | head -1 | grep -q clang; then family=clang; else family=gcc; fi
  if [[ $checked_compilers == *" $family-$major "* ]]; then
    echo ON
  else
    echo "$compiler is $family ${major:-of an unknown version}, not one the project is checked with" \
      "(GCC 12 and 14, clang 14 and 19): its warnings are not errors in this build (ZARVO_STRICT=1 makes them errors)" >&2
    echo OFF
  fi
}
strict=
# strict_option: the CMake option of the test builds, decided once the
# compiler is installed.
strict_option() {
  [ -n "$strict" ] || strict=-DZARVO_WERROR=$(werror_with "${CXX:-c++}")
}

# ctest's own report of each suite's cases (JUnit XML), which count reads.
junit_of() { echo "$PWD/build/test-logs/$1.xml"; }

test_suite() {
  echo "== the suite"
  local report
  report=$(junit_of suite)
  rm -f "$report"
  strict_option
  build build "$strict"
  (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --output-junit "$report")
}

# The same suite with every part instrumented; the first finding fails the
# test it occurs in (leaks included, at the end of each test program).
test_sanitize() {
  echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  local report
  report=$(junit_of sanitize)
  rm -f "$report"
  strict_option
  build build-sanitize -DZARVO_SANITIZE=ON "$strict"
  (cd build-sanitize &&
    QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs" --output-junit "$report")
}

fuzz_targets() {
  echo "== each fuzz target for $1 s"
  ZARVO_WERROR=$(werror_with clang++) fuzz/run.sh "$1" build-fuzz
}

# The test command's short run of each fuzz target.
test_fuzz_seconds=10

test_fuzz() {
  fuzz_targets "$test_fuzz_seconds"
}

# The real-bus tests need a kernel with vcan: they run inside a virtual
# machine, all in one boot, against the programs of build/. The same boot
# installs the Debian package, starts what it installed and removes it
# (tests/vm/package_test.sh; a package that failed to build fails there).
test_bus() {
  echo "== the real-bus tests inside a virtual machine"
  strict_option
  build build "$strict"
  echo "== the Debian package"
  package "$strict" || echo "the package failed: the package test reports it"
  ZARVO_BUS_PACKAGE=$(ls "$PWD"/build-deb/package/zarvo-example_*.deb 2>/dev/null || echo "$PWD/build-deb/package/none.deb") \
    tests/vm/run-bus-tests build
}

# count PART LOG: prints "PASSED FAILED" for the part's log; a part that did
# not get as far as its tests (a failed build) counts as one failure, and
# "unfinished" follows.
count() {
  local part=$1 log=$2 line passed failed
  case "$part" in
    suite|sanitize)
      # ctest's JUnit report: a case whose status is "run" passed; "fail",
      # "notrun" (a skip included) and "disabled" failed.
      local report
      report=$(junit_of "$part")
      if [ -s "$report" ]; then
        passed=$(grep -o '<testcase [^>]*status="[a-z]*"' "$report" | grep -c 'status="run"' || true)
        failed=$(grep -o '<testcase [^>]*status="[a-z]*"' "$report" | grep -vc 'status="run"' || true)
        if ((passed + failed)); then
          echo "$passed $failed"
          return
        fi
      fi
      ;;
    fuzz)
      # fuzz/run.sh: one line per target, "NAME: ... no finding" or "NAME: FINDING ..."
      passed=$(grep -cE '^[a-z0-9_]+: .* no finding$' "$log" || true)
      failed=$(grep -cE '^[a-z0-9_]+: FINDING' "$log" || true)
      if ((passed + failed)); then
        echo "$passed $failed"
        return
      fi
      ;;
    bus)
      # tests/vm/run-bus-tests: its last line is "N passed, M failed" (the
      # last such line: its standard error may come after it in the log)
      line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
      if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
        return
      fi
      ;;
  esac
  echo "0 1 unfinished"
}

describe() {
  case "$1" in
    suite) echo "the suite" ;;
    sanitize) echo "the suite under ASan and UBSan" ;;
    fuzz) echo "fuzz targets, $test_fuzz_seconds s each" ;;
    bus) echo "real-bus tests in the VM" ;;
  esac
}

# Runs each part with its output shown and kept in build/test-logs/, goes on
# after a part that fails, and ends with one line per part and the total.
run_tests() {
  local parts=("$@") part log status passed failed unfinished what
  local total_passed=0 total_failed=0 any_failed=0 summary=()
  mkdir -p build/test-logs
  for part in "${parts[@]}"; do
    log=build/test-logs/$part.log
    set +e
    ( set -e; "test_$part" ) 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    read -r passed failed unfinished < <(count "$part" "$log")
    if ((status != 0 && failed == 0)); then
      failed=1  # its tests passed, yet the part failed (a crash of the runner, a leak at exit)
    fi
    ((failed == 0)) || any_failed=1
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    what=$(describe "$part")
    [ -z "$unfinished" ] || what="stopped before its tests ran"
    summary+=("$(printf '%-9s %d passed, %d failed  (%s; log: %s)' "$part:" "$passed" "$failed" "$what" "$log")")
  done
  echo
  printf '%s\n' "${summary[@]}"
  echo "$total_passed passed, $total_failed failed"
  return $any_failed
}

# --- the actions ---------------------------------------------------------------

case "$action" in
  run)
    if [ -n "$elm" ]; then
      # The ELM327 adapter library's folder; the port reaches the library
      # through its own environment variable, which it reads at each find.
      build build -- ZarvoExample_elm327 qelzar40_elm327
      ZARVO_ELM=$elm exec build/bin/elm327/ZarvoExample
    fi
    if [ -n "$j1708" ]; then
      # The J1708 library's folder, likewise.
      build build -- ZarvoExample_j1708 qelzar40_j1708
      ZARVO_J1708=$j1708 exec build/bin/j1708/ZarvoExample
    fi
    if [ -n "$bus" ]; then
      # The library's own parser judges the value (zarvo-bus-check), before
      # the window is built.
      build build -- zarvo-bus-check
      checked=0
      verdict=$(build/bin/bus/zarvo-bus-check "$bus") || checked=$?
      [ -z "$verdict" ] || printf '%s\n' "$verdict"
      if ((checked != 0)); then
        if ((checked == 2)); then
          echo "--bus \"$bus\": the real-bus library refuses this value (above)." >&2
          exit 1
        fi
        echo "--bus \"$bus\": the real-bus library would find no device there (above)." >&2
        # Only for an interface that is missing (not for a value refused, nor
        # for one that is there but no CAN interface): how to make it.
        missing=$(printf '%s\n' "$verdict" | sed -n 's/^[^:]*: \([^ ]*\) (missing;.*/\1/p')
        for interface in $missing; do
          if [[ $interface != vcan* ]]; then
            echo "$interface is missing: is its adapter plugged in? (ip link lists the interfaces there are)" >&2
            continue
          fi
          if [ -d /sys/module/vcan ] || modinfo vcan >/dev/null 2>&1; then
            echo "$interface is missing; a virtual CAN bus of that name, with the kernel module vcan:" >&2
          else
            echo "$interface is missing, and this kernel ($(uname -r)) has no vcan module (modinfo vcan" >&2
            echo "finds none): Debian's own kernels have it (package linux-image-amd64); on one of them:" >&2
          fi
          echo "  sudo modprobe vcan && sudo ip link add dev $interface type vcan && sudo ip link set up $interface" >&2
        done
        exit 1
      fi
      build build -- "$bus_program_target" "$bus_library_target"
      # The program ignores its arguments: the choice of interfaces reaches
      # the real-bus library through its own environment variable.
      ZARVO_BUS=$bus exec "$bus_program"
    fi
    build build -- ZarvoExample qelzar40
    exec build/bin/ZarvoExample
    ;;
  test)
    if [ "$part" = all ]; then
      run_tests suite sanitize fuzz bus
    else
      run_tests "$part"
    fi
    ;;
  package)
    package
    ;;
  bench)
    build build
    build/bin/zarvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
    (($#)) || exec build/bin/zarvo_realtime_flood --peers --seconds "${ZARVO_FLOOD_SECONDS:-80}"
    ;;
  fuzz)
    fuzz_targets "$fuzz_seconds"
    ;;
  soak)
    build build -- zarvo_soak qelzar40
    exec build/bin/zarvo_soak "$@"
    ;;
esac
