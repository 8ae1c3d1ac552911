#!/bin/sh
# scoped.sh CMD...: CMD alone in a new delegated scope of user 65534, then run as that user, the
# way `systemd-run --user --scope -p Delegate=yes CMD` starts it (systemd, as root, moves it in
# and hands the scope to the user).
user=/sys/fs/cgroup/user.slice/user-65534.slice
n=$(cat /tmp/scope-next 2>/dev/null || echo 0); echo $((n + 1)) > /tmp/scope-next
d=$user/run-$n.scope
mkdir -p "$d" || exit 125
chown 65534:65534 "$d" "$d/cgroup.procs" "$d/cgroup.subtree_control" "$d/cgroup.threads" || exit 125
echo $$ > "$d/cgroup.procs" || exit 125
exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
