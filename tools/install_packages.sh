#!/bin/sh
# Installs the Debian packages of tools/packages.txt (as root, or through sudo).
# --if-missing does so only when one of them is not installed (the test and
# picture commands set a fresh machine up this way); --dry-run prints the
# commands instead of running them.
set -e
run=
case "$1" in
--dry-run) run=echo ;;
--if-missing)
  missing=
  for pkg in $(grep -v '^#' "$(dirname "$0")/packages.txt"); do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' ||
      missing="$missing $pkg"
  done
  [ -n "$missing" ] || exit 0
  echo "installing the packages (missing:$missing)"
  ;;
esac
pkgs=$(grep -v '^#' "$(dirname "$0")/packages.txt" | tr '\n' ' ')
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$run $SUDO apt-get update -qq
# sudo would drop the variable from its environment: it goes inside.
$run $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $pkgs
