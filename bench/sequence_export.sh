#!/bin/sh
# Time per frame and peak memory (GNU time) of a sequence's export to MP4 (or to TYPE: avi
# writes Motion JPEG, whose encoder is cheap enough to show the sequence's own costs)
# against the projects it is made of. A sequence of STEPS morphs at 1920 x 1080 (FRAMES_PER_STEP frames
# each, every step starting on the picture the one before ended on) is compared with
#   - its STEPS projects exported one by one: the same pictures at the same content rate,
#     so the encoder has as much to do per frame (it spends most of the time). The start of
#     the program (an "info" run) is taken off every export, which leaves each export's own
#     work. This is the time to compare with: "sequence / steps one by one".
#   - one long project of as many frames between the first two pictures: its frames change
#     slowly, which the encoder finds far cheaper, so its time says little about the
#     sequence's; but the encoder holds as many frames as the sequence's, so it is the
#     memory to compare with (a short step's encoder holds fewer).
# Rounds run the three one after the other so that a busy machine slows them alike; the
# best round of each counts. Wall time and CPU time (user + system) are shown per frame.
# usage: taskset -c 0,1 bench/sequence_export.sh BUILD_DIR [STEPS] [FRAMES_PER_STEP] [ROUNDS]
#        [TYPE]
set -eu
build=$(cd "${1:?build folder}" && pwd)
steps=${2:-20}
frames=${3:-10}
rounds=${4:-3}
type=${5:-mp4}
cli="$build/app/tweenix-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
i=0
while [ $i -le "$steps" ]; do
  # Pictures that differ from each other and have detail everywhere.
  convert -size 1920x1080 -seed $i plasma:fractal -depth 8 "BMP3:p$i.bmp"
  i=$((i + 1))
done
projects=""
i=0
while [ $i -lt "$steps" ]; do
  "$cli" project new --image1 p$i.bmp --image2 p$((i + 1)).bmp --corners \
    --point 960,540,900,500 --frames "$frames" -o s$i.twx >/dev/null
  projects="$projects s$i.twx"
  i=$((i + 1))
done
# shellcheck disable=SC2086
"$cli" sequence new $projects -o clip.twxs >/dev/null
total=$((steps * frames - steps + 1))
"$cli" project new --image1 p0.bmp --image2 p1.bmp --corners --point 960,540,900,500 \
  --frames "$total" -o single.twx >/dev/null

# Appends "wall cpu peak_kB" of one command to the file named first.
measure() {
  into=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null
  awk '{ print $1, $2 + $3, $4 }' time.txt >>"$into"
}
: >start.txt
: >long.txt
: >steps.txt
: >seq.txt
r=0
while [ $r -lt "$rounds" ]; do
  measure start.txt "$cli" info s0.twx
  measure seq.txt "$cli" render clip.twxs "clip.$type" --quiet
  : >round.txt
  i=0
  while [ $i -lt "$steps" ]; do
    measure round.txt "$cli" render s$i.twx "step$i.$type" --quiet
    i=$((i + 1))
  done
  # The exports one by one, each less a start of the program; the peak of the largest.
  awk -v n="$steps" '{ w += $1; c += $2; if ($3 > k) k = $3 } END { print w, c, k, n }' \
    round.txt >>steps.txt
  measure long.txt "$cli" render single.twx "single.$type" --quiet
  r=$((r + 1))
done
awk -v steps="$steps" -v frames="$frames" -v total="$total" '
  FNR == 1 { part++ }
  # Best (least) wall and CPU time of the rounds, largest peak.
  function keep(p, w, c, k) {
    if (!(p in W) || w < W[p]) W[p] = w
    if (!(p in C) || c < C[p]) C[p] = c
    if (k > K[p]) K[p] = k
  }
  part == 1 { keep("start", $1, $2, $3) }
  part == 2 { keep("long", $1, $2, $3) }
  part == 3 { keep("steps", $1 - $4 * S["w"], $2 - $4 * S["c"], $3) }
  part == 4 { keep("seq", $1 - S["w"], $2 - S["c"], $3) }
  part == 1 { S["w"] = W["start"]; S["c"] = C["start"] }
  function show(what, p, n) {
    printf "%-34s %5d frames  %6.1f ms/frame wall  %6.1f ms/frame CPU  peak %4.0f MB\n",
      what, n, 1000 * W[p] / n, 1000 * C[p] / n, K[p] / 1024
  }
  END {
    # The long project is shown as measured: one start of the program is nothing to it.
    show("one long project (slow frames)", "long", total)
    show(steps " steps one by one", "steps", steps * frames)
    show("sequence of " steps " steps", "seq", total)
    printf "sequence / steps one by one: wall %+.1f %%, CPU %+.1f %% per frame\n",
      100 * (W["seq"] / total) / (W["steps"] / (steps * frames)) - 100,
      100 * (C["seq"] / total) / (C["steps"] / (steps * frames)) - 100
    printf "peak: sequence / long project %+.1f %%, sequence / one step %+.1f %%\n",
      100 * K["seq"] / K["long"] - 100, 100 * K["seq"] / K["steps"] - 100
    printf "program start (info): %.0f ms wall, %.0f ms CPU, taken off each export\n",
      1000 * S["w"], 1000 * S["c"]
  }' start.txt long.txt steps.txt seq.txt
