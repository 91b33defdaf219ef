#!/usr/bin/env bash
# Checks a printer stream of rastertokhpl and decodes its pages to PNG.
#
#   scripts/decode_stream.sh STREAM OUT     (pages: OUT/page-N.png)
set -euo pipefail
STREAM=$1
OUT=$2
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in jbgtopbm pnmtopng python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$OUT"
echo "== Checking the printer stream"
python3 "$HERE/check_stream.py" "$STREAM" "$OUT"

echo "== Decoding the pages"
for jbg in "$OUT"/page-*.jbg; do
  base=${jbg%.jbg}
  jbgtopbm "$jbg" "$base.pbm"
  pnmtopng "$base.pbm" > "$base.png" 2>/dev/null
  rm -f "$base.pbm"
  echo "   $base.png"
done
