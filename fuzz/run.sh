#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs each for a while, starting from
# its seed corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh                   every target for 8 s (about a minute): CI
#   fuzz/run.sh --seconds 600     every target for 10 minutes: a benchmark run
#   fuzz/run.sh fuzz_markdown     only the named targets
#
# Fails when a target crashes, hangs, leaks or runs out of memory; the input
# that did it is printed (base64 and a hex dump) and kept under
# build-fuzz/findings/. Inputs a run finds new coverage with go to
# build-fuzz/corpus/<target>/ (kept between runs), never into the checkout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVOPS_FUZZ_BUILD_DIR:-$root/build-fuzz}"
# Shared with the other builds of this checkout, so that the two cores are not
# fought over.
lock="${KELVOPS_BUILD_LOCK:-/tmp/kelvops-build.lock}"

seconds=8
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --seconds=*) seconds="${1#--seconds=}"; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz/run.sh: --seconds takes a whole number" >&2; exit 2 ;; esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ is missing (scripts/bootstrap.sh installs clang and libfuzzer-14-dev)" >&2
  exit 1
fi

gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/fuzz" -B "$build" "${gen[@]}" "${launcher[@]}" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None >/dev/null
fi
all=(fuzz_command_parsers fuzz_env_reader fuzz_bridge_frame fuzz_realtime_event fuzz_audio_file
     fuzz_markdown fuzz_search_page)
if [ ${#targets[@]} -eq 0 ]; then targets=("${all[@]}"); fi
flock "$lock" cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

findings="$build/findings"
mkdir -p "$findings"
# Outside the checkout's folders: the tests' rule, and the code under test
# may write settings or logs.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export QT_QPA_PLATFORM=offscreen
# Sanitizer findings end the run with a report; libFuzzer keeps the input.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  dict=()
  if [ -f "$root/fuzz/dict/$t.dict" ]; then dict=(-dict="$root/fuzz/dict/$t.dict"); fi
  log="$build/$t.log"
  echo "fuzz: $t for ${seconds}s"
  # New inputs go to the first folder only; the seeds are read, not written.
  # An input that takes more than 10 s is a hang; more than 2 GB is a leak.
  set +e
  "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" "${dict[@]}" \
    "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    echo "fuzz: $t FAILED (exit $rc); the end of its log ($log):"
    tail -n 60 "$log"
    input="$(grep -o "Test unit written to .*" "$log" | tail -n 1 | sed 's/Test unit written to //')"
    if [ -n "$input" ] && [ -f "$input" ]; then
      echo "fuzz: the input ($input, $(wc -c <"$input") bytes), base64:"
      base64 -w 0 "$input"; echo
      echo "fuzz: hex dump (first 1 KB):"
      head -c 1024 "$input" | od -A x -t x1z -v
      echo "fuzz: run it again with: $build/$t $input"
    fi
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/fuzz: $t /" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s without a finding"
