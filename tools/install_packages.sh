#!/bin/sh
# Installs the Debian packages of tools/packages.txt (as root, or through sudo;
# without either it says what to run as root). --if-missing does so only when
# one of them is not installed (the run, test and picture commands set a
# fresh machine up this way); --dry-run prints the commands instead of
# running them.
set -e
run=
list="$(dirname "$0")/packages.txt"
pkgs=$(grep -v '^#' "$list" | tr '\n' ' ')
missing=
for pkg in $pkgs; do
  dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' ||
    missing="$missing $pkg"
done
case "$1" in
--dry-run) run=echo ;;
--if-missing)
  [ -n "$missing" ] || exit 0
  echo "installing the packages (missing:$missing)"
  ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  SUDO=
elif command -v sudo >/dev/null 2>&1; then
  SUDO=sudo
elif [ -z "$run" ]; then
  [ -n "$missing" ] || exit 0
  echo "$(basename "$0"): these Debian packages are missing:$missing" >&2
  echo "There is no sudo here: install them as root, then run this command again:" >&2
  echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $pkgs" >&2
  exit 1
fi
$run $SUDO apt-get update -qq
# sudo would drop the variable from its environment: it goes inside.
$run $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $pkgs
