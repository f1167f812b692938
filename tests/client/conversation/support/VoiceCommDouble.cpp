/*
 * Imitates the core library's recording and playback for page tests: each call first appends its
 * line to Calls, so a refused start is still recorded. A started recording keeps its path until
 * StopRecording writes RecordingBytes there or deletes the file. A playback runs until the test
 * calls EndPlayback.
 */
#include "VoiceCommDouble.h"

#include <filesystem>
#include <fstream>

#include "client/foundation/FileSystem.h"

bool TVoiceCommDouble::StartRecording(const WideString& path) {
  Calls.push_back("StartRecording " + vcl::WideToUtf8(path));
  if (!Accept) return false;
  recordPath_ = path;
  recording_ = true;
  return true;
}

void TVoiceCommDouble::StopRecording() {
  Calls.push_back("StopRecording");
  // A stop with no running recording, as after a refused start, leaves any file untouched.
  if (!recording_) return;
  recording_ = false;
  const std::string file = foundation::ToFsPath(recordPath_);
  if (WriteRecording) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << RecordingBytes;
  } else {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
}

bool TVoiceCommDouble::StartPlayback(const WideString& path) {
  Calls.push_back("StartPlayback " + vcl::WideToUtf8(path));
  if (!Accept) return false;
  playing_ = true;
  return true;
}

void TVoiceCommDouble::StopPlayback() {
  Calls.push_back("StopPlayback");
  playing_ = false;
}

bool TVoiceCommDouble::SeekPlayback(int32_t ms) {
  Calls.push_back("SeekPlayback " + std::to_string(ms));
  // A seek succeeds only while a playback runs.
  return playing_;
}

bool TVoiceCommDouble::SkipGap(bool on) {
  Calls.push_back(std::string("SkipGap ") + (on ? "1" : "0"));
  return true;
}

bool TVoiceCommDouble::EndPlayback() {
  if (!playing_) return false;
  playing_ = false;
  // The end is posted, not sent, so the page hears of it only when PlaybackWindow's messages are
  // processed.
  PostMessage(PlaybackWindow, kPlayFinished);
  return true;
}

void TVoiceCommDouble::SetMode(int32_t mode) {
  Modes.push_back(mode);
  TVoiceComm::SetMode(mode);
}

bool TVoiceCommDouble::TransferFile(int32_t partnerId, const AnsiString& userName, const WideString& path,
                                    const WideString& fullName) {
  Transfers.push_back(std::to_string(partnerId) + " " + userName + " " + vcl::WideToUtf8(path) + " " +
                      vcl::WideToUtf8(fullName));
  return true;
}
