#!/usr/bin/env bash
# Exports a 25-frame morph of two generated phone-camera-sized photos (default 6000 x 4000)
# through tweenix-cli render, to MP4 and GIF, at the pictures' size and at --fit 1920x1080.
# Prints wall time and peak memory (maximum resident set size) of each run.
#   bench/photo_export.sh [BUILD_DIR] [WIDTHxHEIGHT]
set -euo pipefail
build=${1:-build}
size=${2:-6000x4000}
cli="$build/app/tweenix-cli"
w=${size%x*}
h=${size#*x}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Drawn at a quarter of the size (ImageMagick's resource limits refuse large plasma) and
# enlarged by the program's own resize.
convert -size "$((w / 4))x$((h / 4))" gradient:orange-navy -swirl 60 "$work/a0.jpg"
convert -size "$((w / 4))x$((h / 4))" plasma:fractal -blur 0x1 "$work/b0.jpg"
"$cli" apply "$work/a0.jpg" "$work/a.jpg" resize "$w" "$h" --method 0
"$cli" apply "$work/b0.jpg" "$work/b.jpg" resize "$w" "$h" --method 0
"$cli" project new --image1 "$work/a.jpg" --image2 "$work/b.jpg" --corners \
  --point $((w / 2)),$((h / 2)),$((w / 2 + w / 30)),$((h / 2 - h / 40)) \
  --point $((w / 4)),$((h / 4)),$((w / 4 - w / 40)),$((h / 4 + h / 20)) --frames 25 -o "$work/p.twx"
printf '%-34s %9s %12s %12s\n' "what" "seconds" "peak MB" "file MB"
for spec in "mp4:" "mp4:--fit 1920x1080" "gif:--fit 1920x1080" "gif:"; do
  ext=${spec%%:*}
  opt=${spec#*:}
  # shellcheck disable=SC2086
  /usr/bin/time -f '%e %M' -o "$work/time" "$cli" render "$work/p.twx" "$work/o.$ext" $opt --quiet
  read -r secs kb <"$work/time"
  label=${opt:-at full size}
  printf '%-34s %9s %12d %12.1f\n' "$size to .$ext $label" "$secs" $((kb / 1024)) \
    "$(python3 -c "import os; print(os.path.getsize('$work/o.$ext') / 1e6)")"
  rm -f "$work/o.$ext"
done
