#!/bin/sh
# Runs a command with the local account-service peer beside it:
#   tools/servicepeer/run_with_peer.sh <command> [arguments...]
# The peer keeps its state in $LUMAVALE_PEER_DIR (default ./.servicepeer) and listens
# on $LUMAVALE_PEER_PORT (default any free port). The command sees LUMAVALE_API_BASE,
# LUMAVALE_WEB_BASE, LUMAVALE_MAINTENANCE_URL, LUMAVALE_CA_FILE and LUMAVALE_PEER_PORT;
# the peer is stopped afterwards, also when the command fails, and the command's
# exit code is passed on.
set -u
if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=${LUMAVALE_PEER_DIR:-$PWD/.servicepeer}
mkdir -p "$dir" || exit 1
dir=$(cd "$dir" && pwd)
ready="$dir/ready.$$"
rm -f "$ready"

/usr/bin/python3 "$here/peer.py" --dir "$dir" --port "${LUMAVALE_PEER_PORT:-0}" \
  --ready-file "$ready" >"$dir/peer.log" 2>&1 &
peer=$!

stop_peer() {
  if kill -0 "$peer" 2>/dev/null; then
    kill -TERM "$peer" 2>/dev/null
    wait "$peer" 2>/dev/null
  fi
  rm -f "$ready"
}
trap stop_peer EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Wait for the peer to accept connections (30 s at most).
tries=0
while [ ! -s "$ready" ]; do
  if ! kill -0 "$peer" 2>/dev/null; then
    echo "run_with_peer: the service peer did not start:" >&2
    cat "$dir/peer.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    echo "run_with_peer: the service peer did not get ready in time" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(cat "$ready")

export LUMAVALE_PEER_PORT="$port"
export LUMAVALE_API_BASE="https://127.0.0.1:$port"
export LUMAVALE_WEB_BASE="https://127.0.0.1:$port"
export LUMAVALE_MAINTENANCE_URL="https://127.0.0.1:$port/maintenance"
export LUMAVALE_CA_FILE="$dir/ca.pem"

"$@"
status=$?
exit "$status"
