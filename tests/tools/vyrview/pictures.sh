#!/bin/sh
# pictures.sh WORK RUNNER BINDIR SOURCEDIR PROBE VYRVIEW LIMIT
# The README's two pictures, made from the daisy chain: the window (a screenshot of the X
# server while the probe holds it open) and vyrls --svg rasterised with rsvg-convert. Each
# must be a picture of the expected size with more than a handful of colours; with
# KOVYR_UPDATE_GOLDEN=1 they replace docs/images/vyrview.png and docs/images/vyrls-svg.png.
set -u
work=$1 runner=$2 bindir=$3 source=$4 probe=$5 vyrview=$6 limit=$7
. "$source/tests/golden/lib.sh"
machine="$source/examples/machines/daisy-chain.reg"
failed=0

timeout $limit "$runner" "$machine" -- "$probe" show "$vyrview" "$(wine_path "$work/ready")" \
  "$(wine_path "$work/done")" > "$work/probe.out" 2>&1 &
pid=$!
tries=0
until [ -s "$work/ready" ]; do
  tries=$((tries + 1))
  if [ $tries -gt $((limit * 10)) ] || ! kill -0 $pid 2>/dev/null; then
    echo "the window did not come up:"; cat "$work/probe.out"; exit 1
  fi
  sleep 0.1
done
geometry=$(tr -d '\r\n' < "$work/ready")
import -display "$DISPLAY" -window root -crop "$geometry" +repage "$work/vyrview.png" || failed=1
: > "$work/done"
wait $pid || { echo "the probe failed:"; cat "$work/probe.out"; failed=1; }

"$runner" "$machine" -- vyrls.exe --svg > "$work/raw.svg" || failed=1
tr -d '\r' < "$work/raw.svg" > "$work/daisy-chain.svg"
rsvg-convert --background-color=white "$work/daisy-chain.svg" -o "$work/vyrls-svg.png" || failed=1

# size of the picture, and how many colours it has: a black or empty capture has one or two.
check() {
  size=$(identify -format '%wx%h' "$1" 2>/dev/null)
  colours=$(identify -format '%k' "$1" 2>/dev/null)
  if [ "$size" != "$2" ] || [ "${colours:-0}" -lt 16 ]; then
    echo "FAILED: $1 is ${size:-no picture} with ${colours:-0} colours, expected $2 with 16 or more"
    failed=1
  fi
}
check "$work/vyrview.png" "${geometry%%+*}"
svg_size=$(sed -n 's/.*<svg [^>]*width="\([0-9.]*\)" height="\([0-9.]*\)".*/\1x\2/p' "$work/daisy-chain.svg" | head -n 1)
check "$work/vyrls-svg.png" "$svg_size"

if [ "$failed" = 0 ] && [ "${KOVYR_UPDATE_GOLDEN:-0}" = 1 ]; then
  mkdir -p "$source/docs/images"
  cp "$work/vyrview.png" "$source/docs/images/vyrview.png"
  cp "$work/vyrls-svg.png" "$source/docs/images/vyrls-svg.png"
  echo "updated docs/images/vyrview.png and docs/images/vyrls-svg.png"
fi
exit $failed
