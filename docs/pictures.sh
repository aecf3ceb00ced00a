#!/usr/bin/env bash
# Draws the manual's gallery: each example runs headless on a short script that saves
# its window, and the picture goes to docs/NN_topic.png. Needs a build with the tests
# and examples (the scripted examples) and ImageMagick.
# Usage: docs/pictures.sh [build-dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cmake --build "$build" -j2 --target 01_hello_scripted 02_keys_scripted 03_bouncing_ball_scripted \
    04_truetype_scripted 05_sprite_scripted 06_font_table 07_paint_scripted >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy

# name, then the script that ends with the picture saved as shot.bmp
shoot() {
    printf '%b' "$2" >"$work/script.txt"
    (cd "$work" && GENV_SCRIPT=script.txt "$build/tests/examples/$1_scripted" >/dev/null)
    convert "$work/shot.bmp" "docs/$1.png"
}

shoot 01_hello 'save shot.bmp\nquit\n'
shoot 02_keys 'key a\nmouse 120 40\npress 1 120 40\nsave shot.bmp\nquit\n'
shoot 03_bouncing_ball 'wait 700\nsave shot.bmp\nquit\n'
shoot 04_truetype 'save shot.bmp\nquit\n'
shoot 05_sprite 'wait 400\nsave shot.bmp\nquit\n'
shoot 07_paint 'key r\npress 1 40 60\nmouse 120 40\nmouse 200 90\nmouse 260 50\nrelease 1 260 50\n'\
'key g\npress 1 60 200\nmouse 160 250\nmouse 340 180\nrelease 1 340 180\n'\
'key b\npress 1 300 260\nmouse 360 100\nrelease 1 360 100\nsave shot.bmp\nquit\n'
(cd "$work" && "$build/examples/06_font_table" font_table.bmp)
convert "$work/font_table.bmp" docs/06_font_table.png
echo "docs/*.png drawn afresh"
