#!/bin/sh
# Installs the Debian packages of tools/packages.txt (as root, or through sudo).
set -e
pkgs=$(grep -v '^#' "$(dirname "$0")/packages.txt" | tr '\n' ' ')
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $pkgs
