#!/bin/sh
# Installs what the game needs (when something is missing), builds it, makes
# the sample data pack, starts the local account-service peer and plays the
# game in a window.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/tools/install_packages.sh" --if-missing
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMAVALE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --build "$build" --target datapack
cd "$build/gamedata"
exec "$root/tools/servicepeer/run_with_peer.sh" "$build/lumavale"
