#!/bin/sh
# Installs the Debian packages of tools/packages.txt (as root, or through sudo).
# --dry-run prints the commands instead of running them.
set -e
run=
if [ "$1" = "--dry-run" ]; then run=echo; fi
pkgs=$(grep -v '^#' "$(dirname "$0")/packages.txt" | tr '\n' ' ')
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$run $SUDO apt-get update -qq
# sudo would drop the variable from its environment: it goes inside.
$run $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $pkgs
