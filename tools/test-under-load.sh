#!/bin/sh
# Runs the README's test command several times in a row (3 unless
# LUMAVALE_LOAD_ROUNDS says otherwise) while one busy process per core keeps
# the whole machine loaded: tests on the virtual clock must pass however
# slowly the real threads, the disk and the service peer get their turn.
# Arguments go to ctest, e.g. -R 'GameRoad|PlayStart' --repeat until-fail:10.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${LUMAVALE_LOAD_ROUNDS:-3}
cores=$(nproc 2>/dev/null || echo 2)

hogs=
stop_hogs() {
  for pid in $hogs; do kill "$pid" 2>/dev/null || true; done
  hogs=
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM

# Build first, without the load, so that only the tests run under it.
"$root/tools/test.sh" -N >/dev/null

i=0
while [ "$i" -lt "$cores" ]; do
  sh -c 'while :; do :; done' &
  hogs="$hogs $!"
  i=$((i + 1))
done
echo "test-under-load: $cores busy processes:$hogs"

round=1
while [ "$round" -le "$rounds" ]; do
  echo "test-under-load: round $round of $rounds"
  if ! "$root/tools/test.sh" "$@"; then
    echo "test-under-load: round $round failed"
    exit 1
  fi
  round=$((round + 1))
done
echo "test-under-load: $rounds rounds passed under load"
