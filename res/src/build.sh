#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the pictures of res/ from the drawings in res/src with ImageMagick.
# Run from anywhere: sh res/src/build.sh
set -e
cd "$(dirname "$0")/.."

# program icons and the desktop icon (transparent background)
convert -background none mvg:src/icon32.mvg -strip PNG32:icon131.png
convert -background none mvg:src/icon16.mvg -strip PNG32:icon132.png
convert -background none mvg:src/icon128.mvg -strip PNG32:vaz.png

# title picture: squared school paper, then the sketch over it
paper=""
x=6; while [ $x -lt 240 ]; do paper="$paper line $x,0 $x,232"; x=$((x + 12)); done
y=8; while [ $y -lt 233 ]; do paper="$paper line 0,$y 239,$y"; y=$((y + 12)); done
convert -size 240x233 xc:'#f8f5ec' -stroke '#dde4ec' -strokewidth 1 -draw "$paper" \
    \( -background none mvg:src/picture133.mvg \) -composite \
    -strip -define png:color-type=2 PNG24:picture133.png

# banner for the bottom of the settings and exchange dialogs
convert -background '#efefef' mvg:src/banner.mvg -flatten \
    -strip -define png:color-type=2 PNG24:banner.png
