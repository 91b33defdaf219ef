#!/usr/bin/env bash
# The demo: installs what is missing, builds (Release), starts a private
# CUPS scheduler on a loopback port with demo queues of supported and
# unsupported models and a small SNMP agent for the network printer, prints
# CUPS's test page with lp to the USB queue (CUPS's filters, then
# rastertokhpl, into a back end that keeps the stream and holds the job),
# runs lumetray against it for two scans (under Xvfb when there is no
# display), stops it with SIGINT, shows its log, lets the job finish and
# decodes the printed pages to PNG.
#
#   LUME_DEMO_SECONDS  how long lumetray runs (default 22: two scans)
#   LUME_DEMO_WAIT     when set and the demo runs in a terminal, lumetray
#                      runs until Ctrl-C instead
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

say() { printf '\n== %s\n' "$*"; }

say "Installing missing packages"
bash scripts/install-deps.sh

say "Building (Release) into build-demo"
BUILD=$ROOT/build-demo
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLUME_SANITIZE=OFF -DLUME_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

# --- private CUPS scheduler ----------------------------------------------
WORK=$(mktemp -d /tmp/lume-demo.XXXXXX)
chmod 0755 "$WORK"
CUPSD_PID=
SNMPD_PID=
XVFB_PID=
TRAY_PID=

cleanup() {
  set +e
  if [ -n "$TRAY_PID" ] && kill -0 "$TRAY_PID" 2>/dev/null; then
    kill -INT "$TRAY_PID"
    sleep 1
    kill -KILL "$TRAY_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    wait "$XVFB_PID" 2>/dev/null
  fi
  if [ -n "$SNMPD_PID" ] && kill -0 "$SNMPD_PID" 2>/dev/null; then
    kill -TERM "$SNMPD_PID"
    wait "$SNMPD_PID" 2>/dev/null
  fi
  if [ -n "$CUPSD_PID" ] && kill -0 "$CUPSD_PID" 2>/dev/null; then
    kill -TERM "$CUPSD_PID"
    wait "$CUPSD_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export CUPS_SERVER=127.0.0.1:$PORT

mkdir -p "$WORK"/{etc,etc/ppd,cache,state,spool/tmp,log,serverbin/backend,jobs,snmp}
for d in daemon cgi-bin monitor notifier driver; do
  ln -s "/usr/lib/cups/$d" "$WORK/serverbin/$d"
done
# Filters as a folder of links, so a demo step can add its own filter.
mkdir "$WORK/serverbin/filter"
for f in /usr/lib/cups/filter/*; do
  ln -s "$f" "$WORK/serverbin/filter/"
done
# The printer driver's filter, named by the demo PPD's cupsFilter line.
install -m 0755 "$BUILD/filter/rastertokhpl" "$WORK/serverbin/filter/rastertokhpl"

# One stub back end for every scheme the demo queues use: it lists nothing
# when asked for devices and sleeps on a job, so a queue can stay busy.
cat > "$WORK/serverbin/backend/stub" <<'EOF'
#!/bin/sh
[ $# -eq 0 ] && exit 0
echo "INFO: demo back end holding job $1" >&2
sleep 30
exit 0
EOF
chmod 0755 "$WORK/serverbin/backend/stub"
for scheme in socket ipp; do
  ln "$WORK/serverbin/backend/stub" "$WORK/serverbin/backend/$scheme"
done
# USB: a back end that keeps the printed stream (mode 0700: runs as root).
sed "s|@WORK@|$WORK|g" scripts/demo/keeping_backend.sh > "$WORK/serverbin/backend/usb"
chmod 0700 "$WORK/serverbin/backend/usb"

cat > "$WORK/etc/cups-files.conf" <<EOF
User lp
Group lp
SystemGroup root
ServerRoot $WORK/etc
ServerBin $WORK/serverbin
CacheDir $WORK/cache
StateDir $WORK/state
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
AccessLog $WORK/log/access_log
ErrorLog $WORK/log/error_log
PageLog $WORK/log/page_log
Printcap $WORK/etc/printcap
FileDevice Yes
EOF

cat > "$WORK/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$PORT
LogLevel warn
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF

say "Starting a private cupsd on $CUPS_SERVER"
setsid /usr/sbin/cupsd -f -c "$WORK/etc/cupsd.conf" -s "$WORK/etc/cups-files.conf" &
CUPSD_PID=$!
for _ in $(seq 1 100); do
  if lpstat -r 2>/dev/null | grep -q "is running"; then break; fi
  if ! kill -0 "$CUPSD_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  echo "cupsd did not start:" >&2
  cat "$WORK/log/error_log" >&2 2>/dev/null || true
  exit 1
fi

# A small PPD whose *NickName is the queue's make and model.
make_ppd() {
  cat > "$WORK/$1.ppd" <<EOF
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DEMO.PPD"
*Manufacturer: "${2%% *}"
*Product: "(${2#* })"
*ModelName: "$2"
*ShortNickName: "$2"
*NickName: "$2"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
EOF
}

# The network printer: an SNMP agent on a loopback address whose device id
# carries a status block (ready, black toner 65, drum 80).
AGENT=127.0.0.69
DEVICE_ID=$(python3 - <<'PY'
import base64
block = bytearray(108)
block[0] = 65   # black toner
block[4] = 80   # drum
block[9] = 0    # status code: ready
print("MFG:Marlix;CMD:PJL,KHPL;MDL:LM6500NW;CLS:PRINTER;STS:" + base64.b64encode(bytes(block)).decode() + ";")
PY
)
sed -e "s|@ADDRESS@|$AGENT|" -e "s|@DEVICE_ID@|$DEVICE_ID|" scripts/demo/snmpd.conf.in > "$WORK/snmp/snmpd.conf"
say "Starting a private snmpd on $AGENT:161 for the network printer"
SNMP_PERSISTENT_DIR=$WORK/snmp setsid /usr/sbin/snmpd -f -C -c "$WORK/snmp/snmpd.conf" \
  -Lf "$WORK/snmp/snmpd.log" -p "$WORK/snmp/snmpd.pid" -m "" &
SNMPD_PID=$!
for _ in $(seq 1 50); do
  grep -q "NET-SNMP version" "$WORK/snmp/snmpd.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "NET-SNMP version" "$WORK/snmp/snmpd.log" 2>/dev/null \
  || { echo "snmpd did not start:" >&2; cat "$WORK/snmp/snmpd.log" >&2; exit 1; }
echo "device id: $DEVICE_ID"

say "Creating demo queues"
add_queue() {  # name, make and model, device URI
  make_ppd "$1" "$2"
  local out
  if ! out=$(lpadmin -p "$1" -E -v "$3" -P "$WORK/$1.ppd" 2>&1) \
     || ! lpstat -v "$1" >/dev/null 2>&1; then
    printf '%s\n' "$out" >&2
    echo "demo: cannot create queue $1 ($2, $3); scheduler log:" >&2
    cat "$WORK/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  # lpadmin warns that PPD files are deprecated; nothing else is expected.
  printf '%s\n' "$out" | grep -v -i -e "deprecated" -e '^$' || true
}
# The USB queue uses the driver's PPD, with a supported model's name, so CUPS
# runs its filters and then rastertokhpl.
sed -e 's/Marlix KHPL Laser, rastertokhpl/Marlix LP2200/' -e 's/Marlix KHPL Laser/Marlix LP2200/' \
  filter/ppd/marlix-khpl.ppd > "$WORK/Demo_LP2200.ppd"
lpadmin -p Demo_LP2200 -E -v "usb://Marlix/LP2200?serial=DEMO0001" -P "$WORK/Demo_LP2200.ppd" 2>&1 \
  | grep -v -i "deprecated" || true
add_queue Demo_LM6500NW "Marlix LM6500NW" "socket://$AGENT:9100"
add_queue Demo_Other "Acme Laser 100" "socket://127.0.0.1:9101"
lpadmin -d Demo_LP2200
printf '%-15s %-18s %s\n' QUEUE "MAKE AND MODEL" "DEVICE URI"
for q in Demo_LP2200 Demo_LM6500NW Demo_Other; do
  lpstat -v "$q" >/dev/null 2>&1 || { echo "queue $q was not created:" >&2; cat "$WORK/log/error_log" >&2; exit 1; }
  model=$(lpoptions -p "$q" | sed -n "s/.*printer-make-and-model='\{0,1\}\([^']*\)'\{0,1\} .*/\1/p")
  uri=$(lpstat -v "$q" | sed 's/^device for [^:]*: //')
  printf '%-15s %-18s %s\n' "$q" "$model" "$uri"
done
lpstat -d
echo "(Acme Laser 100 is not a supported model; lumetray leaves that queue out.)"

# --- printing ----------------------------------------------------------------
TESTPAGE=/usr/share/cups/data/default-testpage.pdf
say "Printing $TESTPAGE with lp to Demo_LP2200"
touch "$WORK/jobs/hold"
lp -d Demo_LP2200 -t "CUPS test page" "$TESTPAGE"
for _ in $(seq 1 600); do
  [ -e "$WORK/jobs/stream-1" ] && break
  sleep 0.2
done
if [ ! -e "$WORK/jobs/stream-1" ]; then
  echo "the job did not reach the back end:" >&2
  lpstat -l -o >&2 || true
  tail -n 30 "$WORK/log/error_log" >&2 || true
  exit 1
fi
echo "the back end holds the job; the queue stays busy:"
lpstat -p Demo_LP2200
lpstat -o

# --- lumetray --------------------------------------------------------------
say "Running lumetray against $CUPS_SERVER"
MARK=$WORK/start.mark
touch "$MARK"
# Its own session, so a Ctrl-C at the terminal reaches only this script,
# which then stops lumetray with SIGINT (and Xvfb stays up meanwhile).
TRAY_CMD=(sh -c 'echo $$ > "$0"; exec "$1"' "$WORK/tray.pid" "$BUILD/app/lumetray")
if [ -n "${DISPLAY:-}" ]; then
  setsid "${TRAY_CMD[@]}" >"$WORK/tray.out" 2>"$WORK/tray.err" &
  echo "display: $DISPLAY"
else
  setsid xvfb-run -a "${TRAY_CMD[@]}" >"$WORK/tray.out" 2>"$WORK/tray.err" &
  echo "display: Xvfb (xvfb-run -a)"
fi
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/tray.pid" ] && break
  sleep 0.1
done
TRAY_PID=$(cat "$WORK/tray.pid")

if [ -t 0 ] && [ -n "${LUME_DEMO_WAIT:-}" ]; then
  echo "lumetray runs (pid $TRAY_PID); press Ctrl-C to stop it"
  STOP=0
  trap 'STOP=1' INT
  while [ "$STOP" = 0 ] && kill -0 "$TRAY_PID" 2>/dev/null; do
    sleep 1 || true
  done
  trap - INT
else
  SECONDS_TO_RUN=${LUME_DEMO_SECONDS:-22}
  echo "lumetray runs (pid $TRAY_PID) for $SECONDS_TO_RUN seconds"
  sleep "$SECONDS_TO_RUN"
fi

say "Stopping lumetray with SIGINT"
kill -INT "$TRAY_PID" 2>/dev/null || true
set +e
wait "$XVFB_PID"
TRAY_STATUS=$?
set -e
TRAY_PID=
XVFB_PID=
echo "exit status: $TRAY_STATUS"

say "What lumetray printed"
echo "-- standard output:"
cat "$WORK/tray.out"; echo
echo "-- standard error:"
grep -v "XDG_RUNTIME_DIR" "$WORK/tray.err" || true

LOG=$(find /tmp -maxdepth 1 -name 'Marlix WEX_*.log' -newer "$MARK" -print 2>/dev/null | sort | tail -n 1)
say "Its log: ${LOG:-(none)}"
if [ -n "$LOG" ]; then
  cat "$LOG"
  echo "(Each scan asks every supported printer: the network printer answers over SNMP;"
  echo " the USB printer is busy printing the held job, so it is reported as such (250)"
  echo " and its device is not opened.)"
fi

# --- the printed pages -------------------------------------------------------
say "Letting the job finish and decoding what the printer received"
rm -f "$WORK/jobs/hold"
for _ in $(seq 1 100); do
  lpstat -o Demo_LP2200 2>/dev/null | grep -q . || break
  sleep 0.2
done
PRINTED=$BUILD/print-demo
rm -rf "$PRINTED"
bash scripts/decode_stream.sh "$WORK/jobs/stream-1" "$PRINTED"
echo "The pages that CUPS printed through rastertokhpl are in $PRINTED."

# --- filter demo -------------------------------------------------------------
# Runs while the private cupsd is still up and gets the build, the work
# folder and the scheduler.
say "Filter demo"
LUME_DEMO_BUILD=$BUILD LUME_DEMO_WORK=$WORK LUME_DEMO_SERVERBIN=$WORK/serverbin \
  CUPS_SERVER=$CUPS_SERVER bash scripts/demo_filter.sh "$BUILD"

say "Stopping cupsd (pid $CUPSD_PID) and removing $WORK"
