#!/bin/sh
# An engine that thinks 5 seconds over every reply. With KOLVANE_SESSION_HELPER set it first
# starts a helper in a session of its own, which writes its pid to that file and sleeps.
if [ -n "$KOLVANE_SESSION_HELPER" ]; then
  setsid sh -c 'echo $$ > "$KOLVANE_SESSION_HELPER.part" && mv "$KOLVANE_SESSION_HELPER.part" "$KOLVANE_SESSION_HELPER"; exec sleep 30' </dev/null >/dev/null 2>&1 &
fi
while read -r line; do
  case "$line" in
    INFORMATION*) sleep 5; echo "NAME Slow" ;;
    START*) sleep 5; echo "ARRAY abccddeeffggghhhiiijjkklj" ;;
    GO*) sleep 5; echo "BESTMOVE G0F0" ;;
    END*) exit 0 ;;
  esac
done
