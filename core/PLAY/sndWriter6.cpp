/*
 * Fills the player's output buffers from an Audio_Mod reader and reports playback through
 * callbacks raised on the output thread: started when the device opens, the position after each
 * block, and finished after the reader is closed.
 */
#include "core/PLAY/sndWriter6.h"

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/PLAY/Audio_Mod.h"

namespace qzcore {

sndWriter6::sndWriter6(Audio_Mod* reader, std::u16string path) : reader_(reader), path_(std::move(path)) {}

// The hooks use the reader and the path: the thread ends before they go.
sndWriter6::~sndWriter6() { Shutdown(); }

int sndWriter6::ThOutputOpen(const media::WaveNotice&) {
  RaiseCallback(CB_PLAYINFO, "dw", CB_PLAY_STARTED, path_.c_str());
  return 0;
}

int sndWriter6::ThOutputProcess(const media::WaveNotice& n) {
  // Any nonzero result ends the data, so this buffer is not written again and the buffers already
  // queued play out before the close.
  if (reader_->nextBlock(n.buffer->data.data(), n.buffer->data.size()) == 0) {
    RaiseCallback(CB_PROGRESS, "d", reader_->PositionMs());
    return 0;
  }
  CORE_LOG("sndWriter6::ThOutputProcess() - Error reading file.");
  EndOfData();
  return 1;
}

int sndWriter6::ThOutputClose(const media::WaveNotice&) {
  reader_->closeFile();
  RaiseCallback(CB_PLAYINFO, "dw", CB_PLAY_FINISHED, path_.c_str());
  return 0;
}

}  // namespace qzcore
