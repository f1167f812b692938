# Sourced by scripts/run and scripts/run-second. On a machine without a sound card (and with no
# ZORV_ALSA_DEVICE chosen) calls would have no device to open: this makes the simulated device the
# tests use, ALSA's null PCM under its file plugin, in a folder of the client's own.
#   zorv_simulated_sound FOLDER HZ
# FOLDER/microphone.raw is what the microphone hears (bursts of a HZ tone, 300 ms on, 100 ms off,
# ten minutes, raw 16-bit mono at 16 kHz, the voice path's format; silence after its end), and
# FOLDER/played.raw what the program played last (raw samples in the format it opened, written
# anew at each open). ALSA_CONFIG_PATH adds the device "zorvsim" to the system's configuration
# for this process only, and ZORV_ALSA_DEVICE names it.

zorv_has_sound_card() {
  [ -r /proc/asound/cards ] && ! grep -q "no soundcards" /proc/asound/cards
}

zorv_simulated_sound() {
  local folder="$1" hz="$2"
  if [ -n "${ZORV_ALSA_DEVICE:-}" ] || zorv_has_sound_card; then return 0; fi
  local system_conf=""
  for f in /usr/share/alsa/alsa.conf /etc/alsa/alsa.conf; do
    [ -r "$f" ] && { system_conf="$f"; break; }
  done
  if [ -z "$system_conf" ]; then
    echo "run: no sound card and no ALSA configuration; calls will find no sound device" >&2
    return 0
  fi
  mkdir -p "$folder"
  perl -e '
    my ($hz, $minutes) = @ARGV;
    my $burst = "";
    for my $i (0 .. 6399) {
      my $v = $i < 4800 ? int(12000 * sin(2 * 3.14159265358979 * $hz * $i / 16000)) : 0;
      $burst .= pack("s<", $v);
    }
    binmode STDOUT;
    print $burst x (150 * $minutes);
  ' "$hz" 10 >"$folder/microphone.raw"
  : >"$folder/played.raw"
  cat >"$folder/alsa.conf" <<CONF
pcm.zorvsim {
  type asym
  playback.pcm "zorvsim_play"
  capture.pcm "zorvsim_capture"
}
pcm.zorvsim_play {
  type file
  slave.pcm "null"
  file "$folder/played.raw"
  format "raw"
}
pcm.zorvsim_capture {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "$folder/microphone.raw"
  format "raw"
}
CONF
  export ALSA_CONFIG_PATH="$system_conf:$folder/alsa.conf"
  export ZORV_ALSA_DEVICE=zorvsim
  echo "run: no sound card: the simulated sound device (microphone: $hz Hz bursts from $folder/microphone.raw; sound out: $folder/played.raw)"
}
