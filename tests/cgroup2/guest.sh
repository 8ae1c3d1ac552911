#!/bin/sh
# Inside the cgroup v2 guest, as its first process: checks.sh where users start the runner on a
# machine that boots with cgroup v2 alone, one place after the other. The cgroups are laid out as
# systemd lays them out (user.slice with memory and pids enabled for its children), without
# systemd itself.
# Usage: guest.sh BUILD   (results in /tmp/share, the guest's writable folder)
build=$1
here=$(dirname "$0")
checks="$here/checks.sh"
cg=/sys/fs/cgroup
work=/tmp/share/work
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
mkdir -p "$work"; chmod 777 "$work"
failed=0
check() { bash "$checks" "$build" "$@" || failed=1; }

# Root in the root cgroup, where the guest starts. Root has a cpuset cgroup for --affinity
# wherever it starts.
check "$work/root-cgroup" held "root in the root cgroup"

# Root in a session cgroup holding its shell: what `sudo kolvane-match` meets on a desktop.
echo "+memory +pids" > $cg/cgroup.subtree_control
mkdir -p $cg/user.slice/session-1.scope
echo "+memory +pids" > $cg/user.slice/cgroup.subtree_control
echo $$ > $cg/user.slice/session-1.scope/cgroup.procs
check "$work/root-session" held "root in a session cgroup"

# An unprivileged user in a delegated scope of its own, as
# `systemd-run --user --scope -p Delegate=yes kolvane-match ...` gives: the scope is the user's
# and holds only the runner. Each run gets a scope of its own (scoped.sh). systemd delegates no
# cpuset by default: --affinity says an engine can widen its set.
user=$cg/user.slice/user-65534.slice
mkdir -p $user; echo "+memory +pids" > $user/cgroup.subtree_control
scope_dir() {
  d=$user/$1.scope; mkdir -p "$d"
  chown 65534:65534 "$d" "$d/cgroup.procs" "$d/cgroup.subtree_control" "$d/cgroup.threads"
  echo "$d"
}
LAUNCH="$here/scoped.sh" CPUSET=note check "$work/user-scope" held "a user in a delegated scope"

# The same user with its shell in that scope too (a delegated scope started for a shell): the
# runner may not move what is not its own, so limits are refused, with the way out.
shared=$(scope_dir shared)
echo $$ > "$shared/cgroup.procs"
NOTE=0 $nobody bash "$checks" "$build" "$work/user-shared" refused "a user in a scope shared with its shell" || failed=1

# The same user in a session cgroup it may not write (a plain login).
echo $$ > $cg/user.slice/session-1.scope/cgroup.procs
$nobody bash "$checks" "$build" "$work/user-login" refused "a user in a session cgroup not its own" || failed=1

# Nothing of the runs is left in the hierarchy.
left=$(find $cg -name 'kolvane-*' -type d | grep -v "kolvane-runner$")
if [ -n "$left" ]; then echo "not ok - cgroups left behind: $left"; failed=1
else echo "ok - no engine cgroup is left behind"; fi
exit $failed
