#!/usr/bin/env bash
# The real program measured from outside, as a person would see it: on a private 1440x900 virtual
# display with a desktop picture, at 40, 300 and 3,000 generated applications (bundles made like
# the sample applications, icons included). An X client (corvanta_screenwatch) compares root-window
# images (the search field's caret left out), presses the keys and reads /proc:
#   key to first changed pixel, show and hide fps and worst frame gap, time until the screen is
#   still; page flips by wheel and by drag; CPU while shown and still and while hidden; resident
#   memory after 20 show/hide cycles; time from start until background work is done.
#   Then ten rounds of typing a letter that every generated application matches and Backspace
#   (key to first changed pixel, memory before, after and once hidden), and two later starts with
#   the layout and icon cache the earlier one left (CPU and peak memory until the background work
#   is done, beside the first start's).
# A third table pages through every page with the mouse wheel after a later start, at 300, 3,000
# and 12,000 applications (see paging_run), and jumps by the page dots from the last page to the
# first; beside it, the same notches given to the paging floors (corvanta_pagingfloor), with the
# display server's CPU.
# Each figure is printed beside its goal; the table is also written to $build/shell-perf.md.
#
# Usage: bench/shell-perf.sh [build folder] [paging]
#   "paging" runs the paging table alone.
# CORVANTA_PERF_RUNS    runs as "count[@cpus]" (default "40 300 3000 300@0,1"; @cpus pins the
#                       program with taskset, the observer stays on the other cores)
# CORVANTA_PERF_ROUNDS  show/hide rounds per run (default 5)
# CORVANTA_PERF_STILL   seconds of the still and hidden CPU windows (default 60 and 30)
# CORVANTA_PERF_WALLPAPER  the desktop picture (empty: none)
# CORVANTA_PERF_MERGE   new applications onto a layout, "placed+new" (default "3000+1000"; empty: none)
# CORVANTA_PERF_SCREEN_RUNS  the second table: runs as "count:screen:picture" (default
#                       "300:1440x900:none 300:1440x900:4k 300:1920x1080:4k 300:3840x2160:4k"; picture
#                       "none", "4k" (3840x2160) or "huge" (8000x8000); empty: no second table)
# CORVANTA_PERF_PAGING_RUNS  the paging table: application counts as "count[@cpus]" (default
#                       "300 3000 12000"; empty: no paging table; @cpus, a comma list, pins the
#                       program and the floors there, the display server and the observer elsewhere)
# CORVANTA_PERF_PAGING_PASSES  passes through every page per run (default 5; the first two are
#                       watched flip by flip, the others only timed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${CORVANTA_PERF_RUNS:-"40 300 3000 300@0,1"}
rounds=${CORVANTA_PERF_ROUNDS:-5}
still=${CORVANTA_PERF_STILL:-60}
hidden=$(( still / 2 ))
watch=$build/bench/corvanta_screenwatch
generator=$build/tools/corvanta_sample_apps

# ---- new applications merged onto a placed layout ----
# A running copy that has placed P applications (a tree of P + N generated bundles, the last N
# kept aside) is shown and hidden once; the N bundles are then installed and the grid shown, which
# rescans. Measured: the hide key pressed the moment the scan is reported (key to first changed
# pixel: the merge's main-thread work holds it), and the merge's own main-thread time (the
# program's log). Then, three times, a start over the placed layout that finds the N new ones,
# ended by SIGTERM the moment its scan is reported (signal to the exit).
merge_rows() {
  local out=$1 setup=${CORVANTA_PERF_MERGE-3000+1000}
  [ -n "$setup" ] || return 0
  local placed=${setup%+*} added=${setup#*+} file
  local total=$(( placed + added ))
  for count in "$total"; do
    if [ ! -f "$build/perf-apps/$count/.corvanta-sample-apps" ]; then
      mkdir -p "$build/perf-apps"
      timeout 1800 env QT_QPA_PLATFORM=offscreen "$generator" "$build/perf-apps/$count" "$count" >/dev/null
    fi
  done
  file=$(mktemp)
  timeout 900 xvfb-run -a -s "-screen 0 1440x900x24" env CORVANTA_PERF_DISPLAY=1 "$0" "$build" "merge:$setup" "$file" || echo "run merge:$setup failed" >&2
  {
    echo
    echo "| figure | goal | $added new onto $placed |"
    echo "|---|---|---|"
    while read -r figure value goal; do echo "| $figure | $goal | $value |"; done <"$file"
  } >>"$out"
  rm -f "$file"
}

merge_run() {
  local placed=$1 added=$2 result=$3
  work=$(mktemp -d)
  pid=
  local log=$work/state/Corvanta/Corvanta.log
  trap 'if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi; rm -rf "$work"' EXIT
  mkdir -p "$work/config/Corvanta" "$work/apps" "$work/new"
  printf "[General]\ncom.corvanta.didAskFourFingerPinchTakeover=true\n" >"$work/config/Corvanta/Corvanta.conf"
  # The first P bundles of the larger tree are the placed ones, the rest the new ones.
  local bundle number
  for bundle in "$build/perf-apps/$(( placed + added ))"/*.app; do
    number=${bundle%.app}; number=${number##* }
    if [ "$number" -le "$placed" ]; then ln -s "$bundle" "$work/apps/"; else echo "$bundle" >>"$work/new.list"; fi
  done
  start() {
    env HOME="$work" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
      XDG_CACHE_HOME="$work/cache" CORVANTA_APPLICATION_DIRS="$work/apps:$work/new" CORVANTA_SYSLOG=0 QT_QPA_PLATFORM=xcb \
      "$build/corvanta" --launched-at-login 2>/dev/null &
    pid=$!
  }
  # Waits until the log holds $1 after its line $2, polling every 5 ms; false after 120 s.
  await() {
    local deadline=$(( $(date +%s) + 120 ))
    until [ -f "$log" ] && tail -n +"$2" "$log" | grep -q "$1"; do
      [ "$(date +%s)" -lt "$deadline" ] || return 1
      sleep 0.005
    done
  }
  finish() { # ends the program, prints the milliseconds from the signal to its exit
    local t0
    t0=$(date +%s%N)
    kill -TERM "$pid"
    timeout 30 tail -s 0.01 --pid="$pid" -f /dev/null || kill -KILL "$pid"
    echo $(( ($(date +%s%N) - t0) / 1000000 ))
    pid=
  }
  lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }

  # The running copy with the placed applications, its pages made by a show.
  start
  await "应用扫描完成" 1 || { echo "no scan" >&2; return 1; }
  timeout 120 "$watch" idle "$pid" 60 >/dev/null
  timeout 120 "$watch" transition F4 >/dev/null; sleep 0.5
  timeout 120 "$watch" transition F4 >/dev/null; sleep 2.5
  # The new applications are installed; the next show rescans.
  xargs -d '\n' ln -s -t "$work/new" <"$work/new.list"
  local from key tail
  from=$(( $(lines) + 1 ))
  timeout 120 "$watch" transition F4 >/dev/null
  await "应用扫描完成" "$from" || { echo "no scan" >&2; return 1; }
  key=$(timeout 120 "$watch" transition F4 | sed -E 's/.*\bfirst_ms=([^ ]*).*/\1/')
  await "布局已更新" "$from" || { echo "no merge" >&2; return 1; }
  tail=$(tail -n +"$from" "$log" | grep -m1 "布局已更新" | sed -E 's/.*主线程尾巴=([0-9]+)ms.*/\1/')
  finish >/dev/null
  # The layout of the placed applications only, for the starts below.
  find "$work/new" -mindepth 1 -delete
  start
  await "应用扫描完成" "$(( $(lines) + 1 ))" || { echo "no scan" >&2; return 1; }
  sleep 1
  finish >/dev/null
  cp "$work/data/Corvanta/layout.json" "$work/placed.json"
  xargs -d '\n' ln -s -t "$work/new" <"$work/new.list"

  local ends=()
  for _ in 1 2 3; do
    cp "$work/placed.json" "$work/data/Corvanta/layout.json"
    from=$(( $(lines) + 1 ))
    start
    await "应用扫描完成" "$from" || { echo "no scan" >&2; return 1; }
    ends+=("$(finish)")
  done
  echo "merge_hide_key_ms $key ≤ 100 (hide key at the scan's end to first changed pixel)" >>"$result"
  echo "merge_tail_ms $tail ≤ 500 (the merge's main-thread time, from the program's log)" >>"$result"
  echo "merge_end_ms $(printf '%s\n' "${ends[@]}" | sort -n | tail -1) ≤ 500 (worst of 3; SIGTERM at a start's scan end to exit)" >>"$result"
}

# ---- paging through every page ----
# A first start makes the layout and the icon cache; a later start over them is the one measured,
# with the desktop picture. The grid is shown and every page flipped to with the wheel, one notch
# a flip, first forwards, then backwards, and so on for the passes asked for; the grid is hidden
# after each pass. Measured: the CPU of each pass, each flip's frame rate and worst gap between
# changed images (the first two passes, watched flip by flip), resident memory after each pass
# and its hide, the time to the first frame of a flip right after a show, and a jump from the last
# page to the first by a click on the first page dot.
paging_run() {
  local count=${1%@*} result=$2 passes=${CORVANTA_PERF_PAGING_PASSES:-5} pin=()
  # "count@cpus": the program and the floors on those cores (the display server, this script and
  # the observer were put on the others by paging_rows).
  [ "$1" = "$count" ] || pin=(taskset -c "${1#*@}")
  local tree=$build/perf-apps/$count
  work=$(mktemp -d)
  pid=
  local log=$work/state/Corvanta/Corvanta.log
  trap 'if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi; rm -rf "$work"' EXIT
  local picture=${CORVANTA_PERF_WALLPAPER-$root/tests/fixtures/wallpaper/pictures/Sunset.png}
  mkdir -p "$work/config/Corvanta" "$work/config/glib-2.0/settings"
  printf "[General]\ncom.corvanta.didAskFourFingerPinchTakeover=true\n" >"$work/config/Corvanta/Corvanta.conf"
  [ -z "$picture" ] || printf "[org/gnome/desktop/background]\npicture-uri='file://%s'\n" "$picture" >"$work/config/glib-2.0/settings/keyfile"
  start() {
    env HOME="$work" GSETTINGS_BACKEND=keyfile XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
      XDG_CACHE_HOME="$work/cache" CORVANTA_APPLICATION_DIRS="$tree" CORVANTA_SYSLOG=0 QT_QPA_PLATFORM=xcb \
      "${pin[@]}" "$build/corvanta" --launched-at-login 2>/dev/null &
    pid=$!
  }
  scans() { if [ -f "$log" ]; then grep -c "应用扫描完成" "$log" || true; else echo 0; fi; }
  await_scan() { # until the log holds more scans than $1
    for _ in $(seq 1 2400); do
      [ "$(scans)" -gt "$1" ] && return 0
      sleep 0.05
    done
    return 1
  }
  stop() { kill -TERM "$pid"; timeout 30 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"; pid=; }
  cpu_of() { # "-" for no such process
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo -; return; }
    awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.2f", (f[12] + f[13]) / tick }' "/proc/$1/stat"
  }
  since() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.1f", b - a }'; }
  cpu() { cpu_of "$pid"; }
  rss() { timeout 10 "$watch" rss "$pid" | sed -E 's/rss_mb=//'; }
  figure() { echo "$1 $2 $3" >>"$result"; }
  field() { sed -E "s/.*\b$1=([^ ]*).*/\1/"; }
  # The virtual display's server: its CPU is set beside the program's, as composing may be its.
  local xserver
  xserver=$(pgrep -n -f "^Xvfb $DISPLAY( |\$)" || true)

  start
  await_scan 0 || { echo "no scan" >&2; return 1; }
  timeout 600 "$watch" idle "$pid" 600 >/dev/null
  stop
  local before
  before=$(scans)
  start
  await_scan "$before" || { echo "no scan" >&2; return 1; }
  timeout 600 "$watch" idle "$pid" 600 >/dev/null
  figure paging_start_cpu_s "$(cpu)" "(the later start, until its background work is done)"
  local pages
  pages=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); s=[x for x in d['scenes'] if x['id']==d['currentSceneID']][0]; print(len(s['layout']['pages']))" \
    "$work/data/Corvanta/layout.json")
  figure paging_pages "$pages" "(pages flipped through: one fewer flips a pass)"

  local pass direction t0 flips line rss_list=()
  for pass in $(seq 1 "$passes"); do
    direction=wheel-down
    [ $(( pass % 2 )) -eq 0 ] && direction=wheel-up
    timeout 30 "$watch" transition F4 >/dev/null
    sleep 1
    [ "$pass" -gt 1 ] || figure paging_rss_shown_mb "$(rss)" "(shown, before the first pass)"
    t0=$(cpu)
    x0=$(cpu_of "$xserver")
    sched0=$(cat "/proc/$pid/task/$pid/schedstat")
    : >"$work/flips"
    for _ in $(seq 2 "$pages"); do
      if [ "$pass" -le 2 ]; then
        timeout 30 "$watch" flip "$direction" 720 450 >>"$work/flips"
      else
        timeout 5 xdotool mousemove 720 450 click "$([ "$direction" = wheel-down ] && echo 5 || echo 4)"
        sleep 0.5
      fi
    done
    sleep 0.5
    if [ "$pass" -le 2 ]; then
      figure "pass${pass}_cpu_s" "$(awk -v a="$t0" -v b="$(cpu)" 'BEGIN { printf "%.1f", b - a }')" "≤ 6 (first), ≤ 3 (next) at 3,000; ≤ 4 × at 12,000"
      flips=$(grep -vc "frames=0 " "$work/flips" || true)
      figure "pass${pass}_server_cpu_s" "$(since "$x0" "$(cpu_of "$xserver")")" \
        "(the display server meanwhile, the observer's grabs included)"
      figure "pass${pass}_fps" "$(grep -v "frames=0 " "$work/flips" | field fps | sort -n | head -1)" "≥ 58 (worst flip of $flips)"
      figure "pass${pass}_gap_ms" "$(grep -v "frames=0 " "$work/flips" | field worst_gap_ms | sort -n | tail -1)" "≤ 25 (worst flip)"
      figure "pass${pass}_slow_flips" "$(grep -v "frames=0 " "$work/flips" | field worst_gap_ms | awk '$1 > 25' | wc -l)/$flips" "0 (flips with a gap over 25 ms)"
      # Whether slow frames were the program's work (time on a core) or the machine's load (time
      # waiting for one), from the main thread's scheduler statistics.
      figure "pass${pass}_main_ms" "$(echo "$sched0 $(cat "/proc/$pid/task/$pid/schedstat")" | awk '{ printf "%.0f/%.0f", ($4 - $1) / 1e6, ($5 - $2) / 1e6 }')" \
        "(main thread: ms on a core / ms waiting for one)"
    fi
    timeout 30 "$watch" transition F4 >/dev/null
    sleep 3
    rss_list+=("$(rss)")
    [ "$pass" -gt 2 ] || figure "pass${pass}_rss_mb" "${rss_list[-1]}" "< 300 (3,000), < 400 (12,000) (after the pass and a hide)"
  done
  figure passes_rss_mb "$(IFS=/; echo "${rss_list[*]}")" "flat (after each pass and its hide)"

  # A flip right after a show, as one who shows the grid to turn its page does: each time the grid
  # is shown, the notch comes as soon as the show has stood still for the observer (about 0.35 s
  # after its last frame); the flip back and the hide are not measured.
  local inward=wheel-up outward=wheel-down
  if [ $(( passes % 2 )) -eq 0 ]; then inward=wheel-down; outward=wheel-up; fi # on the first page
  : >"$work/early"
  for _ in 1 2 3 4 5; do
    timeout 30 "$watch" transition F4 >/dev/null
    timeout 30 "$watch" flip "$inward" 720 450 >>"$work/early"
    timeout 30 "$watch" flip "$outward" 720 450 >/dev/null
    timeout 30 "$watch" transition F4 >/dev/null
    sleep 0.5
  done
  figure early_flip_first_ms "$(field first_ms <"$work/early" | sort -n | awk '{ v[NR] = $1 } END { printf "%s/%s", v[int((NR + 1) / 2)], v[NR] }')" \
    "(a flip right after a show: ms from the notch to its first frame, median/worst of 5)"
  figure early_flip_gap_ms "$(field worst_gap_ms <"$work/early" | sort -n | tail -1)" "≤ 25 (worst of the 5)"

  # From the last page to the first by the dots, as a new user would. Where the first and the last
  # page's dots are in the overlay window comes from the program's log (the ends of the row stay put
  # while paging); the window's place on the screen (a few pixels past its edges) from the server.
  timeout 30 "$watch" transition F4 >/dev/null
  sleep 1
  local dots x y from left top
  dots=$(grep -o "Page dots: .* in the window" "$log" | tail -1)
  [ -n "$dots" ] || { echo "no page dots in the log" >&2; return 1; }
  read -r _ left top < <(for window in $(xdotool search --pid "$pid" 2>/dev/null); do
    xdotool getwindowgeometry --shell "$window" | tr '\n' ' '
    echo
  done | sed -nE 's/.*X=(-?[0-9]+) Y=(-?[0-9]+) WIDTH=([0-9]+).*/\3 \1 \2/p' | sort -n | tail -1) || true
  y=$(( $(echo "$dots" | sed -E 's/.*first page.s dot at \([0-9]+, ([0-9]+)\).*/\1/') + ${top:-0} ))
  if [ $(( passes % 2 )) -eq 0 ]; then # the passes ended on the first page
    timeout 30 "$watch" flip click "$(( $(echo "$dots" | sed -E 's/.*last page.s at \(([0-9]+), .*/\1/') + ${left:-0} ))" "$y" >/dev/null
    sleep 0.5
  fi
  x=$(( $(echo "$dots" | sed -E 's/.*first page.s dot at \(([0-9]+), .*/\1/') + ${left:-0} ))
  figure dot_row "$(echo "$dots" | sed -E 's/Page dots: ([0-9]+) pages, ([0-9]+) shown.*/\1\/\2/')" "(pages / dots shown)"
  from=$(wc -l <"$log")
  line=$(timeout 30 "$watch" flip click "$x" "$y")
  figure dot_jump_fps "$(echo "$line" | field fps)" "≥ 58 (a click on the first dot from the last page)"
  figure dot_jump_gap_ms "$(echo "$line" | field worst_gap_ms)" "≤ 25"
  sleep 1 # the log is written behind the main thread
  figure dot_jump_page "$(tail -n +"$from" "$log" | grep -m1 "settle → page" | sed -E 's/.*settle → page ([0-9]+).*/\1/')" \
    "0 (the page the click settled on)"
  stop

  # The floors, on the same display and by the same notches once the program has ended: a client
  # that only composes each frame of the flips (corvanta_pagingfloor), in software itself, then
  # with the server composing.
  local mode floor f0 s0
  [ -x "$build/bench/corvanta_pagingfloor" ] || return 0
  for mode in software server; do
    "${pin[@]}" "$build/bench/corvanta_pagingfloor" "$mode" &
    floor=$!
    sleep 1
    f0=$(cpu_of "$floor")
    s0=$(cpu_of "$xserver")
    : >"$work/flips"
    for _ in $(seq 2 "$pages"); do
      timeout 30 "$watch" flip wheel-down 720 450 >>"$work/flips"
    done
    figure "floor_${mode}_cpu_s" "$(since "$f0" "$(cpu_of "$floor")")" \
      "(the $mode floor: its CPU for the pass; the server's beside it)"
    figure "floor_${mode}_server_cpu_s" "$(since "$s0" "$(cpu_of "$xserver")")" "-"
    figure "floor_${mode}_fps" "$(grep -v "frames=0 " "$work/flips" | field fps | sort -n | head -1)" "(worst flip)"
    figure "floor_${mode}_gap_ms" "$(grep -v "frames=0 " "$work/flips" | field worst_gap_ms | sort -n | tail -1)" "(worst flip)"
    figure "floor_${mode}_first_ms" "$(grep -v "frames=0 " "$work/flips" | field first_ms | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
      "(median ms from a notch to the flip's first frame)"
    figure "floor_${mode}_slow_flips" "$(grep -v "frames=0 " "$work/flips" | field worst_gap_ms | awk '$1 > 25' | wc -l)/$(grep -vc "frames=0 " "$work/flips")" \
      "(flips with a gap over 25 ms)"
    kill "$floor"
    wait "$floor" 2>/dev/null || true
  done
}

# The second table: shows without a desktop picture, and on larger screens with a large picture.
# Each run has its own virtual screen; the figures are those of the first table.
screen_runs() {
  local setups=${CORVANTA_PERF_SCREEN_RUNS-"300:1440x900:none 300:1440x900:4k 300:1920x1080:4k 300:3840x2160:4k"}
  [ -n "$setups" ] || return 0
  local setup count size picture path file
  local files=()
  for setup in $setups; do
    IFS=: read -r count size picture <<<"$setup"
    path=$(perf_picture "$picture")
    [ -f "$build/perf-apps/$count/.corvanta-sample-apps" ] \
      || timeout 1800 env QT_QPA_PLATFORM=offscreen "$generator" "$build/perf-apps/$count" "$count" >/dev/null
    file=$(mktemp)
    timeout 1200 xvfb-run -a -s "-screen 0 ${size}x24" env CORVANTA_PERF_DISPLAY=1 CORVANTA_PERF_SCREEN="$size" \
      CORVANTA_PERF_WALLPAPER="$path" "$0" "$build" "$count" "$file" || echo "run $setup failed" >&2
    files+=("$file")
  done
  {
    echo
    echo "| figure | goal | $(for setup in $setups; do printf '%s | ' "$setup"; done)"
    echo "|---|---|$(for setup in $setups; do printf -- '---|'; done)"
  } >>"$out"
  figure_rows "key_ms floor_key_ms first_show_key_ms first_show_fps first_show_gap_ms later_show_fps later_show_gap_ms hide_fps hide_gap_ms \
    wheel_fps drag_fps still_cpu_pct rss_mb background_s" "${files[@]}"
  rm -f "${files[@]}"
}

# Appends one table row per figure to $out, one column per result file: figure_rows "names" file...
figure_rows() {
  local figures=$1 figure file line goal value
  shift
  for figure in $figures; do
    line=""
    goal=""
    for file in "$@"; do
      value=$(grep -m1 "^$figure " "$file" | cut -d' ' -f2 || true)
      goal=$(grep -m1 "^$figure " "$file" | cut -d' ' -f3- || true)
      line="$line ${value:--} |"
    done
    echo "| $figure | ${goal:--} |$line" >>"$out"
  done
}

# The paging table: one run per application count, each on its own virtual display.
paging_rows() {
  local counts=${CORVANTA_PERF_PAGING_RUNS-"300 3000 12000"}
  [ -n "$counts" ] || return 0
  local run count file others
  local files=() rest=()
  for run in $counts; do
    count=${run%@*}
    [ -f "$build/perf-apps/$count/.corvanta-sample-apps" ] || {
      mkdir -p "$build/perf-apps"
      timeout 7200 env QT_QPA_PLATFORM=offscreen "$generator" "$build/perf-apps/$count" "$count" >/dev/null
    }
    rest=()
    if [ "$run" != "$count" ]; then
      others=$(python3 -c "import os,sys; c=set(range(os.cpu_count())) - {int(x) for x in sys.argv[1].split(',')}; print(','.join(map(str, sorted(c))))" "${run#*@}")
      rest=(taskset -c "$others")
    fi
    file=$(mktemp)
    timeout 5400 "${rest[@]}" xvfb-run -a -s "-screen 0 1440x900x24" env CORVANTA_PERF_DISPLAY=1 "$0" "$build" "paging:$run" "$file" \
      || echo "run paging:$run failed" >&2
    files+=("$file")
  done
  {
    echo
    echo "| figure | goal | $(for count in $counts; do printf '%s | ' "$count"; done)"
    echo "|---|---|$(for count in $counts; do printf -- '---|'; done)"
  } >>"$out"
  figure_rows "paging_pages paging_start_cpu_s paging_rss_shown_mb pass1_cpu_s pass1_server_cpu_s pass1_fps pass1_gap_ms pass1_slow_flips pass1_main_ms pass1_rss_mb \
    pass2_cpu_s pass2_server_cpu_s pass2_fps pass2_gap_ms pass2_slow_flips pass2_main_ms pass2_rss_mb passes_rss_mb early_flip_first_ms early_flip_gap_ms dot_row dot_jump_fps dot_jump_gap_ms dot_jump_page \
    floor_software_cpu_s floor_software_server_cpu_s floor_software_fps floor_software_gap_ms floor_software_slow_flips floor_software_first_ms \
    floor_server_cpu_s floor_server_server_cpu_s floor_server_fps floor_server_gap_ms floor_server_slow_flips floor_server_first_ms" "${files[@]}"
  rm -f "${files[@]}"
}

# A desktop picture for the second table, made once: "none" is none at all.
perf_picture() {
  case $1 in
    none) echo "" ;;
    4k | huge)
      local size=3840x2160
      [ "$1" = huge ] && size=8000x8000
      local path=$build/perf-wallpaper-$1.jpg
      [ -f "$path" ] || convert -size "$size" gradient:'#2050a0'-'#c07030' -quality 90 "$path"
      echo "$path" ;;
    *) echo "unknown picture $1" >&2; echo "" ;;
  esac
}

if [ "${CORVANTA_PERF_DISPLAY:-}" != 1 ]; then
  [ -x "$watch" ] || { echo "build $watch first (bash scripts/build.sh)" >&2; exit 1; }
  if [ "${2:-}" = paging ]; then
    out=$build/shell-perf.md
    {
      echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
      echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg); other processes busy: $(ps -eo pcpu= | awk '$1 > 20' | wc -l)"
      echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); Xvfb 1440x900x24, software rendering, desktop picture set"
    } >"$out"
    paging_rows
    cat "$out"
    exit 0
  fi
  # Generated trees are kept between runs: 3,000 bundles take minutes to draw.
  for run in $runs; do
    count=${run%@*}
    tree=$build/perf-apps/$count
    if [ ! -f "$tree/.corvanta-sample-apps" ]; then
      mkdir -p "$build/perf-apps"
      timeout 1800 env QT_QPA_PLATFORM=offscreen "$generator" "$tree" "$count" >/dev/null
    fi
  done
  out=$build/shell-perf.md
  {
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
    echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg); other processes busy: $(ps -eo pcpu= | awk '$1 > 20' | wc -l)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); Xvfb 1440x900x24, software rendering, desktop picture set"
    echo
    echo "| figure | goal | $(for run in $runs; do printf '%s | ' "$run"; done)"
    echo "|---|---|$(for run in $runs; do printf -- '---|'; done)"
  } >"$out"
  results=()
  for run in $runs; do
    file=$(mktemp)
    timeout 1200 xvfb-run -a -s "-screen 0 1440x900x24" env CORVANTA_PERF_DISPLAY=1 "$0" "$build" "$run" "$file" || echo "run $run failed" >&2
    results+=("$file")
  done
  figure_rows "key_ms floor_key_ms show_fps show_gap_ms show_still_ms hide_fps hide_gap_ms first_show_key_ms first_show_fps first_show_gap_ms first_show_still_ms later_show_fps later_show_gap_ms \
    main_run_wait_ms wheel_flips wheel_fps wheel_gap_ms drag_flips drag_fps drag_gap_ms still_cpu_pct still_screen_changes hidden_cpu_pct rss_mb background_s" "${results[@]}"
  # The search and later-start figures, in rows of their own.
  figure_rows "search_key_ms search_key_worst_ms search_erase_ms search_rss_before_mb search_rss_after_mb search_rss_hidden_mb \
    first_start_cpu_s first_start_peak_mb start2_cpu_s start2_peak_mb start2_background_s start2_idle_rss_mb \
    start3_cpu_s start3_peak_mb start3_background_s start3_idle_rss_mb" "${results[@]}"
  rm -f "${results[@]}"
  merge_rows "$out"
  screen_runs
  paging_rows
  cat "$out"
  exit 0
fi


# ---- one run on this virtual display ----
run=$2
result=$3
if [ "${run%%:*}" = merge ]; then
  setup=${run#merge:}
  merge_run "${setup%+*}" "${setup#*+}" "$result"
  exit
fi
if [ "${run%%:*}" = paging ]; then
  paging_run "${run#paging:}" "$result"
  exit
fi
count=${run%@*}
cpus=
[ "$run" != "$count" ] && cpus=${run#*@}
tree=$build/perf-apps/$count
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/state/Corvanta/Corvanta.log
picture=${CORVANTA_PERF_WALLPAPER-$root/tests/fixtures/wallpaper/pictures/Sunset.png}
mkdir -p "$work/config/glib-2.0/settings"
if [ -n "$picture" ]; then
  printf "[org/gnome/desktop/background]\npicture-uri='file://%s'\n" "$picture" >"$work/config/glib-2.0/settings/keyfile"
fi

# The pinch question is taken as answered, as on any machine past its first start.
mkdir -p "$work/config/Corvanta"
printf "[General]\ncom.corvanta.didAskFourFingerPinchTakeover=true\n" >"$work/config/Corvanta/Corvanta.conf"

pin=()
observer=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  # The observer keeps off the program's cores.
  others=$(python3 -c "import os; c=set(range(os.cpu_count())) - {int(x) for x in '$cpus'.split(',')}; print(','.join(map(str, sorted(c))))")
  observer=(taskset -c "$others")
fi
sw() { timeout 120 "${observer[@]}" "$watch" "$@"; }
figure() { echo "$1 $2 $3" >>"$result"; } # name, value, goal
field() { sed -E "s/.*\b$1=([^ ]*).*/\1/"; }
# CPU seconds (user and system, all threads) and peak resident memory of a process so far.
cpu_seconds() { awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.1f", (f[12] + f[13]) / tick }' "/proc/$1/stat"; }
peak_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

# Started as at login; later starts (at the end) run the same command again over what it left.
launch() {
  env HOME="$work" GSETTINGS_BACKEND=keyfile XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" CORVANTA_APPLICATION_DIRS="$tree" CORVANTA_SYSLOG=0 QT_QPA_PLATFORM=xcb \
    "${pin[@]}" "$build/corvanta" --launched-at-login 2>/dev/null &
  pid=$!
}
launch
for _ in $(seq 1 600); do
  if [ -f "$log" ] && grep -q "应用扫描完成" "$log"; then break; fi
  sleep 0.05
done
# Background work is timed from the process start. A person logging in presses the key once the
# desktop is up, seconds later: the first key comes once the start-up work is done.
sw idle "$pid" 60 >"$work/idle"
first_start_cpu=$(cpu_seconds "$pid")
first_start_peak=$(peak_mb "$pid")

# Started as at login, the program prepares its grid hidden and waits for the key.
# Show and hide, the first show right after start-up included. The main thread's scheduler
# statistics say whether a slow frame was work (time on a core) or the machine (time waiting for one).
schedstat() { cat "/proc/$pid/task/$pid/schedstat" 2>/dev/null || echo "0 0 0"; }
sched_before=$(schedstat)
: >"$work/show"
: >"$work/hide"
for i in $(seq 1 "$rounds"); do
  sw transition F4 >>"$work/show"
  sleep 0.5
  sw transition F4 >>"$work/hide"
  sleep 2.2 # past the rapid-repeat window and the heavy-refresh reuse window
done
sched_after=$(schedstat)
main_thread=$(echo "$sched_before $sched_after" | awk '{ printf "%.0f/%.0f", ($4 - $1) / 1e6, ($5 - $2) / 1e6 }')
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }
minimum() { sort -n | head -1; }
maximum() { sort -n | tail -1; }
figure key_ms "$(field first_ms <"$work/show" | median)" "≤ 33 (median)"
figure show_fps "$(field fps <"$work/show" | minimum)" "≥ 58 (300), ≥ 50 (3,000) (worst show)"
figure show_gap_ms "$(field worst_gap_ms <"$work/show" | maximum)" "≤ 25 (300)"
figure show_still_ms "$(field still_ms <"$work/show" | maximum)" "≤ 500 (3,000)"
figure hide_fps "$(field fps <"$work/hide" | minimum)" "≥ 58 (300), ≥ 50 (3,000)"
figure hide_gap_ms "$(field worst_gap_ms <"$work/hide" | maximum)" "≤ 25 (300)"
figure first_show_key_ms "$(head -1 "$work/show" | field first_ms)" "≤ 33"
figure first_show_fps "$(head -1 "$work/show" | field fps)" "≥ 58"
figure first_show_gap_ms "$(head -1 "$work/show" | field worst_gap_ms)" "≤ 25"
# The first show after start-up apart: the later ones, worst of them.
figure later_show_fps "$(tail -n +2 "$work/show" | field fps | minimum)" "≥ 58 (300), ≥ 50 (3,000)"
figure later_show_gap_ms "$(tail -n +2 "$work/show" | field worst_gap_ms | maximum)" "≤ 25 (300)"
figure first_show_still_ms "$(head -1 "$work/show" | field still_ms)" "≤ 500 (3,000)"
figure main_run_wait_ms "$main_thread" "(during the rounds: ms on a core / ms waiting for one)"

# Page flips, by wheel and by drag on the grid's margin, there and back.
screen=${CORVANTA_PERF_SCREEN:-1440x900}
cx=$(( ${screen%x*} / 2 )); cy=$(( ${screen#*x} / 2 ))
sw transition F4 >/dev/null
sleep 1
: >"$work/wheel"
: >"$work/drag"
for _ in 1 2; do
  sw flip wheel-down "$cx" "$cy" >>"$work/wheel"; sleep 0.3
  sw flip wheel-up "$cx" "$cy" >>"$work/wheel"; sleep 0.3
  sw flip drag-left 60 "$cy" >>"$work/drag"; sleep 0.3
  sw flip drag-right 60 "$cy" >>"$work/drag"; sleep 0.3
done
# A flip that changed nothing (no page to go to) is counted apart, not as 0 fps.
moved() { grep -v "frames=0 " "$1" || true; }
figure wheel_flips "$(moved "$work/wheel" | wc -l)/$(wc -l <"$work/wheel")" "(flips that moved / tried)"
figure wheel_fps "$(moved "$work/wheel" | field fps | minimum)" "≥ 58 (300), ≥ 50 (3,000)"
figure wheel_gap_ms "$(moved "$work/wheel" | field worst_gap_ms | maximum)" "-"
figure drag_flips "$(moved "$work/drag" | wc -l)/$(wc -l <"$work/drag")" "(flips that moved / tried)"
figure drag_fps "$(moved "$work/drag" | field fps | minimum)" "≥ 58 (300), ≥ 50 (3,000)"
figure drag_gap_ms "$(moved "$work/drag" | field worst_gap_ms | maximum)" "-"

# Shown and still, then hidden.
sleep 1.5
line=$(sw still "$pid" "$still")
figure still_cpu_pct "$(echo "$line" | field cpu_pct)" "< 0.5 (${still} s)"
figure still_screen_changes "$(echo "$line" | field screen_changes)" "0 (caret only)"
sw transition F4 >/dev/null
sleep 3 # past the refresh that follows a show
figure hidden_cpu_pct "$(sw still "$pid" "$hidden" | field cpu_pct)" "< 0.1 (${hidden} s)"

# Resident memory after 20 show/hide cycles.
for _ in $(seq 1 20); do
  timeout 5 "${observer[@]}" xdotool key F4; sleep 0.45
  timeout 5 "${observer[@]}" xdotool key F4; sleep 0.45
done
sleep 1
figure rss_mb "$(sw rss "$pid" | field rss_mb)" "≤ 200 (300), ≤ 250 (3,000)"

figure background_s "$(field idle_after_s <"$work/idle")" "≤ 10 (3,000)"

# ---- search with every name matching ----
# Every generated application's identifier holds ".generated", so "g" finds them all.
search_rounds() {
  sw transition F4 >/dev/null
  sleep 1
  figure search_rss_before_mb "$(sw rss "$pid" | field rss_mb)" "(shown, before typing)"
  : >"$work/type"
  : >"$work/erase"
  for _ in $(seq 1 10); do
    sw transition g >>"$work/type"; sleep 0.3
    sw transition BackSpace >>"$work/erase"; sleep 0.3
  done
  figure search_key_ms "$(field first_ms <"$work/type" | median)" "≤ 33 (3,000), ≤ 50 (12,000) (median)"
  figure search_key_worst_ms "$(field first_ms <"$work/type" | maximum)" "-"
  figure search_erase_ms "$(field first_ms <"$work/erase" | median)" "≤ 33 (3,000), ≤ 50 (12,000) (median)"
  figure search_rss_after_mb "$(sw rss "$pid" | field rss_mb)" "≈ search_rss_before_mb (after 10 rounds)"
  sw transition F4 >/dev/null
  sleep 3
  figure search_rss_hidden_mb "$(sw rss "$pid" | field rss_mb)" "≤ search_rss_before_mb"
}
search_rounds

# ---- later starts ----
# The program ended and started again over what the earlier start left (layout, icon cache), as
# at every login after the first.
later_starts() {
  figure first_start_cpu_s "$first_start_cpu" "(until background work is done)"
  figure first_start_peak_mb "$first_start_peak" "-"
  local n scans
  for n in 2 3; do
    kill -TERM "$pid"
    timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
    scans=$(grep -c "应用扫描完成" "$log" || true)
    launch
    for _ in $(seq 1 1200); do
      [ "$(grep -c "应用扫描完成" "$log" || true)" -gt "$scans" ] && break
      sleep 0.05
    done
    sw idle "$pid" 120 >"$work/idle$n"
    figure "start${n}_cpu_s" "$(cpu_seconds "$pid")" "≤ 3 × first_start_cpu_s (3,000)"
    figure "start${n}_peak_mb" "$(peak_mb "$pid")" "< 300 (3,000)"
    figure "start${n}_background_s" "$(field idle_after_s <"$work/idle$n")" "-"
    figure "start${n}_idle_rss_mb" "$(sw rss "$pid" | field rss_mb)" "(hidden, idle)"
  done
}
later_starts

# ---- the floor ----
# What any client pays on this display for a show's first pixel (corvanta_showfloor: the desktop's
# still, a map and one full-screen image, no drawing), measured the same way once the program has
# ended.
show_floor() {
  kill -TERM "$pid"
  timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
  pid=
  "$build/bench/corvanta_showfloor" F4 &
  local floor=$!
  sleep 0.5
  : >"$work/floor"
  for _ in $(seq 1 "$rounds"); do
    sw transition F4 >>"$work/floor"
    sleep 0.3
    sw transition F4 >/dev/null
    sleep 0.3
  done
  kill "$floor"
  wait "$floor" 2>/dev/null || true
  figure floor_key_ms "$(field first_ms <"$work/floor" | median)" "(the floor: the still, a map, one full-screen image)"
}
show_floor
