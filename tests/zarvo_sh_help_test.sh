#!/usr/bin/env bash
# zarvo.sh's help: --help, help and ACTION --help print on standard output
# what each action does and exit 0, before anything is installed or built;
# a wrong use prints the usage on standard error and exits 2.
set -uo pipefail

script=${1:?usage: $0 ZARVO_SH}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME ARGS...: the script's status, standard output and error.
run() {
  "$script" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
}

for asked in --help -h help; do
  run "$asked"
  ((status == 0)) || fail "$asked: exit $status"
  [ ! -s "$scratch/err" ] || fail "$asked: wrote on standard error: $(cat "$scratch/err")"
  for action in run test package bench fuzz soak; do
    grep -q "zarvo.sh $action" "$scratch/out" || fail "$asked: says nothing of $action"
  done
done

# Each action's own part, the same text as in the whole help.
run --help
cp "$scratch/out" "$scratch/all"
for action in run test package bench fuzz soak; do
  for asked in --help -h; do
    run "$action" "$asked"
    ((status == 0)) || fail "$action $asked: exit $status"
    [ ! -s "$scratch/err" ] || fail "$action $asked: wrote on standard error"
    head -1 "$scratch/out" | grep -q "zarvo.sh $action" || fail "$action $asked: begins $(head -1 "$scratch/out")"
    (($(wc -l <"$scratch/out") >= 2)) || fail "$action $asked: says nothing of what it does"
    grep -qFf "$scratch/out" "$scratch/all" || fail "$action $asked: not the text of --help"
  done
done

for wrong in "" bogus "test nothing" "run --nothing"; do
  # shellcheck disable=SC2086  # the words of a wrong use, split on purpose
  run $wrong
  ((status == 2)) || fail "'$wrong': exit $status, not 2"
  [ ! -s "$scratch/out" ] || fail "'$wrong': wrote on standard output"
  grep -q '^usage: ' "$scratch/err" || fail "'$wrong': no usage on standard error"
done

((failures == 0)) && echo "zarvo.sh's help: all well"
exit $((failures != 0))
