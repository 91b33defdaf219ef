#!/usr/bin/env python3
# Checks a printer stream of rastertokhpl (512 zero bytes, PJL job header,
# records with their check bytes, JBIG lengths, end of job), prints what it
# holds and writes each page's JBIG data to OUT/page-N.jbg.
#
#   check_stream.py STREAM OUT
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
