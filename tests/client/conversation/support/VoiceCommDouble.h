#pragma once
// A stand-in for the core library's recording and playback, for page tests: each call is recorded
// as a line ("StartRecording <path>", "StopRecording", "StartPlayback <path>", "StopPlayback",
// "SeekPlayback <ms>", "SkipGap <0|1>");
// stopping a recording writes the given bytes as the recording's file (or removes the file, for an
// unreadable recording); the test ends a playback, which then posts the playback's end as the
// library does.
#include <string>
#include <vector>

#include "client/conversation/VoiceComm.h"

class TVoiceCommDouble : public TVoiceComm {
 public:
  bool StartRecording(const WideString& path) override;
  void StopRecording() override;
  bool StartPlayback(const WideString& path) override;
  void StopPlayback() override;
  // Recorded as "SeekPlayback <ms>" and "SkipGap <0|1>".
  bool SeekPlayback(int32_t ms) override;
  bool SkipGap(bool on) override;
  // Mode switches and file offers are kept apart from Calls: each mode set, and each offer as
  // "<partner id> <user name> <path> <full name>".
  void SetMode(int32_t mode) override;
  bool TransferFile(int32_t partnerId, const AnsiString& userName, const WideString& path,
                       const WideString& fullName) override;
  std::vector<int32_t> Modes;
  std::vector<std::string> Transfers;

  // Ends the running playback: posts kPlayFinished to PlaybackWindow. False when none runs.
  bool EndPlayback();
  bool Recording() const { return recording_; }
  bool Playing() const { return playing_; }

  std::vector<std::string> Calls;
  // What a recording leaves in its file; with WriteRecording false the file is removed instead.
  std::string RecordingBytes = "ZOV recording";
  bool WriteRecording = true;
  // What StartRecording and StartPlayback answer.
  bool Accept = true;

 private:
  WideString recordPath_;
  bool recording_ = false;
  bool playing_ = false;
};
