#!/usr/bin/env bash
# The demo: installs what is missing, builds (Release), starts a private
# CUPS scheduler on a loopback port with demo queues of supported and
# unsupported models and a small SNMP agent for the network printer, prints
# CUPS's test page with lp to the USB queue (CUPS's filters, then
# rastertokhpl, into a back end that keeps the stream and holds the job),
# runs lumetray against it (on a private Xvfb with a tray host when there
# is no display): first with its window while the network printer turns
# from ready to toner low to a paper jam, then hidden while the jam is
# announced by a balloon and its recovery by another, taking screenshots of
# the window and the balloons into build-demo/screenshots; stops it with
# SIGINT, shows its logs, lets the job finish and decodes the printed pages
# to PNG.
#
#   LUME_DEMO_WAIT     when set and the demo runs in a terminal, the hidden
#                      lumetray keeps running until Ctrl-C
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
TRAYER_PID=
TRAY_PID=

cleanup() {
  set +e
  if [ -n "$TRAY_PID" ] && kill -0 "$TRAY_PID" 2>/dev/null; then
    kill -INT "$TRAY_PID"
    sleep 1
    kill -KILL "$TRAY_PID" 2>/dev/null
  fi
  for pid in $TRAYER_PID $XVFB_PID; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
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
# carries a status block. The demo changes that status while lumetray runs
# by starting the agent again with another block. The agent takes a free
# port below the kernel's automatic client ports (so no client socket takes
# it between two starts); lumetray gets it in LUMETRAY_SNMP_PORT.
AGENT=127.0.0.69
AGENT_PORT=$(python3 - "$AGENT" <<'PY'
import random, socket, sys
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(200):
    port = random.randrange(10000, max(low, 10001))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind((sys.argv[1], port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
PY
)
[ -n "$AGENT_PORT" ] || { echo "no free UDP port on $AGENT" >&2; exit 1; }
export LUMETRAY_SNMP_PORT=$AGENT_PORT
device_id() {  # status code, black toner level
  python3 - "$1" "$2" <<'PY'
import base64, sys
block = bytearray(108)
block[0] = int(sys.argv[2])   # black toner
block[4] = 80                 # drum
block[9] = int(sys.argv[1])   # status code
print("MFG:Marlix;CMD:PJL,KHPL;MDL:LM6500NW;CLS:PRINTER;STS:" + base64.b64encode(bytes(block)).decode() + ";")
PY
}
stop_agent() {
  if [ -n "$SNMPD_PID" ] && kill -0 "$SNMPD_PID" 2>/dev/null; then
    kill -TERM "$SNMPD_PID"
    wait "$SNMPD_PID" 2>/dev/null || true
  fi
  SNMPD_PID=
}
start_agent() {  # status code, black toner level, what it plays
  stop_agent
  DEVICE_ID=$(device_id "$1" "$2")
  sed -e "s|@ADDRESS@|$AGENT|" -e "s|@PORT@|$AGENT_PORT|" -e "s|@DEVICE_ID@|$DEVICE_ID|" \
    scripts/demo/snmpd.conf.in > "$WORK/snmp/snmpd.conf"
  rm -f "$WORK/snmp/snmpd.log"
  SNMP_PERSISTENT_DIR=$WORK/snmp setsid /usr/sbin/snmpd -f -C -c "$WORK/snmp/snmpd.conf" \
    -Lf "$WORK/snmp/snmpd.log" -p "$WORK/snmp/snmpd.pid" -m "" &
  SNMPD_PID=$!
  for _ in $(seq 1 50); do
    grep -q "NET-SNMP version" "$WORK/snmp/snmpd.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "NET-SNMP version" "$WORK/snmp/snmpd.log" 2>/dev/null \
    || { echo "snmpd did not start:" >&2; cat "$WORK/snmp/snmpd.log" >&2; exit 1; }
  echo "network printer: $3 (status $1, black toner $2)"
}
say "Starting a private snmpd on $AGENT:$AGENT_PORT for the network printer"
start_agent 0 65 ready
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
# The default queue is the network printer: the window shows it in its
# status frame (its current printer, as no printer reports a connection).
lpadmin -d Demo_LM6500NW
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
# A display with a system tray: the user's, or a private Xvfb with trayer as
# the tray host.
SHOTS=$BUILD/screenshots
rm -rf "$SHOTS"
mkdir -p "$SHOTS"
if [ -n "${DISPLAY:-}" ]; then
  echo "display: $DISPLAY"
else
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  [ -s "$WORK/display" ] || { echo "Xvfb did not start:" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$(cat "$WORK/display")
  setsid trayer --edge bottom --align right --widthtype request --height 32 \
    --SetDockType true --transparent false >/dev/null 2>&1 &
  TRAYER_PID=$!
  sleep 1
  echo "display: Xvfb $DISPLAY with trayer as the system tray"
fi
# Balloons through the X11 tray, not a desktop notification service.
unset DBUS_SESSION_BUS_ADDRESS

# Starts lumetray in its own session (a Ctrl-C at the terminal reaches only
# this script, which then stops lumetray with SIGINT).
start_tray() {
  rm -f "$WORK/tray.pid"
  touch "$WORK/start.mark"
  sleep 1  # the new log's name holds the start second
  setsid sh -c 'echo $$ > "$0"; exec "$@"' "$WORK/tray.pid" "$BUILD/app/lumetray" "$@" \
    >>"$WORK/tray.out" 2>>"$WORK/tray.err" &
  for _ in $(seq 1 100); do
    [ -s "$WORK/tray.pid" ] && break
    sleep 0.1
  done
  TRAY_PID=$(cat "$WORK/tray.pid")
  TRAY_START=$(date +%s)
  LOG=
  for _ in $(seq 1 100); do
    LOG=$(find /tmp -maxdepth 1 -name 'Marlix WEX_*.log' -newer "$WORK/start.mark" -print 2>/dev/null | sort | tail -n 1)
    [ -n "$LOG" ] && break
    sleep 0.1
  done
  echo "lumetray $* runs (pid $TRAY_PID), log: ${LOG:-(none)}"
}
stop_tray() {
  kill -INT "$TRAY_PID" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$TRAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  TRAY_PID=
  echo "lumetray stopped"
}
# Waits up to $2 seconds for a line of the log.
wait_log() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qF "$1" "$LOG" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "(no \"$1\" in the log after $2 s)"
  return 1
}
# Sleeps until $1 seconds after lumetray's start (scans: 0, 18, 36 s).
until_second() {
  local left=$((TRAY_START + $1 - $(date +%s)))
  [ "$left" -gt 0 ] && sleep "$left"
  return 0
}
window_shot() {
  local id
  id=$(xwininfo -root -tree | awk '/ 600x400\+/ {print $1; exit}')
  if [ -n "$id" ] && import -window "$id" "$SHOTS/$1.png" 2>/dev/null; then
    echo "screenshot: $SHOTS/$1.png"
  else
    echo "(no window to photograph)"
  fi
}
screen_shot() {
  if import -window root "$SHOTS/$1.png" 2>/dev/null; then
    # On the private display the tray sits in the bottom right corner.
    if [ -n "$XVFB_PID" ]; then
      convert "$SHOTS/$1.png" -gravity SouthEast -crop 460x150+0+0 +repage "$SHOTS/$1.png"
    fi
    echo "screenshot: $SHOTS/$1.png"
  fi
}
show_log() {
  say "Its log: $LOG"
  grep -v "^Enter in MainWindow" "$LOG" || true
}

say "Running lumetray against $CUPS_SERVER with its window shown"
start_tray
wait_log "set current printer:" 20 || true
until_second 5
window_shot window-ready
start_agent 129 8 "toner low"
until_second 23
window_shot window-toner-low
start_agent 189 40 "paper jam"
until_second 41
window_shot window-paper-jam
stop_tray
show_log
echo "(Each scan asks every supported printer: the network printer answers over SNMP;"
echo " the USB printer is busy printing the held job, so it is reported as such (250)"
echo " and its device is not opened.)"

say "Running lumetray hidden (-hide): balloons for the alert and the recovery"
start_tray -hide
if wait_log "tray:Demo_LM6500NW status error:189" 20; then
  sleep 1
  screen_shot balloon-paper-jam
fi
start_agent 0 65 "recovered"
if wait_log "tray:Demo_LM6500NW status recover" 40; then
  sleep 1
  screen_shot balloon-recovered
fi
if [ -t 0 ] && [ -n "${LUME_DEMO_WAIT:-}" ]; then
  echo "lumetray runs (pid $TRAY_PID); double-click its tray icon for the window; Ctrl-C stops it"
  STOP=0
  trap 'STOP=1' INT
  while [ "$STOP" = 0 ] && kill -0 "$TRAY_PID" 2>/dev/null; do
    sleep 1 || true
  done
  trap - INT
fi
stop_tray
show_log

say "What lumetray printed"
echo "-- standard output:"
cat "$WORK/tray.out"; echo
echo "-- standard error:"
grep -v "XDG_RUNTIME_DIR" "$WORK/tray.err" || true
echo "Screenshots of the window and of the balloons are in $SHOTS."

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
