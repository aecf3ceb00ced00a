#!/usr/bin/env bash
# Prints the folder of sdl12-compat's libSDL-1.2.so.0 (for LD_LIBRARY_PATH): unpacked into
# the cache where the machine's SDL 1.2 is the classic one, the machine's own where it is
# sdl12-compat already. tests/sdl_runtime.sh does the work, for either runtime.
# Usage: tests/sdl12_compat.sh
set -euo pipefail
exec "$(dirname "$0")/sdl_runtime.sh" sdl12-compat
