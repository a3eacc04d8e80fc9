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

"$root/tools/install_packages.sh" --if-missing

# Line tables only (-g1): the sanitizers' reports still name file and line,
# inlined frames too, and a fresh build compiles in a sixth less time.
# The test programs start once per test, some nine hundred times: linked
# position-dependent, the loader has none of their ~900k relocations to apply
# (a third of each start); lld links them in half the time of GNU ld.
link=-no-pie
command -v ld.lld >/dev/null && link="-fuse-ld=lld $link"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVALE_SANITIZE=ON -DLUMAVALE_BENCH=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"
export LUMAVALE_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_FRAMEBUFFER_ACCELERATION=0
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
if [ $# -gt 0 ]; then
  # A filtered run (arguments for ctest) leaves the fuzzing out.
  exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"
fi
# The fuzz targets build and run beside the tests, at a lower priority: the
# whole test programs at the end of the run leave most cores idle.
mkdir -p "$root/build"
nice -n 10 "$root/tools/fuzz.sh" ci >"$root/build/fuzz-ci.log" 2>&1 &
fuzz=$!
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=$?
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
cat "$root/build/fuzz-ci.log"
[ "$fuzz_status" -eq 0 ] || echo "test.sh: the fuzzing failed ($root/build/fuzz-ci.log)" >&2
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
