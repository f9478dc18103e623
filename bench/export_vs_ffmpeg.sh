#!/usr/bin/env bash
# Exports the sample morph scaled to 1920 x 1080 with 100 frames through tweenix-cli render
# (Motion JPEG AVI, H.264 MP4, GIF) and, side by side, renders the same frames to PNG files
# and encodes those with the ffmpeg command line. Prints wall times in seconds.
#   bench/export_vs_ffmpeg.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cli="$build/app/tweenix-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" apply samples/face1.bmp "$work/a.bmp" resize 1920 1080 --method 0
"$cli" apply samples/face2.bmp "$work/b.bmp" resize 1920 1080 --method 0
points=$("$cli" info samples/sample.twx --json | python3 -c '
import json, sys
p = json.load(sys.stdin)["points"]
print(" ".join("--point %d,%d,%d,%d" % (round(a * 6), round(b * 4.5), round(c * 6), round(d * 4.5)) for a, b, c, d in p))')
# shellcheck disable=SC2086
"$cli" project new --image1 "$work/a.bmp" --image2 "$work/b.bmp" $points --frames 100 -o "$work/m.twx"

t() { python3 -c 'import subprocess, sys, time
s = time.monotonic(); subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print("%.2f" % (time.monotonic() - s))' "$@"; }
printf '%-34s %8s\n' "what" "seconds"
printf '%-34s %8s\n' "render to AVI (Motion JPEG)" "$(t "$cli" render "$work/m.twx" "$work/o.avi" --codec MJPG --quiet)"
printf '%-34s %8s\n' "render to MP4 (H.264)" "$(t "$cli" render "$work/m.twx" "$work/o.mp4" --codec H264 --quiet)"
printf '%-34s %8s\n' "render to GIF" "$(t "$cli" render "$work/m.twx" "$work/o.gif" --quiet)"
png=$(t "$cli" render "$work/m.twx" "$work/f.png" --quiet)
printf '%-34s %8s\n' "render to PNG files" "$png"
printf '%-34s %8s\n' "  + ffmpeg PNG -> AVI (mjpeg)" "$(t ffmpeg -y -framerate 15 -i "$work/f%02d.png" -c:v mjpeg -q:v 3 "$work/x.avi")"
printf '%-34s %8s\n' "  + ffmpeg PNG -> MP4 (libx264)" "$(t ffmpeg -y -framerate 15 -i "$work/f%02d.png" -c:v libx264 -bf 0 "$work/x.mp4")"
printf '%-34s %8s\n' "  + ffmpeg PNG -> GIF" "$(t ffmpeg -y -framerate 15 -i "$work/f%02d.png" "$work/x.gif")"
