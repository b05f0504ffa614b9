#!/usr/bin/env bash
# Runs a GoogleTest program as shards (GTEST_TOTAL_SHARDS), N at a time side by side, each shard's
# output kept apart and printed in order at the end; fails when any shard fails. For a program whose
# tests each run mostly on one thread, so that a many-core machine is not left idle by one long run.
# The program is cut into four shards per runner: shards take turns, so that one shard of slow tests
# does not leave the other runners idle at the end.
#   scripts/run_shards.sh N PROGRAM [ARGS...]
set -uo pipefail
runners=$1
shift
if ! [[ $runners =~ ^[0-9]+$ ]] || ((runners < 1)); then
  echo "run_shards: a shard count of at least 1, then the program" >&2
  exit 2
fi
shards=$((runners * 4))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run_shard() {
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 "${@:2}" >"$out/$1.log" 2>&1
  echo $? >"$out/$1.status"
}
running=0
for ((i = 0; i < shards; ++i)); do
  if ((running >= runners)); then
    wait -n
    running=$((running - 1))
  fi
  run_shard "$i" "$@" &
  running=$((running + 1))
done
wait
failed=0
for ((i = 0; i < shards; ++i)); do
  cat "$out/$i.log"
  if [[ $(cat "$out/$i.status" 2>/dev/null) != 0 ]]; then
    echo "== shard $((i + 1)) of $shards failed"
    failed=1
  fi
done
exit $failed
