#!/usr/bin/env bash
# The renderer's speed ratios measured so that a machine whose cores run at different and
# changing speeds (shared virtual machines) cannot fake them: every one-thread figure is
# pinned to one core, and each ratio is taken from runs made back to back.
#   - one thread / copy floor, 1080p 24-bit 100 pairs, per core (floor on the same core);
#   - two threads: the frame rate over the sum of the two cores' one-thread rates
#     (efficiency; 0.9 is 1.8 times one thread on two equal cores);
#   - antialias / plain per core, as plain, antialias, antialias, plain.
# Each figure is the best of 5 repetitions.
#   bench/renderer_ratios.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bench="$build/bench/frame_renderer_bench"
[ -x "$bench" ] || { echo "no $bench: build first (make)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }
cores=$(nproc)
[ "$cores" -ge 2 ] || { echo "two cores are needed" >&2; exit 1; }

# best NAME [CORE]: the fastest of 5 repetitions of one benchmark, in ms
best() {
  local pin=()
  [ $# -ge 2 ] && pin=(taskset -c "$2")
  "${pin[@]}" "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions=5 \
    --benchmark_min_time=0.05 --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
print("%.3f" % min(b["real_time"] * scale[b["time_unit"]] for b in runs))'
}

frame=BM_RenderFrame/1920/1080
for r in $(seq "$rounds"); do
  echo "round $r"
  for c in 0 1; do
    render=$(best "$frame/100/24/0/1" "$c")
    floor=$(best BM_CopyFloor/1920/1080/24 "$c")
    python3 -c "print('  core $c: one thread %s ms, floor %s ms, ratio %.2f' % ('$render', '$floor', $render / $floor))"
  done
  for cfg in 100/24/0 100/8/0; do
    one0=$(best "$frame/$cfg/1" 0)
    one1=$(best "$frame/$cfg/1" 1)
    two=$(best "$frame/$cfg/2")
    python3 -c "
a, b, d = $one0, $one1, $two
print('  $cfg: one thread %.2f / %.2f ms, two %.2f ms: %.2f times the faster core, efficiency %.2f'
      % (a, b, d, min(a, b) / d, (1 / d) / (1 / a + 1 / b)))"
  done
  for cfg in 100/24 100/8; do
    p1=$(best "$frame/$cfg/0/1" 0)
    a1=$(best "$frame/$cfg/1/1" 0)
    a2=$(best "$frame/$cfg/1/1" 0)
    p2=$(best "$frame/$cfg/0/1" 0)
    python3 -c "print('  $cfg antialias / plain on core 0: %.2f' % (($a1 + $a2) / ($p1 + $p2)))"
  done
done
