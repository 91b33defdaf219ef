#!/bin/sh
# The demo's USB back end: keeps the stream of each job in
# @WORK@/jobs/stream-<job id> and holds the job while @WORK@/jobs/hold
# exists, so the queue stays busy printing for as long as the demo wants.
if [ $# -eq 0 ]; then
  exit 0
fi
out=@WORK@/jobs/stream-$1
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi
mv "$out.part" "$out"
echo "INFO: demo back end kept $(wc -c < "$out") bytes of job $1" >&2
while [ -e @WORK@/jobs/hold ]; do
  sleep 0.5
done
exit 0
