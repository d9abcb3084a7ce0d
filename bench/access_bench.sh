#!/usr/bin/env bash
# The program with a screen reader listening, against without one: run
# under dbus-run-session, on the X display in DISPLAY (bench/run.sh starts
# both). The accessibility bus is started as a desktop session starts it;
# then whole passes of KESTOV-LOG over LOG (pass_bench.py, on CPU) with a
# client of the bus listening to every event the program can send
# (tests/atspi_client.py) and without one, taking turns five times (which
# goes first alternates); prints the medians and the median of the turns'
# ratios against GOAL. Then start-up to a mapped window (startup_bench)
# with the session bus and without any.
#
#   env -u DISPLAY dbus-run-session -- env DISPLAY="$DISPLAY" \
#     bash bench/access_bench.sh KESTOV-LOG LOG CPU GOAL STARTUP EMPTY-SCRIPT
set -euo pipefail
prog=$1 log=$2 cpu=$3 goal=$4 startup=$5 empty=$6
root=$(cd "$(dirname "$0")/.." && pwd)
gipython=/usr/bin/python3 # Debian's, with python3-gi

# The session bus starts the accessibility bus when first asked for it, as
# in a desktop session; run.sh gives the session bus no display, so it is
# found through the session bus alone and a program without one finds none.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null || { echo "access_bench: no accessibility bus" >&2; exit 1; }
client=
trap 'kill ${client:+$client} 2>/dev/null || true' EXIT

onepass() {
  python3 "$root/bench/pass_bench.py" "$prog" "$log" 1 "$cpu" | awk '$1 == "kestov-log" { print $2 }'
}
# listened: one pass with the client registered for every event.
listened() {
  local r
  coproc reader { exec "$gipython" "$root/tests/atspi_client.py"; }
  client=$reader_PID
  read -r r <&"${reader[0]}" # ready
  echo listen >&"${reader[1]}"
  read -r r <&"${reader[0]}"
  [ "$r" = '{"ok": "listening"}' ] || { echo "access_bench: the client said $r" >&2; exit 1; }
  onepass
  exec {reader[1]}>&-
  wait "$client"
  client=
}
alone=() heard=()
for i in 1 2 3 4 5; do
  if [ $((i % 2)) = 1 ]; then
    alone+=("$(onepass)")
    heard+=("$(listened)")
  else
    heard+=("$(listened)")
    alone+=("$(onepass)")
  fi
done
awk -v a="${alone[*]}" -v h="${heard[*]}" -v g="$goal" '
  function median(x, n,   i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
    return x[int((n + 1) / 2)]
  }
  BEGIN {
    n = split(a, al, " "); split(h, he, " ")
    for (i = 1; i <= n; i++) q[i] = he[i] / al[i]
    printf "a screen reader listening on the accessibility bus, whole passes taking turns, us a line:\n"
    printf "  no client      %s   median %.1f\n", a, median(al, n)
    printf "  client         %s   median %.1f\n", h, median(he, n)
    m = median(q, n)
    printf "  client / no client = %.3f, the median of the turns   (goal <= %s: %s)\n",
      m, g, m <= g ? "met" : "NOT MET"
  }'
echo
echo "start-up with the accessibility bus on the session bus:"
"$startup" "$prog" "$empty" 15 | sed 's/^/  /'
echo "start-up without a session bus:"
nobus=$(mktemp -d)
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$nobus" "$startup" "$prog" "$empty" 15 |
  sed 's/^/  /'
rmdir "$nobus"
