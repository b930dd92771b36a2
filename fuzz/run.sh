#!/bin/bash
# Runs every fuzz target (or the ones named) for a bounded time and prints
# one summary line per target: seconds, executions, executions per second,
# corpus size and coverage. Exits non-zero when a target found a crash or a
# broken property; the input that caused it is left in
# <build>/fuzz-artifacts/ and the end of the target's log is shown.
#
#   fuzz/run.sh <fuzz build dir> <seconds per target> [target...]
#
# FUZZ_JOBS targets run at the same time (default 1). Each target keeps the
# corpus it grows in <build>/fuzz-corpus/<target>/, so a later run goes on
# from there; the committed seeds in fuzz/corpus/<target>/ are only read.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <fuzz build dir> <seconds per target> [target...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(rom snapshot state deck net machine labels inputscript expr prefs zip linetape tokentape tapesound soundtape tileconv)
fi

# Options of single targets: the listing converter needs long inputs to
# reach its program-area limit.
extra_options() {
  case $1 in
    tokentape) echo "-max_len=16384" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local name=$1
  local binary=$build/fuzz/fuzz_$name
  local corpus=$build/fuzz-corpus/$name
  local log=$build/fuzz-logs/$name.log
  mkdir -p "$corpus" "$build/fuzz-logs" "$build/fuzz-artifacts"
  local dirs=("$corpus" "$source_dir/corpus/$name")
  [ -d "$source_dir/regressions/$name" ] && dirs+=("$source_dir/regressions/$name")
  local start=$SECONDS
  # shellcheck disable=SC2046
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$binary" \
    -max_total_time="$seconds" -timeout=30 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" $(extra_options "$name") \
    "${dirs[@]}" > "$log" 2>&1
  local status=$?
  local elapsed=$((SECONDS - start))
  local runs execs cov corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  corp=$(find "$corpus" -type f | wc -l)
  if [ $status -eq 0 ]; then
    printf 'fuzz_%s: %d s, %s runs, %s exec/s, corpus %s inputs, cov %s\n' \
      "$name" "$elapsed" "${runs:-?}" "${execs:-?}" "$corp" "${cov:-?}"
  else
    printf 'fuzz_%s: FAILED after %d s (status %d), log %s\n' "$name" "$elapsed" "$status" "$log"
    grep -E 'fuzz check failed|ERROR:|SUMMARY|Test unit written|^#[0-9]+ *(NEW|REDUCE)' "$log" | tail -8 | sed 's/^/    /'
  fi
  return $status
}

export -f run_one extra_options
export build seconds source_dir

failed=0
if [ "$jobs" -gt 1 ]; then
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || failed=1
else
  for name in "${targets[@]}"; do
    run_one "$name" || failed=1
  done
fi
exit $failed
