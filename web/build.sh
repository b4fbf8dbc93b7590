#!/usr/bin/env bash
# Build the web page into web/dist: index.html, quillwright.js (the program,
# its WebAssembly inside, and the page's scripts), style.css (with the
# screen's font inside), the web app manifest, its icon and the service
# worker (sw.js, which keeps every other file for offline use). Needs Debian's emscripten and fonts-dejavu-core;
# python3-fonttools makes the font a subset of the glyphs the screen shows.
# usage: web/build.sh [BUILD_DIR]   (default build-web)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-web}"
dist="$root/web/dist"
# Debian's emscripten runs its JavaScript tools under the node on PATH,
# which does not look in Debian's own module folder.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

[ -f "$build/CMakeCache.txt" ] || emcmake cmake -S "$root/web" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

rm -rf "$dist"
mkdir -p "$dist"
cp "$root/web/index.html" "$dist/index.html"
cp "$build/quillwright.js" "$dist/quillwright.js"

font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
{
  echo "/* The screen's font: DejaVu Sans Mono (the glyphs of code page 437), from"
  echo "   Debian's fonts-dejavu-core, subset. Its copyright and licence:"
  sed -n '/^Files: \*$/,/^$/p' /usr/share/doc/fonts-dejavu-core/copyright \
    | sed -e '/^Files:/d' -e '/^$/d' -e 's/^Copyright: //' -e 's/^License: .*//' -e 's/^ \.$//' \
      -e 's/^ //' -e 's#\*/#* /#g'
  echo "*/"
  if [ -f "$font" ]; then
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    if /usr/bin/python3 -c 'import fontTools.subset' 2>/dev/null; then
      # Every glyph the screen can show: code page 437, and the characters of
      # the side panel's text.
      /usr/bin/python3 -m fontTools.subset "$font" --output-file="$tmp/font.ttf" --no-hinting --layout-features='' \
        --unicodes='U+0020-007E,U+00A0-00FF,U+0192,U+0393,U+0398,U+03A3,U+03A6,U+03A9,U+03B1,U+03B4,U+03B5,U+03C0,U+03C3,U+03C4,U+03C6,U+2022,U+203C,U+207F,U+2190-2195,U+21A8,U+2219,U+221A,U+221E,U+221F,U+2229,U+2261,U+2264,U+2265,U+2302,U+2310,U+2320,U+2321,U+2500-25FF,U+263A-263C,U+2640,U+2642,U+2660-266B'
    else
      cp "$font" "$tmp/font.ttf"
    fi
    printf '@font-face {\n  font-family: "QW DejaVu Sans Mono";\n  src: url("data:font/ttf;base64,%s") format("truetype");\n}\n' \
      "$(base64 -w0 "$tmp/font.ttf")"
  fi
  cat "$root/web/style.css"
} > "$dist/style.css"
cp "$root/web/manifest.webmanifest" "$root/web/icon.svg" "$dist/"

# The service worker keeps every file of the page, under a version that
# changes with any of them.
files="$(cd "$dist" && ls | sed 's/.*/"&"/' | paste -sd, -)"
version="$(cd "$dist" && cat $(ls) | sha256sum | cut -c1-16)"
sed -e "s/@VERSION@/$version/" -e "s/@FILES@/[$files]/" "$root/web/sw.js" > "$dist/sw.js"
du -b "$dist"/* | sed "s#$root/##"
