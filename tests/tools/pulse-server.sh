#!/usr/bin/env bash
# Starts or stops the tests' private PulseAudio server in DIR:
#   a null sink "testsink" whose monitor can be recorded back, and a pipe source
#   "pipemic" that acts as the microphone: what is written into DIR/mic.fifo is heard.
# Usage: pulse-server.sh start|stop DIR
# Tests reach it with XDG_RUNTIME_DIR=DIR/xdg PULSE_SERVER=unix:DIR/xdg/pulse/native.
# An idle null sink renders in blocks of up to 2 s, so a stream that joins it may wait that
# long for its first sample; while a low-latency reader of its monitor runs (parecord
# --latency-msec=10, as the tests record) it keeps time like a sound card.
set -u
cmd=$1
W=$(mkdir -p "$2" && cd "$2" && pwd)
export XDG_RUNTIME_DIR=$W/xdg PULSE_SERVER=unix:$W/xdg/pulse/native HOME=$W/home
unset DBUS_SESSION_BUS_ADDRESS

stop() {
  local pidfile=$XDG_RUNTIME_DIR/pulse/pid
  if [ -f "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$pidfile"
  fi
}

case $cmd in
start)
  stop
  mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
  rm -f "$W/mic.fifo"
  # The pipe source makes the fifo itself.
  pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes \
    --log-target=file:"$W/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=testsink" \
    --load="module-pipe-source source_name=pipemic file=$W/mic.fifo format=s16le rate=16000 channels=1" \
    || { echo "pulseaudio did not start; see $W/pulse.log"; exit 1; }
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink testsink && pactl set-default-source pipemic
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
