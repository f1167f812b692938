/*
 * Plays a whole decoded sound through one WaveOut. Open reads the file, decodes it as WAVE or else
 * as MP3 into PCM held in memory, and opens the output. Play cuts any playback and writes the PCM
 * from the position on in one Write. While playing, the position is derived from the program clock
 * since startTick_; Cut stores it back into position_ before it resets the output, so Pause, Stop
 * and SetPosition all keep the place.
 */
#include "platform/media/MediaPlayer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/media/Wave.h"
#include "platform/vcl/Clock.h"

namespace media {

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() { Close(); }

bool TMediaPlayer::Open() {
  Close();
  auto log = [&](const std::string& text) {
    if (OnLog) OnLog("MediaPlayer: " + text + ": " + FileName);
  };
  std::ifstream in(FileName, std::ios::binary);
  if (!in) {
    log("cannot read the file");
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string error;
  WaveFormat format;
  std::string pcm;
  // WAVE is tried first. Only DecodeMp3 fills error, and the log reports it whichever parser
  // failed.
  if (!ParseWav(bytes, format, pcm) && !DecodeMp3(bytes, format, pcm, error)) {
    log("not a playable sound (" + error + ")");
    return false;
  }
  auto out = CreateWaveOut();
  if (!out || !out->Open(format)) {
    log("no sound output");
    return false;
  }
  out_ = std::move(out);
  format_ = format;
  pcm_ = std::move(pcm);
  return true;
}

bool TMediaPlayer::Play(bool wait) {
  if (!out_) return false;
  Cut();
  // A position at or past the end plays the sound again from 0.
  if (position_ >= Length()) position_ = 0;
  // Whole sample frames from the position on.
  const size_t block = size_t(format_.BlockAlign());
  // Example: at 1500 ms, 44100 Hz 16-bit stereo (176400 bytes per second, block 4) gives 264600
  // bytes, a whole number of frames; the min caps it at the PCM size.
  const size_t from = std::min(pcm_.size(), size_t(uint64_t(position_) * uint64_t(format_.BytesPerSec()) / 1000) / block * block);
  startTick_ = vcl::GetClock().TickMs();
  playing_ = true;
  paused_ = false;
  if (from < pcm_.size() && !out_->Write(pcm_.data() + from, pcm_.size() - from)) {
    playing_ = false;
    return false;
  }
  if (wait) out_->Drain();
  return true;
}

void TMediaPlayer::Cut() {
  if (!out_) return;
  if (playing_) position_ = Position();
  playing_ = false;
  out_->Reset();
}

void TMediaPlayer::Pause() {
  // Once the output has finished there is nothing to hold, so a finished sound reads mpStopped,
  // not mpPaused.
  if (!playing_ || !out_ || !out_->Busy()) return;
  Cut();
  paused_ = true;
}

void TMediaPlayer::Stop() {
  Cut();
  paused_ = false;
}

void TMediaPlayer::Close() {
  playing_ = paused_ = false;
  position_ = 0;
  if (!out_) return;
  out_->Close();
  out_.reset();
  pcm_.clear();
}

TMPModes TMediaPlayer::Mode() const {
  if (!out_) return mpNotReady;
  if (paused_) return mpPaused;
  // playing_ stays true after the sound ends; Busy turning false is what makes the mode mpStopped.
  return playing_ && out_->Busy() ? mpPlaying : mpStopped;
}

int TMediaPlayer::Length() const { return out_ ? DurationMs(format_, pcm_.size()) : 0; }

int TMediaPlayer::Position() const {
  if (!out_) return 0;
  if (!playing_) return position_;
  const uint64_t elapsed = vcl::GetClock().TickMs() - startTick_;
  // The elapsed time keeps growing after the end, so the result is capped at Length.
  return int(std::min<uint64_t>(uint64_t(position_) + elapsed, uint64_t(Length())));
}

void TMediaPlayer::SetPosition(int ms) {
  if (!out_) return;
  Stop();
  position_ = std::clamp(ms, 0, Length());
}

}  // namespace media
