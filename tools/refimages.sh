#!/bin/sh
# Remakes every reference picture of tests/reference after an intended change
# of what the screens show, checks that a second run matches them, and writes
# tests/reference/index.html, a contact sheet of every picture with its name.
# Sets a fresh machine up as tools/test.sh does (the Debian packages), builds
# what it needs in build/test (the test build of tools/test.sh) and makes the
# sample data pack there when it is missing or out of date.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
refs="$root/tests/reference"
jobs=${LUMAVALE_JOBS:-$(nproc 2>/dev/null || echo 2)}
"$root/tools/configure-test-build.sh"
cmake --build "$build" -j "$jobs" --target test_refimg kpdwriter dftwriter
/usr/bin/python3 "$root/tools/datagen/make_data.py" --once --out "$build/testdata/gamedata" \
  --tools "$build/tools" >/dev/null
export LUMAVALE_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_FRAMEBUFFER_ACCELERATION=0
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
export LUMAVALE_TEST_DATAPACK="$build/testdata/gamedata"
mkdir -p "$refs" "$build/tests"
# A picture no screen makes any more goes with the old ones.
rm -f "$refs"/*.png "$refs"/*.png.part
cd "$build/tests"
LUMAVALE_REFIMG_UPDATE=1 ./test_refimg --gtest_brief=1
# The same frames again, compared: a screen that does not repeat fails here.
rm -rf "$build/refimg-failures"
if ! ./test_refimg --gtest_brief=1; then
  echo "refimages: a second run does not match the pictures just made (see $build/refimg-failures)" >&2
  exit 1
fi
/usr/bin/python3 - "$refs" <<'PY'
import html, pathlib, sys
refs = pathlib.Path(sys.argv[1])
names = sorted(p.stem for p in refs.glob("*.png"))
cells = "\n".join(
    '<figure><a href="%s.png"><img src="%s.png" width="426" height="240" alt=""></a>'
    '<figcaption>%s</figcaption></figure>' % (html.escape(n), html.escape(n), html.escape(n))
    for n in names)
(refs / "index.html").write_text(
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Lumavale reference screens</title>\n"
    "<style>body{font-family:sans-serif;background:#222;color:#eee}"
    "figure{display:inline-block;margin:6px}figcaption{font-size:13px}</style></head>\n"
    "<body><h1>Reference screens (%d)</h1>\n%s\n</body></html>\n" % (len(names), cells),
    encoding="utf-8")
print("refimages: %d pictures, contact sheet %s" % (len(names), refs / "index.html"))
PY
