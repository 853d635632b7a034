#!/usr/bin/env bash
# Renders the committed PNG icons from quillswap.mvg, ImageMagick's own vector
# form of quillswap.svg (the same shapes): ImageMagick reads SVG only through
# librsvg's command-line tool, which the build does not need otherwise. Run it
# after changing the icon, and keep the two files drawing the same picture.
set -euo pipefail
cd "$(dirname "$0")"
convert=${CONVERT:-convert}
draw=$(grep -v '^viewbox' quillswap.mvg | tr '\n' ' ')
"$convert" -size 1024x1024 xc:none -draw "scale 8,8 $draw" -depth 8 PNG32:big.png.tmp
for size in 48 128 256; do
  "$convert" big.png.tmp -filter Lanczos -resize ${size}x${size} -depth 8 \
    -strip PNG32:quillswap-$size.png
done
rm big.png.tmp
