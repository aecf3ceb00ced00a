#!/usr/bin/env bash
# Builds the playground's page into OUT_DIR: index.html, app.js (and the chunks it loads when
# needed) and app.css, minified, as the server serves them (/, /assets/NAME); and Check:
# check.js, a module of its own until a page uses it, with compare.js, the comparison it
# runs in a worker (playground/compare/build.sh, which needs Emscripten).
# CodeMirror and esbuild come from npm (package-lock.json), installed once into the cache.
# Usage: playground/page/build.sh OUT_DIR
set -euo pipefail
[ $# -eq 1 ] || { sed -n '5p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$1
modules=$("$here/../../scripts/npm-modules" "$here")/node_modules
mkdir -p "$out"
# The bundled packages are MIT-licensed, one permission text for all: their copyright
# lines and that text travel at the top of the bundle, as the licence asks. DOMPurify is
# taken under the Apache License 2.0 (of its two), whose text travels too.
licence() {
    echo "Bundled from npm under the MIT licence:"
    for file in "$modules"/*/LICENSE "$modules"/@*/*/LICENSE; do
        case $file in */esbuild/* | */@esbuild/* | */dompurify/*) continue ;; esac
        name=${file#"$modules"/}
        echo "${name%/LICENSE}: $(grep -m1 Copyright "$file")"
    done
    echo
    sed -n '/^Permission/,$p' "$modules/codemirror/LICENSE"
    echo
    echo "dompurify: Copyright Cure53 and other contributors, under the Apache License 2.0:"
    sed 's#\*/#* /#g' "$modules/dompurify/LICENSE"
}
# esbuild finds the packages in the cache through NODE_PATH; no node_modules in the tree.
export NODE_PATH=$modules
esbuild=$modules/.bin/esbuild
# Classes and assignments are chunks of their own, loaded where they are shown.
# Check's module stays one of its own (below), loaded by the assignment page when used.
"$esbuild" "$here/src/main.js" --bundle --minify --format=esm --target=es2020 --log-level=warning --external:/assets/check.js \
    --splitting --entry-names=app --chunk-names=chunk-[hash] --banner:js="/*! $(licence) */" --outdir="$out"
"$esbuild" "$here/style.css" --bundle --minify --log-level=warning --outfile="$out/app.css"
cp "$here/index.html" "$out/index.html"
"$esbuild" "$here/src/check.js" --bundle --minify --format=esm --target=es2020 --log-level=warning \
    --outfile="$out/check.js"
"$here/../compare/build.sh" "$out"
