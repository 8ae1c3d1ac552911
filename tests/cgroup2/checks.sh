#!/bin/bash
# What a runner must do wherever it is started: plays, holds each limit asked for or refuses
# the run saying why and how to get it, and ends what an engine left behind with its game.
# Runs the real kolvane-match with the sample engine and the probe engine, as the calling user,
# in the caller's cgroup.
# Usage: [LAUNCH=CMD] checks.sh BUILD WORK EXPECT [NAME]   (LAUNCH: a command that starts the
# runner, given its path and arguments; NOTE=0: no note expected where limits are refused;
# CPUSET=held|note: whether --affinity is held by a cpuset cgroup, else said to be widened;
# default: held where limits are, else note)
#   EXPECT  held:    every limit is held, every helper ends with its game
#           auto:    held for root, else skipped (exit 77): where an unprivileged runner may
#                    limit engines depends on how it was started
#           refused: limits are refused with the way out; plain games play, with the note on
#                    what is then not guaranteed unless the runner may make cgroups (NOTE=0)
# Prints "ok - ..." or "not ok - ..." per check; exits 1 when any failed.
set -u
build=$1; work=$2; expect=$3; name=${4:-here}
match=$build/runner/kolvane-match
chess=$build/sample_engine/chess
probe=$build/tests/fixtures/fixture_sandbox_probe
failed=0
if [ "$expect" = auto ]; then
  [ "$(id -u)" = 0 ] || { echo "checks.sh: skipped: as a user, what is held depends on the cgroup it was started in"; exit 77; }
  expect=held
fi
rm -rf "$work/logs"; mkdir -p "$work"; chmod 777 "$work"  # a launched runner may be another user
read -r -a launch <<<"${LAUNCH:-}"
m=("${launch[@]}" "$match")

say() { echo "$1 - [$name] $2"; [ "$1" = ok ] || failed=1; }
# run OUT CMD...: runs CMD with at most 300 s, leaving its output and errors in OUT.out/.err.
run() {
  local out=$1; shift
  timeout 300 "$@" >"$work/$out.out" 2>"$work/$out.err"
  echo $? >"$work/$out.rc"
}
rc() { cat "$work/$1.rc"; }
has() { grep -qF -- "$2" "$work/$1.out" "$work/$1.err"; }
show() { sed 's/^/    /' "$work/$1.err" | tail -5; }
# Whether a process whose command line holds TOKEN is still there, after a bounded wait.
lingers() {
  for _ in $(seq 50); do
    pgrep -f -- "--linger $1" >/dev/null || return 1
    sleep 0.1
  done
  pgrep -f -- "--linger $1" >/dev/null
}

token="t$$$name"
run plain env PROBE_TRY="spawn:${token}plain" "${m[@]}" --first "$probe" --second "$chess" \
  --games 2 --log-dir "$work/logs" --limit 20
if [ "$(rc plain)" = 0 ] && has plain "Finished game 2"; then say ok "plain match plays"
else say "not ok" "plain match plays (exit $(rc plain))"; show plain; fi
if [ "$expect" = held ] || [ "${NOTE:-1}" = 0 ]; then
  if has plain "no cgroup can be had"; then say "not ok" "plain match says nothing of cgroups"; show plain
  else say ok "plain match says nothing of cgroups"; fi
  # Started (the probe says so in its name) and gone after the games.
  if [ "$(rc plain)" != 0 ] || ! grep -rqF "spawn=1" "$work/logs" 2>/dev/null || lingers "${token}plain"; then
    say "not ok" "a setsid helper of a double fork ends with its game"
  else say ok "a setsid helper of a double fork ends with its game"; fi
else
  if has plain "no cgroup can be had for the engines here"; then say ok "plain match says once what is not guaranteed"
  else say "not ok" "plain match says once what is not guaranteed"; show plain; fi
fi
pkill -f -- "--linger ${token}" 2>/dev/null

run memory env PROBE_TRY=alloc:256 "${m[@]}" --first "$probe" --second "$chess" --games 1 \
  --no-logs --engine-memory 64
run processes env PROBE_TRY=gofork:40 "${m[@]}" --first "$probe" --second "$chess" --games 1 \
  --no-logs --engine-processes 16 --delay 50
cat >"$work/engines.json" <<EOF
[{"name": "hog", "cmd": "$probe", "args": ["gofork:1100"], "sandbox": true},
 {"name": "calm", "cmd": "$chess"}]
EOF
run sandbox "${m[@]}" --engines "$work/engines.json" --games 1 --no-logs --delay 50
run unlimited "${m[@]}" --engines "$work/engines.json" --games 1 --no-logs --engine-processes 0
# Two games at once, each on half the CPUs; each engine asks for every CPU and says what it has.
rm -rf "$work/alogs"
run affinity env PROBE_TRY="cpus widen" "${m[@]}" --first "$probe" --second "$probe" --games 2 \
  --concurrency 2 --affinity --limit 10 --delay 40 --log-dir "$work/alogs"
# "cpus=A widen=B" of every engine, one a line, from the NAME lines of the logs (those of the
# bytes received have a full-width colon).
sets() { cat "$work"/alogs/*.log 2>/dev/null | tr -d '\r' | grep -a ": NAME Probe" | grep -o "cpus=[^ ]* widen=[^ ]*"; }
# Whether some engine got more than its game's set.
widened() { sets | awk '{ sub("cpus=", "", $1); sub("widen=", "", $2); if ($1 != $2) more = 1 } END { exit !more }'; }
cpuset=${CPUSET:-$([ "$expect" = held ] && echo held || echo note)}
if [ "$(rc affinity)" != 0 ] || [ "$(sets | wc -l)" != 4 ]; then
  say "not ok" "--affinity plays (exit $(rc affinity))"; show affinity
elif [ "$cpuset" = held ]; then
  if has affinity "can widen"; then
    say "not ok" "--affinity held by a cpuset cgroup says nothing of widening"; show affinity
  elif widened; then
    say "not ok" "--affinity holds an engine that asks for every CPU to its game's set"; sets | sed 's/^/    /'
  else say ok "--affinity holds an engine that asks for every CPU to its game's set"; fi
else
  # Said once, and true.
  if [ "$(grep -c "an engine can widen its own set to every CPU" "$work/affinity.err")" = 1 ] && widened; then
    say ok "--affinity says once that an engine can widen its set, as it can"
  else say "not ok" "--affinity says once that an engine can widen its set, as it can"; sets | sed 's/^/    /'; show affinity; fi
fi

if [ "$expect" = held ]; then
  for c in "memory:memory limit:--engine-memory 64 ends a hog" \
           "processes:process limit:--engine-processes 16 ends a fork of 40" \
           "sandbox:process limit:the sandbox's default task limit ends a fork of 1100"; do
    IFS=: read -r out what text <<<"$c"
    if [ "$(rc "$out")" = 0 ] && has "$out" "crash 1 ($what 1)"; then say ok "$text"
    else say "not ok" "$text (exit $(rc "$out"))"; show "$out"; fi
  done
  if [ "$(rc unlimited)" = 0 ] && ! has unlimited "process limit 1"; then
    say ok "--engine-processes 0 lifts the sandbox's limit"
  else say "not ok" "--engine-processes 0 lifts the sandbox's limit"; show unlimited; fi
else
  for c in "memory:engine memory cannot be limited:--engine-memory is refused" \
           "processes:engine tasks (processes and threads) cannot be limited:--engine-processes is refused" \
           "sandbox:engine tasks (processes and threads) cannot be limited (the sandbox's default of 1024; --engine-processes 0 runs without it):the sandbox's task limit is refused"; do
    IFS=: read -r out text what <<<"$c"
    if [ "$(rc "$out")" = 1 ] && has "$out" "$text" && has "$out" "systemd-run --user --scope -p Delegate=yes"; then
      say ok "$what, with the way out"
    else say "not ok" "$what, with the way out (exit $(rc "$out"))"; show "$out"; fi
  done
fi
exit $failed
