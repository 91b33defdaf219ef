#!/usr/bin/env bash
# Demo step of the raster filter: prints a sample document through
# rastertokhpl and turns the printed pages back into images.
#
#   scripts/demo_filter.sh [BUILD_DIR]     (default: build-demo; builds nothing)
#
# It writes three 600-dpi A4 pages (text-like, a gradient, a photo-like area)
# as CUPS raster, runs rastertokhpl on them with the sample PPD and job
# options, checks the printer stream (512 zero bytes, the PJL job header, the
# records and their check bytes, the JBIG lengths, the end of job), decodes
# each page's JBIG data with jbgtopbm and saves it as a PNG image.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(cd "${1:-$ROOT/build-demo}" && pwd)
FILTER=$BUILD/filter/rastertokhpl
SAMPLE=$BUILD/bench/sample_raster
PPD_FILE=$ROOT/filter/ppd/marlix-khpl.ppd
OUT=$BUILD/filter-demo

for tool in "$FILTER" "$SAMPLE"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
for tool in jbgtopbm pnmtopng python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

rm -rf "$OUT"
mkdir -p "$OUT"

echo "== Writing the sample document (3 pages, 600 dpi, CUPS raster)"
"$SAMPLE" "$OUT/sample.ras" -c text gradient photo
ls -l "$OUT/sample.ras"

OPTIONS="PageSize=A4 MediaType=Plain KBrightness=Level5 KContrast=Level6 TonerSave=False copies=1"
echo "== Running rastertokhpl with $PPD_FILE"
echo "   options: $OPTIONS"
start=$(date +%s.%N)
status=0
PPD=$PPD_FILE TMPDIR=$OUT "$FILTER" 7 "${USER:-demo}" "Sample document.pdf" 1 "$OPTIONS" \
  "$OUT/sample.ras" > "$OUT/sample.khpl" 2> "$OUT/filter.log" || status=$?
end=$(date +%s.%N)
sed 's/^/   filter: /' "$OUT/filter.log"
echo "   exit status $status, $(stat -c %s "$OUT/sample.khpl") bytes of printer stream," \
     "$(python3 -c "print(f'{$end - $start:.2f}')") s"
[ "$status" -eq 0 ] || exit 1

bash scripts/decode_stream.sh "$OUT/sample.khpl" "$OUT"
echo "The decoded pages are in $OUT (page-1.png text, page-2.png gradient, page-3.png photo)."
