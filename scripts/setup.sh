#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Safe to run again; does nothing when everything is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  libpugixml-dev libpcre2-dev libzip-dev zlib1g-dev libisal-dev
  libfontconfig-dev libfreetype-dev libcairo2-dev libstb-dev
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-dejavu-core
  libharfbuzz-dev libfribidi-dev
  # outside readers and oracles for the file-format and evaluator tests
  python3-openpyxl libreoffice-calc-nogui libxml2-utils sqlite3 pcre2-utils
  # independent references for the accuracy of the distribution functions
  python3-scipy python3-mpmath
  # a TLS server with a self-signed certificate for the web fetch's certificate check
  openssl
  # pictures for openpyxl, and pdftotext to read back what LibreOffice prints
  python3-pil poppler-utils
  # a structural check of the PDF files the print engine writes
  qpdf
  # LibreOffice Draw reads PDF files back, a second reader of the exports
  libreoffice-draw-nogui
  # real windows for the VCL surface, and the programs its outside tests drive and compare with
  libgtk-4-dev xvfb xauth xdotool xclip libharfbuzz-bin libfribidi-bin
  # xwd reads a window back from the X server, for the tests that look at what it shows
  x11-apps
  # the window manager's close message (WM_DELETE_WINDOW) sent to the hosts' windows
  python3-xlib
  # fonts that fontconfig falls back to for Japanese and for emoji (outlines, so PDF files embed them)
  fonts-ipafont-gothic fonts-symbola
  # Hangul for the Korean text of the print tests, and a font with CFF outlines (.otf) for embedding
  fonts-alee fonts-linuxlibertine
  # simplified and traditional Chinese and Hangul in one small TrueType face (WenQuanYi Micro Hei,
  # about 5 MB installed), so that no Chinese character falls to the missing-glyph box
  fonts-wqy-microhei
  # printing to the system spooler, and a PDF queue for the tests that print for real
  cups libcups2-dev printer-driver-cups-pdf
  # clang with libFuzzer and its sanitizers, for `make fuzz` and `make test-sanitize` (the runtime
  # libraries are only recommended by clang, and recommendations are not installed)
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
