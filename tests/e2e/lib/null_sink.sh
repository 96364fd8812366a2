# A private PulseAudio server with a 48 kHz null sink named "test", for end-to-end tests.
# Source it, then: start_null_sink RUN_DIR (exports XDG_RUNTIME_DIR and PULSE_CLIENTCONFIG,
# keeps a stream of zeros running into the sink) and stop_null_sink at the end.
NULL_SINK_SERVER="" NULL_SINK_KEEP=""

start_null_sink() { # run dir
  local run=$1 boost=""
  printf 'autospawn = no\n' >"$run/client.conf"
  export XDG_RUNTIME_DIR="$run/xdg" PULSE_CLIENTCONFIG="$run/client.conf"
  unset PULSE_SERVER
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  chrt -r 10 true 2>/dev/null && boost="chrt -r 10"
  $boost pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$run/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le norewinds=1" &
  NULL_SINK_SERVER=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || return 1
  # A steady stream of zeros keeps the sink running, so that the monitor delivers evenly.
  pacat -p --raw --latency-msec=200 --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
  NULL_SINK_KEEP=$!
  # A null sink that started idle sleeps out its longest latency before it serves streams.
  sleep 2.5
}

stop_null_sink() {
  for p in $NULL_SINK_KEEP $NULL_SINK_SERVER; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  NULL_SINK_KEEP="" NULL_SINK_SERVER=""
}
