#!/bin/sh
# Coverage-guided fuzzing of every reader of outside bytes: clang + libFuzzer
# with AddressSanitizer and UBSan, the libraries under test instrumented too.
#
#   tools/fuzz.sh ci            build into build/fuzz, then run every target over
#                               its corpus for a bounded time, several at once
#   tools/fuzz.sh run TARGET [libFuzzer flags]
#                               one target until stopped (Ctrl-C), e.g.
#                               -max_total_time=600 or -fork=3
#   tools/fuzz.sh list          the targets
#
# An allocation past 512 MB, a process past 512 MB, or an input that takes
# longer than the per-input timeout is a finding, like a crash. A finding
# fails the run; libFuzzer saves its input under build/fuzz/findings/.
# Settings: FUZZ_SECONDS (ci: wall seconds of the fuzzing, default 75),
# FUZZ_JOBS (targets at once, default the core count), FUZZ_TIMEOUT (seconds
# per input, default 10), FUZZ_BUILD (build folder, default build/fuzz).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
corpus="$root/tests/fuzz/corpus"
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
timeout=${FUZZ_TIMEOUT:-10}

export LUMAVALE_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_FRAMEBUFFER_ACCELERATION=0
# Our own sanitizer settings, whatever the caller's (tools/test.sh sets its own):
# a small quarantine keeps the process size about the program, not the sanitizer.
export ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1

targets() {
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp; done
}

configure() {
  if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is missing (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 2
  fi
  # lld links the two dozen instrumented targets in a fraction of the time.
  link=
  command -v ld.lld >/dev/null && link=-fuse-ld=lld
  [ -f "$build/CMakeCache.txt" ] ||
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_EXE_LINKER_FLAGS="$link" \
      -DLUMAVALE_SANITIZE=ON -DLUMAVALE_LIBFUZZER=ON -DLUMAVALE_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" >/dev/null
}

# cpu_seconds PROGRAM ARGS...: runs it (for ten time-outs at most) and prints
# the CPU seconds it took; fails when it fails or does not end.
cpu_seconds() {
  /usr/bin/python3 - "$((timeout * 10))" "$@" <<'PY'
import resource, subprocess, sys
try:
    code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=float(sys.argv[1])).returncode
except subprocess.TimeoutExpired:
    sys.exit(1)
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.1f" % (use.ru_utime + use.ru_stime))
sys.exit(code != 0)
PY
}

# flags TARGET: the run settings every target gets.
flags() {
  mkdir -p "$build/corpus/$1" "$build/findings"
  echo "-rss_limit_mb=512 -malloc_limit_mb=512 -timeout=$timeout" \
       "-artifact_prefix=$build/findings/$1- -print_final_stats=1"
}

case "$1" in
list)
  targets
  ;;
run)
  [ -n "$2" ] || { echo "usage: tools/fuzz.sh run TARGET [libFuzzer flags]" >&2; exit 2; }
  t=$2
  shift 2
  configure
  cmake --build "$build" -j "$jobs" --target "$t"
  echo "fuzz: $t, findings go to $build/findings/$t-*"
  # New inputs go to the build's corpus; the seeds in the tree stay as they are.
  exec "$build/tests/fuzz/$t" $(flags "$t") "$@" "$build/corpus/$t" "$corpus/$t"
  ;;
ci-one)
  # One target of a ci run (from xargs).
  t=$2
  "$build/tests/fuzz/$t" $(flags "$t") -max_total_time="$FUZZ_EACH" \
    "$build/corpus/$t" "$corpus/$t" >"$build/logs/$t.log" 2>&1 || touch "$build/logs/$t.failed"
  ;;
ci)
  start=$(date +%s)
  configure
  cmake --build "$build" -j "$jobs" --target fuzz_targets
  built=$(date +%s)
  # Inputs come in exactly sized blocks: a read one past the end is reported.
  probe_seed=$(ls "$corpus/fuzz_kit_ini/"* | head -n 1)
  if "$build/tests/fuzz/fuzz_driver_overread" "$probe_seed" 2>&1 | grep -q heap-buffer-overflow; then :; else
    echo "fuzz: a read past an input was not reported" >&2
    exit 1
  fi
  n=$(targets | wc -l)
  seconds=${FUZZ_SECONDS:-75}
  # Every target gets the same share of the wall time on the cores.
  each=$(( seconds * jobs / n ))
  [ "$each" -ge 10 ] || each=10
  mkdir -p "$build/logs"
  rm -f "$build/logs"/*.failed
  export FUZZ_EACH=$each
  targets | xargs -P "$jobs" -n 1 "$root/tools/fuzz.sh" ci-one
  status=0
  for t in $(targets); do
    execs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$build/logs/$t.log" | tail -n 1)
    if [ -f "$build/logs/$t.failed" ] && grep -q "ERROR: libFuzzer: timeout" "$build/logs/$t.log"; then
      # The time-out counts wall time: on a loaded machine a target waits for
      # a core. The input is run again alone; only one that takes the
      # time-out in CPU time itself (or never ends) is a finding.
      unit=$(sed -n "s/.*Test unit written to //p" "$build/logs/$t.log" | tail -n 1)
      if cpu=$(cpu_seconds "$build/tests/fuzz/$t" -timeout=0 -rss_limit_mb=512 \
                 -malloc_limit_mb=512 "$unit") &&
         [ "$(echo "$cpu" | cut -d. -f1)" -lt "$timeout" ]; then
        echo "fuzz: $t ${each}s, ${execs:-?} inputs, nothing found (an input over the ${timeout}s" \
             "time-out under load takes ${cpu}s of CPU alone: the machine's wait, not a finding)"
        rm -f "$unit" "$build/logs/$t.failed"
        continue
      fi
    fi
    if [ -f "$build/logs/$t.failed" ]; then
      status=1
      echo "fuzz: $t FOUND A FAULT (log $build/logs/$t.log)"
      grep -E "^SUMMARY|ERROR: libFuzzer|artifact_prefix|Test unit written to" "$build/logs/$t.log" | sed 's/^/  /'
    else
      echo "fuzz: $t ${each}s, ${execs:-?} inputs, nothing found"
    fi
  done
  echo "fuzz: build $((built - start))s, fuzzing $(( $(date +%s) - built ))s"
  exit $status
  ;;
*)
  echo "usage: tools/fuzz.sh ci | run TARGET [libFuzzer flags] | list" >&2
  exit 2
  ;;
esac
