# bash completion for tweenix-cli                          -*- shell-script -*-
# SPDX-License-Identifier: GPL-3.0-or-later

_tweenix_cli_pictures='bmp dib pcx png mng gif jpg jpeg jpe wmf emf ppm pgm pbm pnm'
_tweenix_cli_outputs="$_tweenix_cli_pictures avi mp4 mkv webm"

# Folders, and files whose extension (in any case) is one of the words given.
_tweenix_cli_files() {
  local cur=$1 f ext
  shift
  local wanted=" $* "
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  for f in $(compgen -d -- "$cur"); do COMPREPLY+=("$f"); done
  for f in $(compgen -f -- "$cur"); do
    [[ -d $f ]] && continue
    ext=${f##*.}
    [[ $f == *.* ]] || continue
    ext=${ext,,}
    [[ $wanted == *" $ext "* ]] && COMPREPLY+=("$f")
  done
  return 0
}

_tweenix_cli_words() {
  local cur=$1
  shift
  local IFS=$' \t\n'
  COMPREPLY+=($(compgen -W "$*" -- "$cur"))
}

_tweenix_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    _tweenix_cli_words "$cur" apply convert eval formats frame info language print \
      project render scan sequence suggest triangulate --help --version
    return
  fi
  local command=${COMP_WORDS[1]}
  local options values
  case $command in
    render)
      options='--fps --loop --global-palette --codec --frames --type --antialias --accelerate
        --background --add-corners --threads --quality --size --fit --quiet --list-codecs --gif-quality --dither
        --shape-curve --colour-curve --at'
      values='--fps --codec --frames --type --background --threads --quality --size --fit --gif-quality --dither
        --shape-curve --colour-curve --at' ;;
    frame)
      options='--test --background --threads --quality --at --shape-curve --colour-curve'
      values='--background --threads --quality --at --shape-curve --colour-curve' ;;
    triangulate | info) options='--json' ;;
    suggest)
      options='-o --max --min-distance --json'
      values='-o --max --min-distance' ;;
    project)
      options='--image1 --image2 --corners --point --frames --type --antialias --accelerate
        --shape-curve --colour-curve -o'
      values='--image1 --image2 --point --frames --type --shape-curve --colour-curve -o' ;;
    sequence)
      options='-o --hold --size --background'
      values=$options ;;
    apply)
      options='--background --method --plane --range'
      values=$options ;;
    print)
      options='--size --fit --center --high-quality --page --dpi'
      values='--size --page --dpi' ;;
    scan)
      options='--device --source --mode --resolution --option --list'
      values='--device --source --mode --resolution --option' ;;
    convert | eval | formats | language) options='' ;;
    *) return ;;
  esac
  options+=' --max-pixels --help'
  values+=' --max-pixels'

  # The value of an option.
  case $prev in
    --codec) _tweenix_cli_words "$cur" CVID MSVC MJPG H264 VP90 FFV1 DIB; return ;;
    --quality) _tweenix_cli_words "$cur" exact smooth; return ;;
    --gif-quality) _tweenix_cli_words "$cur" classic best; return ;;
    --dither) _tweenix_cli_words "$cur" none ordered diffusion; return ;;
    --type) _tweenix_cli_words "$cur" 0 1 2 3 4 5; return ;;
    --method) _tweenix_cli_words "$cur" 0 1 2 3 4 5; return ;;
    --plane) _tweenix_cli_words "$cur" blue green red all luminance; return ;;
    --range) _tweenix_cli_words "$cur" 1 255; return ;;
    --page) _tweenix_cli_words "$cur" A3 A4 A5 B5 Letter Legal; return ;;
    --image1 | --image2) _tweenix_cli_files "$cur" $_tweenix_cli_pictures; return ;;
    -o)
      if [[ $command == sequence ]]; then
        _tweenix_cli_files "$cur" twxs
      else
        _tweenix_cli_files "$cur" twx
      fi
      return ;;
  esac
  if [[ " $values " == *" $prev "* ]]; then
    return
  fi
  if [[ $cur == -* ]]; then
    _tweenix_cli_words "$cur" $options
    return
  fi

  # Which positional argument this is: words that are neither options nor their values.
  local i word n=0 last=''
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      [[ " $values " == *" $word "* ]] && ((i++))
      continue
    fi
    ((n++))
    last=$word
  done
  case $command in
    render)
      case $n in
        0) _tweenix_cli_files "$cur" twx twxs ;;
        1) _tweenix_cli_files "$cur" $_tweenix_cli_outputs ;;
      esac ;;
    frame)
      case $n in
        0) _tweenix_cli_files "$cur" twx twxs ;;
        2) _tweenix_cli_files "$cur" $_tweenix_cli_pictures ;;
      esac ;;
    triangulate) ((n == 0)) && _tweenix_cli_files "$cur" twx ;;
    suggest) ((n == 0)) && _tweenix_cli_files "$cur" twx ;;
    info) ((n == 0)) && _tweenix_cli_files "$cur" twx twxs $_tweenix_cli_pictures ;;
    convert) ((n < 2)) && _tweenix_cli_files "$cur" $_tweenix_cli_pictures ;;
    project) ((n == 0)) && _tweenix_cli_words "$cur" new ;;
    sequence)
      if ((n == 0)); then
        _tweenix_cli_words "$cur" new
      else
        _tweenix_cli_files "$cur" twx
      fi ;;
    apply)
      if ((n < 2)); then
        _tweenix_cli_files "$cur" $_tweenix_cli_pictures
      else
        case $last in
          colormap) _tweenix_cli_files "$cur" col; return ;;
          deinterlace) _tweenix_cli_words "$cur" even odd; return ;;
          autocolor) _tweenix_cli_words "$cur" 0 1 2; return ;;
        esac
        _tweenix_cli_words "$cur" grayscale 24bit autocolor colormap invert smooth sharpen \
          jpegfilter deinterlace noise mirror rotate resize levels gamma brightness threshold \
          equalize quantize zeropoint curve expression
      fi ;;
    print)
      case $n in
        0) _tweenix_cli_files "$cur" $_tweenix_cli_pictures ;;
        1) _tweenix_cli_files "$cur" pdf ;;
      esac ;;
    scan) _tweenix_cli_files "$cur" $_tweenix_cli_pictures ;;
    language)
      case $n in
        0) _tweenix_cli_words "$cur" template check ;;
        1) _tweenix_cli_files "$cur" lrs ;;
      esac ;;
  esac
  return 0
}
complete -F _tweenix_cli tweenix-cli
