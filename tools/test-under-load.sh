#!/bin/sh
# Runs the README's test command several times in a row (3 unless
# LUMAVALE_LOAD_ROUNDS says otherwise) while the machine is kept loaded: tests
# on the virtual clock must pass however slowly the real threads, the disk and
# the service peer get their turn.
#
# The load (LUMAVALE_LOAD):
#   build  (default) clean Release builds of the project one after another, at
#          twice as many jobs as cores: compilers and linkers that take the
#          cores, the memory and the disk in bursts, as on a developer's machine
#   spin   one busy process per core
# Arguments go to ctest, e.g. -R 'GameRoad|PlayStart' --repeat until-fail:10
# (without them each round is the whole test command, fuzzing included).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${LUMAVALE_LOAD_ROUNDS:-3}
load=${LUMAVALE_LOAD:-build}
cores=$(nproc 2>/dev/null || echo 2)

loaders=
stop_load() {
  # Each loader leads a session of its own: the whole build goes with it.
  for pid in $loaders; do kill -TERM "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  loaders=
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# Build first, without the load, so that only the tests run under it.
"$root/tools/test.sh" -N >/dev/null

case "$load" in
build)
  dir="$root/build/load"
  setsid sh -c '
    while :; do
      rm -rf "$1"
      cmake -S "$2" -B "$1" -DCMAKE_BUILD_TYPE=Release -DLUMAVALE_TESTS=OFF >/dev/null 2>&1
      cmake --build "$1" -j "$3" >/dev/null 2>&1 || sleep 1
    done' load-build "$dir" "$root" $((cores * 2)) &
  loaders=$!
  echo "test-under-load: clean Release builds at -j $((cores * 2)) in $dir (session $loaders)"
  ;;
spin)
  i=0
  while [ "$i" -lt "$cores" ]; do
    setsid sh -c 'while :; do :; done' &
    loaders="$loaders $!"
    i=$((i + 1))
  done
  echo "test-under-load: $cores busy processes:$loaders"
  ;;
*)
  echo "test-under-load: LUMAVALE_LOAD is build or spin, not '$load'" >&2
  exit 2
  ;;
esac

round=1
while [ "$round" -le "$rounds" ]; do
  echo "test-under-load: round $round of $rounds, $(date '+%H:%M:%S'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  started=$(date +%s)
  if ! "$root/tools/test.sh" "$@"; then
    echo "test-under-load: round $round failed after $(( $(date +%s) - started )) s"
    exit 1
  fi
  echo "test-under-load: round $round passed in $(( $(date +%s) - started )) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  round=$((round + 1))
done
echo "test-under-load: $rounds rounds passed under load"
