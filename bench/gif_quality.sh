#!/usr/bin/env bash
# Best-quality animated GIFs against ffmpeg's two-pass palettes on the same frames: a
# 640 x 480 morph of 25 frames between two photographs of the test corpus, once of the
# whole picture and once with the second photograph only in the middle (a still
# background). Prints size, PSNR and still pixels that change colour (bench/gif_quality.py)
# and the seconds each encoder took; tweenix-cli's time includes rendering the frames.
#
#   bench/gif_quality.sh [TWEENIX-CLI] [WORK-FOLDER]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-$here/../build/app/tweenix-cli}")
work=${2:-$(mktemp -d)}
photos=${TWEENIX_TESTDATA:-$here/../../shared/testdata}/jpeg/reftest
python=/usr/bin/python3
for tool in "$cli" ffmpeg convert "$python"; do
  command -v "$tool" >/dev/null || { echo "gif_quality: $tool not found" >&2; exit 1; }
done
[[ -f $photos/rgb.jpg ]] || { echo "gif_quality: no photographs in $photos" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
convert "$photos/rgb.jpg" -resize '640x480!' -type TrueColor BMP3:a.bmp
convert "$photos/progressive3.jpg" -resize '640x480!' -type TrueColor BMP3:b.bmp
convert a.bmp \( "$photos/progressive3.jpg" -resize '320x240!' \) -geometry +160+120 \
  -composite -type TrueColor BMP3:c.bmp
"$cli" project new --image1 a.bmp --image2 b.bmp --corners --point 320,240,300,250 \
  --point 200,150,220,170 --frames 25 -o whole.twx >/dev/null
"$cli" project new --image1 a.bmp --image2 c.bmp --corners --frames 25 -o middle.twx >/dev/null

seconds() {  # the wall-clock seconds of a command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for set in whole middle; do
  mkdir -p "$set"
  "$cli" render "$set.twx" "$set/f.png" --quiet
  echo "== $set: seconds"
  echo "ours, a palette per frame:  $(seconds "$cli" render "$set.twx" "$set-ours.gif" --quiet)"
  echo "ours, one palette:          $(seconds "$cli" render "$set.twx" "$set-ours-global.gif" --global-palette --quiet)"
  echo "ours classic, per frame:    $(seconds "$cli" render "$set.twx" "$set-classic.gif" --gif-quality classic --quiet)"
  echo "ours classic, one palette:  $(seconds "$cli" render "$set.twx" "$set-classic-global.gif" --gif-quality classic --global-palette --quiet)"
  for d in none ordered; do
    "$cli" render "$set.twx" "$set-ours-$d.gif" --dither "$d" --quiet
    "$cli" render "$set.twx" "$set-ours-global-$d.gif" --dither "$d" --global-palette --quiet
  done
  echo "ffmpeg, stats_mode=single, new=1: $(seconds ffmpeg -v error -y -framerate 15 -i "$set/f%02d.png" \
    -lavfi 'split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1' "$set-ffmpeg.gif")"
  echo "ffmpeg, defaults (one palette):   $(seconds ffmpeg -v error -y -framerate 15 -i "$set/f%02d.png" \
    -lavfi 'split[a][b];[a]palettegen[p];[b][p]paletteuse' "$set-ffmpeg-global.gif")"
  echo "== $set: quality"
  "$python" "$here/gif_quality.py" "$set/f%02d.png" "$set"-*.gif
done
echo "files in $work"
