#!/bin/sh
# An engine that thinks 5 seconds over every reply.
while read -r line; do
  case "$line" in
    INFORMATION*) sleep 5; echo "NAME Slow" ;;
    START*) sleep 5; echo "ARRAY abccddeeffggghhhiiijjkklj" ;;
    GO*) sleep 5; echo "BESTMOVE G0F0" ;;
    END*) exit 0 ;;
  esac
done
