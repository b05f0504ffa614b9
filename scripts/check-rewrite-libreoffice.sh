#!/usr/bin/env bash
# Manual outside check of formula rewriting: LibreOffice (headless) inserts and deletes rows
# and columns in a small spreadsheet of plain references, and its rewritten formulas are
# compared with ours. Not part of CI (LibreOffice is too heavy for it); install it by hand:
#   apt-get install -y libreoffice-calc-nogui python3-uno
#
#   scripts/check-rewrite-libreoffice.sh [BUILD_DIR]     (default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target rewrite_formula
# python3-uno belongs to the system's Python, which may not be the first python3 on PATH.
python="${PYTHON:-python3}"
if ! "$python" -c "import uno" 2>/dev/null && [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi
exec "$python" "$here/check_rewrite_libreoffice.py" --tool "$build/examples/rewrite_formula/rewrite_formula"
