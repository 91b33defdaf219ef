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

echo "== Checking the printer stream"
python3 - "$OUT/sample.khpl" "$OUT" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
pos = 0

def fail(what):
    sys.exit(f"stream error at byte {pos}: {what}")

def record(command):
    global pos
    r = data[pos:pos + 64]
    if len(r) != 64 or r[:4] != b'\x1bKH@' or r[4:6] != command:
        fail(f"expected a {command.decode()} record")
    x = 0
    for b in r[:63]:
        x ^= b
    if x != r[63]:
        fail("bad check byte")
    pos += 64
    return r

if data[:512] != bytes(512):
    fail("no 512 zero bytes")
pos = 512
lines = []
for _ in range(14):
    end = data.index(b'\r\n', pos) + 2
    lines.append(data[pos:end])
    pos = end
if not lines[0].startswith(b'\x1b%-12345X@PJL JOB') or lines[-1] != b'@PJL ENTER LANGUAGE=KHPL\r\n':
    fail("bad PJL job header")
for line in lines:
    print("   " + line.decode('latin-1').replace('\x1b', '<ESC>').rstrip())
sj = record(b'sj')
print(f"   job start: copies {sj[8] | sj[9] << 8}")
eoj = b'\x1b%-12345X@PJL EOJ\r\n'
page = 0
while data[pos:] != eoj:
    sp = record(b'sp')
    le = lambda o, n: int.from_bytes(sp[o:o + n], 'little')
    length = le(20, 4)
    if le(24, 4) != length:
        fail("the two JBIG lengths differ")
    page += 1
    jbig = data[pos:pos + length]
    if len(jbig) != length:
        fail("JBIG data cut short")
    pos += length
    open(f"{out}/page-{page}.jbg", 'wb').write(jbig)
    record(b'ep')
    print(f"   page {page}: size code {sp[6]}, media {sp[7]}, {le(8, 4)} x {le(12, 4)} pixels, "
          f"{le(42, 2)} dpi, {le(44, 2) / 10} x {le(46, 2) / 10} mm, "
          f"{length} bytes of JBIG ({le(16, 4)} bytes as a bit page)")
print(f"   {page} pages, end of job present: the stream is complete")
PY

echo "== Decoding the pages"
for jbg in "$OUT"/page-*.jbg; do
  base=${jbg%.jbg}
  jbgtopbm "$jbg" "$base.pbm"
  pnmtopng "$base.pbm" > "$base.png" 2>/dev/null
  rm -f "$base.pbm"
  echo "   $base.png"
done
echo "The decoded pages are in $OUT (page-1.png text, page-2.png gradient, page-3.png photo)."
