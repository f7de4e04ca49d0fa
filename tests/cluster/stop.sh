#!/usr/bin/env bash
# Stops the daemons that tests/cluster/start.sh DIR started, by the pids it recorded (newest
# first), and waits for them to end; a daemon still there after 10 s is killed.
#
#   bash tests/cluster/stop.sh DIR
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: stop.sh DIR" >&2; exit 2; }
pids="$1/pids"
[ -f "$pids" ] || exit 0

# Only a live process still running the daemon that was started is signalled.
ours() { [ -d "/proc/$2" ] && [ "$(cat "/proc/$2/comm" 2>/dev/null)" = "$1" ]; }

tac "$pids" | while read -r name pid; do
  ours "$name" "$pid" || continue
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do ours "$name" "$pid" || break; sleep 0.05; done
  if ours "$name" "$pid"; then
    echo "stop.sh: $name ($pid) did not stop; killing it" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
done
rm -f "$pids"
