#!/bin/sh
# Sets a fresh machine up (the Debian packages, when one is missing) and
# configures the test build in build/test: AddressSanitizer and UBSan at -O1,
# as tools/test.sh and tools/refimages.sh both build it.
#
# Line tables only (-g1): the sanitizers' reports still name file and line,
# inlined frames too, and a fresh build compiles in a sixth less time.
# The test programs start once per test, some nine hundred times: linked
# position-dependent, the loader has none of their ~900k relocations to apply
# (a third of each start); lld links them in half the time of GNU ld.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_packages.sh" --if-missing
link=-no-pie
command -v ld.lld >/dev/null && link="-fuse-ld=lld $link"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVALE_SANITIZE=ON \
  -DLUMAVALE_BENCH=OFF -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
