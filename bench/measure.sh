#!/usr/bin/env bash
# Measures the editor against its targets and writes bench/RESULTS.md.
# Needs the packages of ./dev.sh test (Xvfb, chromium among them). Medians of repeated runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TILEPAD_BUILD_DIR:-build-bench}
OUT=bench/RESULTS.md
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTILEPAD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

# Median of a Google Benchmark figure, in the unit it prints.
median() {  # FILE NAME
    awk -v n="$2_median" '$1 == n { print $2; exit }' "$1"
}
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT

"$BUILD/bench/main_loop_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 >"$work/loop.txt"
"$BUILD/bench/level_files_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 >"$work/files.txt"
# The same in memory (tmpfs), where flushing to disk costs nothing: the
# editor's own share of a save.
TILEPAD_BENCH_DIR=/dev/shm "$BUILD/bench/level_files_bench" --benchmark_repetitions=9 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 >"$work/files_shm.txt"
# A load and tilepad-check of 500 sets beside few and many other files.
"$BUILD/bench/crowded_folder_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    >"$work/crowded.txt"
full=$(median "$work/loop.txt" BM_MainLoopPassFullLevel)
ground=$(median "$work/loop.txt" BM_MainLoopPassFullGroundLevel)
empty=$(median "$work/loop.txt" BM_MainLoopPassEmptyLevel)
rows_floor=$(median "$work/loop.txt" BM_MemsetRowsFloorFullLevel)
flat_floor=$(median "$work/loop.txt" BM_MemsetFloorFullLevel)
save=$(median "$work/files.txt" BM_SaveFullLevel)
load=$(median "$work/files.txt" BM_LoadFullLevel)
save_shm=$(median "$work/files_shm.txt" BM_SaveFullLevel)
load_few=$(median "$work/crowded.txt" BM_LoadInFolderOf/1500)
load_many=$(median "$work/crowded.txt" BM_LoadInFolderOf/15000)
check_few=$(median "$work/crowded.txt" BM_Check500SetsInFolderOf/1500)
check_many=$(median "$work/crowded.txt" BM_Check500SetsInFolderOf/15000)
fs_kind=$(df -T "${TILEPAD_BENCH_DIR:-/tmp}" | awk 'NR == 2 { print $2 }')
fs_options=$(findmnt -no OPTIONS -T "${TILEPAD_BENCH_DIR:-/tmp}" 2>/dev/null || echo unknown)

# The window in a real X server.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display
cd "$work"
timing="$OLDPWD/$BUILD/bench/window_timing"
binary="$OLDPWD/$BUILD/tilepad"
"$timing" "$binary" startup 9 >"$work/startup.txt"
# Beside a bare SDL2 window in the same X server, by turns.
"$timing" "$binary" floor 21 "$OLDPWD/$BUILD/bench/bare_sdl_window" >"$work/floor.txt"
"$timing" "$binary" latency 21 >"$work/latency.txt"
"$timing" "$binary" idle 10 >"$work/idle.txt"
"$timing" "$binary" idle 10 help >"$work/idle_help.txt"
"$timing" "$binary" idle 10 cells >"$work/idle_cells.txt"
cd "$OLDPWD"
value() { awk -v n="$2" '$1 == n { print $2; exit }' "$1"; }
startup=$(value "$work/startup.txt" startup_ms)
latency=$(value "$work/latency.txt" key_to_picture_ms)
idle_editor=$(value "$work/idle.txt" idle_cpu_editor_percent)
idle_help=$(value "$work/idle_help.txt" idle_cpu_help_percent)
idle_cells=$(value "$work/idle_cells.txt" idle_cpu_cells_percent)
rss_kb=$(value "$work/idle.txt" peak_resident_kb)
floor_editor=$(value "$work/floor.txt" startup_ms)
floor_bare=$(value "$work/floor.txt" bare_startup_ms)
floor_ratio=$(value "$work/floor.txt" startup_ratio)
floor_kb=$(value "$work/floor.txt" first_frame_resident_kb)
floor_bare_kb=$(value "$work/floor.txt" bare_first_frame_resident_kb)
floor_rss_ratio=$(value "$work/floor.txt" resident_ratio)

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 <= t + 0) ? "met" : "missed" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
loop_ratio=$(ratio "$full" "$rows_floor")
load_ratio=$(ratio "$load_many" "$load_few")
check_ratio=$(ratio "$check_many" "$check_few")
rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')

cat >"$OUT" <<TEXT
# Performance report

Measured by \`bench/measure.sh\` on $(date -u +%Y-%m-%d): $cpu, $(nproc) cores,
$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr).
Medians of repeated runs (9 for the benchmarks and the start, 21 key presses).

| figure | measured | target | |
|---|---|---|---|
| main-loop pass, 456 cells of mixed kinds | ${full} ns = ${loop_ratio} × floor | ≤ 3 × floor | $(verdict "$loop_ratio" 3) |
| floor: the same pixels, one memset per row of each box and character | ${rows_floor} ns | | |
| main-loop pass, 456 ground cells | ${ground} ns | | |
| main-loop pass, empty level | ${empty} ns | | |
| the same pixels as one flat memset (for reference) | ${flat_floor} ns | | |
| idle CPU, editor view, window under Xvfb, 10 s | ${idle_editor} % of one core | ≤ 0.3 % | $(verdict "$idle_editor" 0.3) |
| idle CPU, help screen waiting for Enter, 10 s | ${idle_help} % of one core | ≤ 0.3 % | $(verdict "$idle_help" 0.3) |
| idle CPU, editor view with neighbouring cells of different kinds, 10 s | ${idle_cells} % of one core | ≤ 0.3 % | $(verdict "$idle_cells" 0.3) |
| process start to first frame in the window | ${startup} ms | ≤ 80 ms | $(verdict "$startup" 80) |
| the same by turns with a bare SDL2 window (bench/bare_sdl_window.cpp), one X server | ${floor_editor} ms against ${floor_bare} ms = ${floor_ratio} × | ≤ 1.1 × | $(verdict "$floor_ratio" 1.1) |
| resident memory at the first frame, editor against the bare window | ${floor_kb} kB against ${floor_bare_kb} kB = ${floor_rss_ratio} × | ≤ 1.2 × | $(verdict "$floor_rss_ratio" 1.2) |
| X key event to changed picture in the window | ${latency} ms | ≤ 8 ms | $(verdict "$latency" 8) |
| peak resident memory, window | ${rss_mb} MB | ≤ 24 MB | $(verdict "$rss_mb" 24) |
| save a full level (three files, flushed to disk) | ${save} µs | < 1000 µs | $(verdict "$save" 1000) |
| the same save in memory (tmpfs: no flush to disk) | ${save_shm} µs | | |
| load a full level | ${load} µs | < 1000 µs | $(verdict "$load" 1000) |
| load a set in a folder of 1 500 files | ${load_few} µs | | |
| the same in a folder of 15 000 files | ${load_many} µs = ${load_ratio} × | ≤ 2 × | $(verdict "$load_ratio" 2) |
| tilepad-check of 500 sets, folder of 1 500 files | ${check_few} ms | | |
| the same, folder of 15 000 files | ${check_many} ms = ${check_ratio} × | ≤ 2 × | $(verdict "$check_ratio" 2) |

The pass's floor writes the pixels the pass writes, box row by box row, as the
editor's filled boxes are specified to be drawn; one flat memset of the same number
of pixels is shown beside it for reference. Saving and loading were measured in
\`${TILEPAD_BENCH_DIR:-/tmp}\` (${fs_kind}, mounted ${fs_options}).

A save is all or nothing: the three files go to temporary files, which are flushed
to disk together with a commit journal, then renamed over the old set, and the
directory is flushed again. What a save costs beyond its share in memory is the
disk's: two rounds of cache flushes, about a dozen small block writes, and the
blocks of the replaced files and of the journal being freed. On a file system
mounted with \`discard\` every freed block waits for the disk to discard it, about
115-200 µs each on this machine's virtual disk, which serves one request at a time; on such
a disk the flushes and discards alone come to about 1.1 ms. Weakening the guarantee
(no flush, or a set that a cut could leave mixed) is not an option.

The saver holds a lock on the set's journal from before its first temporary until
the journal is gone, so other programs in the folder wait for a live commit instead
of completing it; a load and tilepad-check find a set's journal by its name and never
list the folder, so a folder of 15 000 files costs them what one of 1 500 does.
A load reads the set again when another program replaced a file of it meanwhile,
which costs a look at each file's journal and entry after the reading.
Before the lock and the look-up by name, on 2026-12-23 on this machine, the save
benchmark run by turns with the editor before and after (five runs each, medians):
save a full level 2010 µs before, 2184 µs after (+8.6 %; single runs spread over
1830-2640 µs, as the disk is shared); in memory 179 µs before, 183 µs after; load
52 µs before, 66 µs after.

The journal records each target's identity (device, file number, size, change
time) and names each temporary before it is made, under a random name. Measured
by turns with the editor before and after, on 2026-12-24 on this machine (twelve
runs each, medians of their medians): save a full level 2553 µs before, 2478 µs
after (0.97 ×; single runs spread over 2060-3430 µs, as the disk is shared), and
with the final code on a quieter disk 1339 µs before, 1232 µs after (0.92 ×); in
memory 134 µs before, 152 µs after (three more journal writes, random names and
a look at each target). A load looks for the user's own journal name beside the
set's: 30 µs before, 36 µs after.

An idle window sleeps until an event: the X connection and a termination signal
each wake it at once, so it needs no timeout and an idle editor costs next to nothing.
TEXT

# The web version in headless chromium, in a section of its own.
./dev.sh web >/dev/null
/usr/bin/python3 bench/web_bench.py --web-build "${TILEPAD_WEB_BUILD_DIR:-build-web}" --native-build "$BUILD" \
    --out "$OUT" >/dev/null
# The text terminal in a tmux pane, in a section of its own.
/usr/bin/python3 bench/terminal_bench.py --native-build "$BUILD" --out "$OUT" >/dev/null
cat "$OUT"
