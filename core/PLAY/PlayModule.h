#pragma once
// PlayModule: one playback. Start recognises the file, opens it with its reader (ZOA_Mod or
// ZOV_Mod) and starts the sound output, whose thread then pulls the blocks; Seek, SelectPlayside
// and SkipGap steer the reader from the host's thread; Stop (also the destruction) ends the
// output and frees the reader.
#include <atomic>
#include <memory>
#include <string>

#include "core/AUD2/AudioFormat.h"
#include "core/PLAY/Audio_Mod.h"
#include "core/PLAY/sndWriter6.h"

namespace qzcore {

class PlayModule {
 public:
  static constexpr int kMaxSilentRun = 25;
  static constexpr int kBuffers = 8;

  PlayModule() = default;
  ~PlayModule();
  PlayModule(const PlayModule&) = delete;
  PlayModule& operator=(const PlayModule&) = delete;

  // Always 0: what goes wrong is raised as CB_PLAYINFO 2.
  int Start(const char16_t* path);
  // 0 done, 1 refused (CB_PLAYINFO 2 raised).
  int Seek(int ms);
  int SelectPlayside(int mask);
  int SkipGap(int on);
  void Stop();

  // True on the output thread, where a stop would wait for itself.
  bool OnOutputThread() const { return output_ && output_->OnOutputThread(); }
  Audio_Mod* Reader() const { return reader_.get(); }

 private:
  void RaiseError(int errnum, const char* text);

  std::atomic<bool> stop_{false};
  std::unique_ptr<Audio_Mod> reader_;
  AudioFormat format_;
  std::u16string path_;
  std::unique_ptr<sndWriter6> output_;
  int sideMask_ = -1;
};

}  // namespace qzcore
