#pragma once
// sndWriter6: the player's sound output. Each returned buffer gets the reader's next block and a
// CB_PROGRESS with the position; the device's open and close raise CB_PLAYINFO 0 and 1, all on
// the output thread.
#include <string>

#include "core/PLAY/sndWriter.h"

namespace qzcore {

class Audio_Mod;

class sndWriter6 : public sndWriter {
 public:
  // The reader is not owned and outlives the writer.
  sndWriter6(Audio_Mod* reader, std::u16string path);
  ~sndWriter6() override;

 protected:
  int ThOutputOpen(const media::WaveNotice& n) override;
  int ThOutputProcess(const media::WaveNotice& n) override;
  int ThOutputClose(const media::WaveNotice& n) override;

 private:
  Audio_Mod* reader_;
  const std::u16string path_;
};

}  // namespace qzcore
