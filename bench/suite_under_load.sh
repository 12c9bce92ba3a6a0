#!/usr/bin/env bash
# Runs the whole suite (scripts/test) with busy-loop processes beside it, one
# pinned to each processor this command may use (VL_LOAD_PER_CPU of them per
# processor, default 1), as on a laptop doing other work. Arguments go to
# scripts/test (and from there to ctest).
#
#   bench/suite_under_load.sh
#   taskset -c 0,1 bench/suite_under_load.sh     # a small machine under load
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
per_cpu=${VL_LOAD_PER_CPU:-1}
cpus=$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
pids=()
stop() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop EXIT
for cpu in $cpus; do
  for _ in $(seq "$per_cpu"); do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    pids+=($!)
  done
done
echo "suite_under_load: ${#pids[@]} busy loops on processors $cpus" >&2
start=$(date +%s)
status=0
"$top/scripts/test" "$@" || status=$?
echo "suite_under_load: status $status after $(( $(date +%s) - start )) s, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exit $status
