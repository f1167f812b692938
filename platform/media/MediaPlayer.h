#pragma once
// The media player the program plays word voices and test sounds with: a file name, Open (decodes
// the whole file, MP3 with mpg123 or a PCM WAVE file), Play from the current position with or
// without waiting, Pause, Stop, Close, the mode, the length and the position in milliseconds. A
// file the decoder cannot read leaves the player closed: nothing plays, the reason goes to OnLog and
// the caller goes on.
//
// The position is counted on the program clock from where the playback began, so that it agrees
// with the device's own pacing (virtual time in tests).
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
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

  // Closes what was open, then decodes FileName and opens an output device at position 0. False
  // when the file is missing or undecodable, or no device opens.
  bool Open();
  // Plays from the current position (from the start when the position is at the end); with wait,
  // returns when the rest of the sound has played (or was cut).
  bool Play(bool wait);
  // Holds the playback at its position (mpPaused); Play goes on from there.
  void Pause();
  // Cuts the playback; the position stays and the player stays open.
  void Stop();
  // Stops and closes the device; FileName stays.
  void Close();
  // mpNotReady when closed, mpPlaying while the device plays, mpPaused after Pause, mpStopped
  // otherwise.
  TMPModes Mode() const;
  // The decoded length in milliseconds (0 when closed).
  int Length() const;
  // Milliseconds from the start; follows the playback, stops at the length.
  int Position() const;
  // Moves to ms (clamped to 0 .. Length). A playback under way stops there (mpStopped), as the
  // framework's player does on a seek; Play goes on from the new place.
  void SetPosition(int ms);

 private:
  void Cut();

  std::unique_ptr<WaveOut> out_;
  WaveFormat format_;
  std::string pcm_;
  int position_ = 0;       // while not playing
  bool playing_ = false;   // Play started and was not cut by Pause, Stop or a seek
  bool paused_ = false;
  uint64_t startTick_ = 0; // program clock when the playback began at position_
};

}  // namespace media
