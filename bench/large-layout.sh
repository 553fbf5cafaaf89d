#!/usr/bin/env bash
# A layout at its size bound, measured from outside: the real program started by hand on a private
# virtual display over a layout.json that holds the user's arrangement of the sample applications
# (as an earlier start left it, with its icon cache) followed by N entries naming bundles that are
# not there (157,500 by default, about 30 MB, inside the 32 MiB a start reads). The start reads the
# layout, shows the grid, scans, prunes every absent bundle and saves. From /proc and the log:
#   show_s       seconds from the exec to the grid shown (the program's log line)
#   main_cpu_s   CPU seconds of the main thread until the start-up work is done
#   cpu_s        CPU seconds of the whole process until then
#   peak_mb      peak resident memory (VmHWM)
#   idle_rss_mb  resident memory once the start-up work is done (pruned and saved)
#   saved_kb     the size of layout.json the start left
#
# Usage: bench/large-layout.sh [build folder]
# CORVANTA_LARGE_LAYOUT_ENTRIES  absent entries in the layout (default 157500)
# CORVANTA_LARGE_LAYOUT_RUNS     runs (default 3); each run prints its own line
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
entries=${CORVANTA_LARGE_LAYOUT_ENTRIES:-157500}
runs=${CORVANTA_LARGE_LAYOUT_RUNS:-3}
watch=$build/bench/corvanta_screenwatch
apps=$build/sample-apps

if [ "${CORVANTA_LARGE_LAYOUT_DISPLAY:-}" != 1 ]; then
  [ -x "$watch" ] && [ -x "$build/corvanta" ] || { echo "build $build first (bash scripts/build.sh)" >&2; exit 1; }
  [ -d "$apps" ] || timeout 600 env QT_QPA_PLATFORM=offscreen "$build/tools/corvanta_sample_apps" "$apps" >/dev/null
  echo "Machine: $(nproc) cores; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Layout: the sample applications and $entries entries naming absent bundles"
  for _ in $(seq 1 "$runs"); do
    timeout 600 xvfb-run -a -s "-screen 0 1440x900x24" env CORVANTA_LARGE_LAYOUT_DISPLAY=1 "$0" "$build"
  done
  exit 0
fi

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/Corvanta"
# The pinch question is taken as answered, as on any machine past its first start.
printf "[General]\ncom.corvanta.didAskFourFingerPinchTakeover=true\n" >"$work/config/Corvanta/Corvanta.conf"
log=$work/state/Corvanta/Corvanta.log
layout=$work/data/Corvanta/layout.json
start() {
  env HOME="$work" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" CORVANTA_APPLICATION_DIRS="$apps:$apps/Utilities" CORVANTA_SYSLOG=0 QT_QPA_PLATFORM=xcb \
    "$build/corvanta" "$@" 2>/dev/null &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  timeout 30 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
  pid=
}

# An earlier start, hidden, leaves the arrangement of the sample applications and their icons.
start --launched-at-login
for _ in $(seq 1 600); do
  [ -f "$log" ] && grep -q "布局已更新" "$log" && break
  sleep 0.05
done
timeout 300 "$watch" idle "$pid" 120 >/dev/null || true
stop
# The absent entries follow the user's own pages, in the form the program writes.
python3 - "$layout" "$entries" <<'PYTHON'
import json, sys, uuid
path, count = sys.argv[1], int(sys.argv[2])
with open(path, encoding="utf-8") as f:
    store = json.load(f)
def uid(): return str(uuid.uuid4()).upper()
def app(n):
    return {"app": {"_0": {"id": uid(), "name": "Absent %06d" % n, "bundleIdentifier": "com.example.absent%06d" % n,
                           "url": "file:///opt/absent/Absent %06d.app" % n, "isHidden": False}}}
scene = next(s for s in store["scenes"] if s["id"] == store["currentSceneID"])
for first in range(0, count, 35):
    scene["layout"]["pages"].append({"id": uid(), "entries": [app(n) for n in range(first, min(count, first + 35))]})
with open(path, "w", encoding="utf-8") as f:
    f.write(json.dumps(store, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/"))
PYTHON
rm -f "$log"
size_mb=$(awk -v b="$(stat -c %s "$layout")" 'BEGIN { printf "%.1f", b / 1048576 }')

# Started by hand: the splash, then the grid.
start_ns=$(date +%s%N)
start
shown_s=timeout
for _ in $(seq 1 12000); do
  if [ -f "$log" ] && grep -q "Tilehall shown — isVisible=true" "$log"; then
    shown_s=$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
timeout 300 "$watch" idle "$pid" 240 >/dev/null || true
# The save follows the prune half a second later; the process is idle well after it.
sleep 1
tick=$(getconf CLK_TCK)
cpu() { awk -v tick="$tick" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.2f", (f[12] + f[13]) / tick }' "$1"; }
status_mb() { awk -v key="$1:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
echo "layout_mb=$size_mb show_s=$shown_s main_cpu_s=$(cpu "/proc/$pid/task/$pid/stat") cpu_s=$(cpu "/proc/$pid/stat")" \
  "peak_mb=$(status_mb VmHWM) idle_rss_mb=$(status_mb VmRSS) saved_kb=$(( $(stat -c %s "$layout") / 1024 ))"
