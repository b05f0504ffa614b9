#!/usr/bin/env bash
# Runs a GoogleTest program as N shards side by side (GTEST_TOTAL_SHARDS), each shard's output kept
# apart and printed when it ends; fails when any shard fails. For a program whose tests each run
# mostly on one thread, so that a many-core machine is not left idle by one long run.
#   scripts/run_shards.sh N PROGRAM [ARGS...]
set -uo pipefail
shards=$1
shift
if ! [[ $shards =~ ^[0-9]+$ ]] || ((shards < 1)); then
  echo "run_shards: a shard count of at least 1, then the program" >&2
  exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((i = 0; i < shards; ++i)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$out/$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < shards; ++i)); do
  if ! wait "${pids[$i]}"; then
    echo "== shard $((i + 1)) of $shards failed"
    failed=1
  fi
  cat "$out/$i.log"
done
exit $failed
