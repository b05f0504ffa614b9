#!/usr/bin/env bash
# Makes the pictures of tests/data/render/libreoffice for review by eye (they are not compared by
# pixels): LibreOffice headless turns the CSV fixture into a workbook and exports that workbook
# as PDF, whose first page becomes libreoffice_export.png; the demo paints the first screen of
# the same workbook through the sheet renderer into quadrivon_screen.png.
#
#   tests/outside/scripts/render_libreoffice_review.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")/../../data/render/libreoffice" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/lo_fixture.csv" "$work/"
(cd "$work" && soffice --headless --convert-to xlsx lo_fixture.csv >/dev/null &&
  soffice --headless --convert-to pdf lo_fixture.xlsx >/dev/null &&
  pdftoppm -png -r 96 -f 1 -l 1 -singlefile lo_fixture.pdf libreoffice_export)
cp "$work/lo_fixture.xlsx" "$work/libreoffice_export.png" "$here/"
"$build/examples/demo/demo" "$here/lo_fixture.xlsx" --png "$here/quadrivon_screen.png"
