#include "platform/media/MediaPlayer.h"

#include <fstream>
#include <iterator>

#include "platform/media/Wave.h"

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
  out_->Reset();
  if (!out_->Write(pcm_.data(), pcm_.size())) return false;
  if (wait) out_->Drain();
  return true;
}

void TMediaPlayer::Stop() {
  if (out_) out_->Reset();
}

void TMediaPlayer::Close() {
  if (!out_) return;
  out_->Close();
  out_.reset();
  pcm_.clear();
}

TMPModes TMediaPlayer::Mode() const {
  if (!out_) return mpNotReady;
  return out_->Busy() ? mpPlaying : mpStopped;
}

int TMediaPlayer::Length() const { return out_ ? DurationMs(format_, pcm_.size()) : 0; }

}  // namespace media
