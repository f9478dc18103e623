#!/bin/sh
# Exports a sequence of STEPS projects at 1920 x 1080 to MP4 and one project with as many
# frames, and prints each run's time per frame and peak memory (GNU time).
# usage: bench/sequence_export.sh BUILD_DIR [STEPS] [FRAMES_PER_STEP]
set -eu
build=$(cd "${1:?build folder}" && pwd)
steps=${2:-20}
frames=${3:-10}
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
"$cli" sequence new $projects -o clip.twxs
total=$(( steps * frames - steps + 1 ))
"$cli" project new --image1 p0.bmp --image2 p1.bmp --corners --point 960,540,900,500 \
  --frames "$total" -o single.twx >/dev/null
run() {
  /usr/bin/time -f "%e %M" -o time.txt "$cli" render "$1" "$2" --quiet
  read -r seconds kb <time.txt
  awk -v s="$seconds" -v k="$kb" -v n="${4:-$total}" -v what="$3" \
    'BEGIN { printf "%-30s %d frames  %.1f ms/frame  peak %.0f MB\n", what, n, 1000 * s / n, k / 1024 }'
}
run single.twx single.mp4 "one project"
# The same content rate as the sequence: a step on its own (a morph over FRAMES frames
# changes more per frame, which costs the encoder more than the slow long morph above).
run s0.twx step.mp4 "one step alone" "$frames"
run clip.twxs clip.mp4 "sequence of $steps steps"
