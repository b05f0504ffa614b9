#!/usr/bin/env bash
# Manual outside check of the formula evaluator against LibreOffice (headless). Not part of CI;
# install LibreOffice by hand: apt-get install -y libreoffice-calc-nogui python3-uno
#
#   scripts/check-evaluator-libreoffice.sh [BUILD_DIR]     (default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target formula_eval
python="${PYTHON:-python3}"
if ! "$python" -c "import uno" 2>/dev/null && [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi
exec "$python" "$here/check_evaluator_libreoffice.py" --tool "$build/examples/formula_eval/formula_eval"
