#pragma once
// The media player the program plays word voices with: a file name, Open (decodes the whole file,
// MP3 with mpg123 or a PCM WAVE file), Play with or without waiting, Stop, Close, the mode and the
// length in milliseconds. A file the decoder cannot read leaves the player closed: nothing plays,
// the reason goes to OnLog and the caller goes on.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/WaveOut.h"

namespace media {

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer {
 public:
  TMediaPlayer();
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // The file Open reads (UTF-8 path).
  std::string FileName;
  // Where a refused file is reported (the program log).
  std::function<void(const std::string&)> OnLog;

  // Closes what was open, then decodes FileName and opens an output device. False when the file
  // is missing or undecodable, or no device opens.
  bool Open();
  // Plays from the start; with wait, returns when the whole sound has played (or was stopped).
  bool Play(bool wait);
  // Cuts the playback; the player stays open.
  void Stop();
  // Stops and closes the device; FileName stays.
  void Close();
  // mpNotReady when closed, mpPlaying while the device plays, mpStopped otherwise.
  TMPModes Mode() const;
  // The decoded length in milliseconds (0 when closed).
  int Length() const;

 private:
  std::unique_ptr<WaveOut> out_;
  WaveFormat format_;
  std::string pcm_;
};

}  // namespace media
