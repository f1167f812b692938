/*
 * Keeps the library's single recording as a file writer and a recorder held in globals under one
 * mutex. Starting replaces any running pair. Stopping waits for the recording to be written, then
 * frees the recorder before the writer it points to.
 */
#include "core/REC/Recorder.h"

#include <memory>
#include <mutex>

#include "core/CoreLog.h"
#include "core/REC/qzRecorder.h"

namespace qzcore {

namespace {

std::mutex g_recMu;
std::unique_ptr<FileWriter2> g_writer;
std::unique_ptr<qzRecorder> g_recorder;

void StopLocked() {
  if (g_recorder) {
    // The encoding runs on the engine's thread when the device closes, so WaitDone waits up to 10
    // s for it. After a timeout the recorder is destroyed anyway.
    g_recorder->Stop(0);
    if (!g_recorder->WaitDone(kRecStopWaitMs)) CORE_LOG("main::REC_Stop() - the recording was not written in time..");
    g_recorder.reset();
  }
  g_writer.reset();
}

}  // namespace

int32_t REC_Start(const char16_t* path, const char* comment) {
  std::lock_guard<std::mutex> g(g_recMu);
  // Two recorders would share the device and the writer: the running one is finished first.
  StopLocked();
  const AudioFormat format(16000, 16, 1);
  g_writer = std::make_unique<FileWriter2>(path ? std::u16string(path) : std::u16string(), format,
                                           comment ? std::string(comment) : std::string());
  g_recorder = std::make_unique<qzRecorder>(format, g_writer.get());
  return 0;
}

int32_t REC_Stop() {
  std::lock_guard<std::mutex> g(g_recMu);
  StopLocked();
  return 0;
}

size_t RecordedBytes() {
  std::lock_guard<std::mutex> g(g_recMu);
  return g_recorder ? g_recorder->CapturedBytes() : 0;
}

}  // namespace qzcore
