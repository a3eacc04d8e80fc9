#!/bin/sh
# The shared data pack after the tests: nothing in it written since it was
# made. The copies of the pack share its large files and some tests link to
# its folders, so a test writing through one would change it for every test
# after it.
set -e
pack=$1
[ -f "$pack/.complete" ] || { echo "no complete data pack in $pack" >&2; exit 1; }
changed=$(find "$pack" -newer "$pack/.complete")
if [ -n "$changed" ]; then
  echo "the tests changed the shared data pack ($pack):" >&2
  echo "$changed" | sed "s|^$pack/||; s|^|  |" >&2
  exit 1
fi
