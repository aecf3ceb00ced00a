#!/usr/bin/env bash
# Builds the playground's page into OUT_DIR: index.html, app.js and app.css, each minified
# into one file, as the server serves them (/, /assets/app.js, /assets/app.css).
# CodeMirror and esbuild come from npm (package-lock.json), installed once into the cache.
# Usage: playground/page/build.sh OUT_DIR
set -euo pipefail
[ $# -eq 1 ] || { sed -n '5p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$1
modules=$("$here/../../scripts/npm-modules" "$here")/node_modules
mkdir -p "$out"
# esbuild finds the packages in the cache through NODE_PATH; no node_modules in the tree.
export NODE_PATH=$modules
esbuild=$modules/.bin/esbuild
"$esbuild" "$here/src/main.js" --bundle --minify --format=esm --target=es2020 --log-level=warning \
    --legal-comments=none --outfile="$out/app.js"
"$esbuild" "$here/style.css" --bundle --minify --log-level=warning --outfile="$out/app.css"
cp "$here/index.html" "$out/index.html"
