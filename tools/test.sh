#!/bin/sh
# Sets the machine up when it lacks a package of tools/packages.txt (a fresh
# Debian 12: through tools/install_packages.sh, with sudo when not root),
# builds the game and its tests with AddressSanitizer and UBSan (-O1), makes
# the sample data pack and runs every test headless: each test in a process
# of its own, and each test program whole as well; beside them the fuzz
# targets run over their corpora for a bounded time (tools/fuzz.sh ci).
# Arguments go to ctest (e.g. -R GameRoad --repeat until-fail:5).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)

"$root/tools/configure-test-build.sh"
# The fuzz targets build and run beside the test build and the tests, at a
# lower priority: they take the cores the links and the whole test programs
# at the end leave idle. A filtered run (arguments for ctest) leaves them out.
# A session of its own, so that a failed build can stop all of it; the
# scheduler shares the cores out by session, so its share is lowered too.
fuzz=
if [ $# -eq 0 ]; then
  mkdir -p "$root/build"
  setsid sh -c 'echo 10 >/proc/self/autogroup 2>/dev/null; exec nice -n 10 "$0" ci' \
    "$root/tools/fuzz.sh" >"$root/build/fuzz-ci.log" 2>&1 &
  fuzz=$!
fi
stop_fuzz() { [ -z "$fuzz" ] || kill -TERM "-$fuzz" 2>/dev/null || :; }
# The data pack (encoders on every core, some twenty seconds or more) is made
# while the rest builds: the tests of the game wait for it otherwise. Should it
# fail here, its ctest entry makes it again and shows why.
cmake --build "$build" -j "$jobs" --target kpdwriter dftwriter || { stop_fuzz; exit 1; }
/usr/bin/python3 "$root/tools/datagen/make_data.py" --once --out "$build/testdata/gamedata" \
  --tools "$build/tools" >"$build/datapack.log" 2>&1 &
pack=$!
cmake --build "$build" -j "$jobs" || { stop_fuzz; wait "$pack" || :; exit 1; }
wait "$pack" || echo "test.sh: the data pack was not made ($build/datapack.log); the tests try again" >&2
built=$(date +%s)
export LUMAVALE_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_FRAMEBUFFER_ACCELERATION=0
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
# A test runs on every core already: the drawing's helper threads would only
# take the cores from the other tests (18 % longer for the scripted game runs).
# The banding test asks for its threads itself.
export LUMAVALE_GFX_THREADS=1
# The tests' temporary folder is the run's own, in the build folder (where
# the data pack is, so copies of the pack can share its files); the run
# fails when the tests leave anything there. The game's per-user temporary
# folder is made there too, not in the desktop session's runtime folder, so
# a game the developer is playing meanwhile keeps its own.
tmp=$(mktemp -d "$build/tmp.XXXXXX")
export TMPDIR="$tmp"
unset XDG_RUNTIME_DIR
trap 'stop_fuzz; rm -rf "$tmp"; exit 130' INT TERM
# What the tests left in their temporary folder: nothing but the game's
# per-user temporary folder, and that empty.
check_tmp() {
  own="lumavale-$(id -u)"
  left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 1 ! -name "$own" &&
         if [ -d "$own" ]; then find "$own" -mindepth 1 -maxdepth 1; fi)
  if [ -n "$left" ]; then
    echo "test.sh: the tests left these in their temporary folder ($tmp):" >&2
    echo "$left" | sed 's|^\./||; s|^|  |' >&2
    rm -rf "$tmp"
    return 1
  fi
  rm -rf "$tmp"
}
if [ $# -gt 0 ]; then
  status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@" || status=$?
  check_tmp || status=1
  exit $status
fi
status=0
# The game program's single tests are its whole run again (tests/CMakeLists.txt).
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE game_single || status=$?
tested=$(date +%s)
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
cat "$root/build/fuzz-ci.log"
echo "test.sh: set-up and build $((built - start)) s, tests $((tested - built)) s," \
  "all $(( $(date +%s) - start )) s on $jobs cores"
[ "$fuzz_status" -eq 0 ] || echo "test.sh: the fuzzing failed ($root/build/fuzz-ci.log)" >&2
check_tmp || status=1
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
