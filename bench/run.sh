#!/usr/bin/env bash
# Builds kestov-log and its benchmarks (Release), makes the logs they read,
# runs them all under a private Xvfb and prints one results table. Every
# ratio in it comes from figures measured in this one run. Each goal it
# prints says "met" or "NOT MET", and it ends with status 1 when this run
# missed any of them (or printed fewer than it should). The window's figures
# are taken twice: on a quiet machine and beside two busy loops
# (yes >/dev/null) that it starts and ends itself.
#
#   bench/run.sh            everything
#   bench/run.sh window     the window's figures alone
#   KESTOV_BENCH_DATA=DIR   where the logs go (default /tmp/kestov-bench,
#                           about 5 GB, some 6 GB while the memory figures
#                           run; the logs are kept for the next run)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
root=$PWD
build=$root/build/bench-release
data=${KESTOV_BENCH_DATA:-/tmp/kestov-bench}
# The filter core's bound: a whole pass of it, with a progress callback
# that does nothing, takes at most this many times as long as grep -F
# failed over the same log.
corebound=1.5
# The window's bounds: the program's serving against the floor (the redraw
# alone), in-process (window_bench) and the real program against the floor
# program, on a quiet machine and beside two busy loops.
quietbound=1.1
loadedbound=1.3
export LC_ALL=C.UTF-8 LANG=C.UTF-8
only=${1:-}

# Built as the packages are: Release, asserts out.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTOV_BENCH=ON -DKESTOV_TESTS=OFF \
  -DKESTOV_ASSERTS=OFF -DKESTOV_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$kestov_id" "$kestov_id-floor" genlog core_bench passrss \
  window_bench startup_bench >/dev/null
b=$build/bench

# The logs: made once, same bytes every time.
mkdir -p "$data"
make_log() { # NAME KIND SIZE [failed]
  [ -f "$data/$1" ] && return
  "$b/genlog" "$2" "$data/$1.tmp" "$3" ${4:+"$4"}
  mv "$data/$1.tmp" "$data/$1"
}
make_log log100k.rtf lines 100000
if [ "$only" != window ]; then
  make_log log2m log 2000000
  make_log log1g log 1000000000
  make_log log2g log 2000000000
  make_log line1g-failed line 1000000000 failed
  make_log line1g-plain line 1000000000
fi
: >"$data/empty.tcl"

# A private X server, started as the tests start theirs (tests/startxvfb.sh
# waits until it answers, or names it and why not); ending the starter ends
# the server, when the script ends. server is the Xvfb itself, which the
# window's figures pin.
exec {xfd}< <(exec bash tests/startxvfb.sh 1024x768x24)
xvfb=$!
DISPLAY=
read -r -u "$xfd" DISPLAY || true
exec {xfd}<&-
busy=() # the busy loops while they run
stopbusy() {
  [ ${#busy[@]} = 0 ] && return 0 # in the EXIT trap, a bare return gives the failed status
  kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
}
trap 'stopbusy; kill "$xvfb" 2>/dev/null || true' EXIT
[ -n "$DISPLAY" ] || { echo "run.sh: no X server to measure the window in" >&2; exit 1; }
export DISPLAY
server=$(pgrep -P "$xvfb" -x Xvfb) || { echo "run.sh: no Xvfb under $xvfb" >&2; exit 1; }

# The window's figures are taken with the program and the X server on one
# CPU: what serving costs the program then shows in full, and a neighbour
# busy on another CPU hardly moves them (spread over two CPUs they swing by
# a fifth from run to run on a shared machine).
allowed=$(taskset -pc $$ | sed 's/.*: //')
cpu=${allowed%%[,-]*}
# windowfigures GOAL: the window's figures in-process (window_bench, its
# ways taking turns); then the real program's pass against the floor
# program's (kestov-log-floor: the program itself with only the redraw
# between two lines, the least a pass can cost with every number on
# screen), both measured from outside the same way, taking turns five times
# (which goes first alternates) so that a busy neighbour hits both alike.
# GOAL bounds the medians of the turns' ratios.
windowfigures() {
  local window f r i floors=() reals=()
  window=$(taskset -c "$cpu" "$b/window_bench" 500 41 "$data/log100k.rtf" 3 "$1")
  onepass() { # PROGRAM: us a line of one pass of it
    python3 "$root/bench/pass_bench.py" "$1" "$data/log100k.rtf" 1 "$cpu" |
      awk '$1 == "kestov-log" { print $2 }'
  }
  for i in 1 2 3 4 5; do
    if [ $((i % 2)) = 1 ]; then
      f=$(onepass "$b/$kestov_id-floor")
      r=$(onepass "$build/$kestov_id")
    else
      r=$(onepass "$build/$kestov_id")
      f=$(onepass "$b/$kestov_id-floor")
    fi
    floors+=("$f")
    reals+=("$r")
  done
  printf '%s\n\n' "$window"
  awk -v f="${floors[*]}" -v r="${reals[*]}" -v g="$1" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return a[int((n + 1) / 2)]
    }
    BEGIN {
      n = split(f, fl, " "); split(r, re, " ")
      for (i = 1; i <= n; i++) q[i] = re[i] / fl[i]
      printf "real program against the floor program, whole passes taking turns, us a line:\n"
      printf "  floor program  %s   median %.1f\n", f, median(fl, n)
      printf "  kestov-log     %s   median %.1f\n", r, median(re, n)
      m = median(q, n)
      printf "  kestov-log / floor program = %.3f, the median of the turns   (goal <= %s: %s)\n",
        m, g, m <= g ? "met" : "NOT MET"
    }'
}
taskset -apc "$cpu" "$server" >/dev/null
echo "== window: in-process and the real program, quiet ==" >&2
export KESTOV_TITLE
KESTOV_TITLE=$(builttitle "$build")
quiet=$(windowfigures "$quietbound")
echo "== window: a screen reader listening, and start-up with the accessibility bus ==" >&2
# The session bus knows no display (see access_bench.sh); the registry it
# starts greets on standard output.
access=$(env -u DISPLAY dbus-run-session -- env DISPLAY="$DISPLAY" bash bench/access_bench.sh \
  "$build/kestov-log" "$data/log100k.rtf" "$cpu" "$quietbound" "$b/startup_bench" \
  "$data/empty.tcl" | grep -v '^SpiRegistry daemon is running')
echo "== window: in-process and the real program, beside two busy loops ==" >&2
for _ in 1 2; do
  yes >/dev/null &
  busy+=($!)
done
loaded=$(windowfigures "$loadedbound")
stopbusy
taskset -apc "$allowed" "$server" >/dev/null
window=$(printf 'window, quiet:\n%s\n\n%s\n\nwindow, beside two busy loops (yes >/dev/null, twice):\n%s' \
  "$quiet" "$access" "$loaded")
# windowmet: every goal of the window's figures was printed and met: three
# quiet and three loaded (in-process, its passes, the real program), and
# the pass with a screen reader listening.
windowmet() {
  local s
  grep -q '(goal <= .*: met)$' <<<"$access" || return 1
  for s in "$quiet" "$loaded"; do
    [ "$(grep -c '(goal <= .*: met)$' <<<"$s")" = 3 ] || return 1
  done
  ! grep -q 'NOT MET' <<<"$window"
}
if [ "$only" = window ]; then
  echo
  echo "RESULTS ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r))"
  echo
  echo "$window"
  windowmet
  exit
fi
echo "== start-up ==" >&2
startup=$("$b/startup_bench" "$build/$kestov_id" "$data/empty.tcl" 15)
echo "== core against grep ==" >&2
cat "$data/log1g" >/dev/null # warm the cache
core=$("$b/core_bench" "$data/log1g" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true 2>&1 | tee /dev/stderr | sed -n '/^core:/,$p')
rm -f "$data/log1g.core" "$data/log1g.grep"
coreratio=$(sed -n 's/^ *filter_run time \/ grep time = \([0-9.]*\).*/\1/p' <<<"$core")
if [ -n "$coreratio" ] && awk -v r="$coreratio" -v b="$corebound" 'BEGIN { exit !(r <= b) }'; then
  coremet=met
else
  coremet="NOT MET"
fi

echo "== memory ==" >&2
rss() { # LOG: a pass in a process of its own; prints "lines seconds KiB"
  "$b/passrss" "$data/$1" "$data/$1.out" | awk '{ print $2, $4, $6 }'
}
read -r l2m s2m k2m < <(rss log2m)
read -r l2g s2g k2g < <(rss log2g)
read -r _ sf kf < <(rss line1g-failed)
cmp -s "$data/line1g-failed" "$data/line1g-failed.out" && okf=yes || okf=NO
read -r _ sp kp < <(rss line1g-plain)
[ ! -s "$data/line1g-plain.out" ] && okp=yes || okp=NO
rm -f "$data"/*.out

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "RESULTS ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r))"
echo
echo "$window"
echo
echo "$core"
echo "  bound: filter_run at most $corebound x the time of grep -F: $coremet"
echo
echo "memory: peak resident size of one pass (getrusage), each in its own process"
printf '  %-34s %10s lines %7ss  %6s MiB\n' "2 MB log" "$l2m" "$s2m" "$(mib "$k2m")"
printf '  %-34s %10s lines %7ss  %6s MiB\n' "2 GB log" "$l2g" "$s2g" "$(mib "$k2g")"
printf '  %-34s %10s       %7ss  %6s MiB  output is the line: %s\n' \
  "1 GB line, \"failed\" near its end" 1 "$sf" "$(mib "$kf")" "$okf"
printf '  %-34s %10s       %7ss  %6s MiB  output is empty: %s\n' \
  "1 GB line without \"failed\"" 1 "$sp" "$(mib "$kp")" "$okp"
# The memory goals: a pass's peak grows by at most 2 MiB from a 2 MB log to
# a 2 GB one, and stays under 64 MiB over a 1 GB line, whose output is
# right.
grow=$((k2g - k2m))
big=$((kf > kp ? kf : kp))
[ "$grow" -le 2048 ] && growmet=met || growmet="NOT MET"
[ "$big" -lt $((64 * 1024)) ] && [ "$okf$okp" = yesyes ] && bigmet=met || bigmet="NOT MET"
echo "  2 GB log - 2 MB log = $grow KiB   (goal <= 2048: $growmet)"
echo "  largest 1 GB line pass = $(mib "$big") MiB, outputs right   (goal < 64: $bigmet)"
echo
echo "$startup"
windowmet && [ "$coremet" = met ] && [ "$growmet" = met ] && [ "$bigmet" = met ]
