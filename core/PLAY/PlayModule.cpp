/*
 * Drives one playback. Start opens the file once just to recognise its kind and then hands the
 * path to a new ZOA_Mod or ZOV_Mod reader. After the reader opens, a sndWriter6 output is built
 * over that reader and started, and its thread then pulls the blocks. The steering calls reach the
 * reader from the host's thread. Stop tears the output down before the reader it reads through.
 */
#include "core/PLAY/PlayModule.h"

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/PLAY/ZOA_Mod.h"
#include "core/PLAY/ZOV_Mod.h"
#include "core/RecordingFormat.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

PlayModule::~PlayModule() { Stop(); }

void PlayModule::RaiseError(int errnum, const char* text) {
  RaiseCallback(CB_PLAYINFO, "dwds", CB_PLAY_ERROR, path_.c_str(), "errnum", errnum, "text", text);
}

int PlayModule::Start(const char16_t* path) {
  path_ = path ? path : u"";
  RecordingKind kind = RecordingKind::None;
  if (std::FILE* f = std::fopen(vcl::WideToUtf8(path_).c_str(), "rb")) {
    kind = RecognizeRecording(f);
    std::fclose(f);
  }
  if (kind == RecordingKind::Zoa) {
    CORE_LOG("PlayModule::Process() - Valid .zoa file.");
    // Gap skipping starts on, with the side mask last selected on this module (-1, every side,
    // until one is selected).
    reader_ = std::make_unique<ZOA_Mod>(true, sideMask_, kMaxSilentRun);
  } else if (kind == RecordingKind::Zov) {
    CORE_LOG("PlayModule::Process() - Valid .zov file.");
    reader_ = std::make_unique<ZOV_Mod>();
  } else {
    CORE_LOG("PlayModule::Process() - Unrecognized file format.");
    RaiseError(CB_PLAY_ERR_FORMAT, "Unrecognized file format.");
    return 0;
  }
  // A failed openFile has already raised its own CB_PLAYINFO error, so nothing more is raised
  // here.
  if (reader_->openFile(path_, &format_) != 0) return 0;
  // The output holds a raw pointer to the reader, so the reader must outlive it.
  output_ = std::make_unique<sndWriter6>(reader_.get(), path_);
  if (int r = output_->Open(format_, kBuffers); r != 0) {
    // The host learns of it and the player stops, instead of a silence without an event.
    CORE_LOG("PlayModule::Process() - Cannot open the wave device: %d", r);
    RaiseError(CB_PLAY_ERR_SYSTEM, "System Error.");
    Stop();
    return 0;
  }
  output_->Start();
  return 0;
}

int PlayModule::Seek(int ms) {
  if (!reader_) {
    RaiseError(CB_PLAY_ERR_NOTPLAYING, "Not playing anything.");
    return 1;
  }
  reader_->seek(ms);
  return 0;
}

int PlayModule::SelectPlayside(int mask) {
  // The cast yields null both when nothing is playing and when a .zov is playing.
  auto* zoa = dynamic_cast<ZOA_Mod*>(reader_.get());
  if (!zoa) {
    RaiseError(CB_PLAY_ERR_NOTAPPLICABLE, "Command not applicable to the file format being used, or not playing anything.");
    return 1;
  }
  // The mask is remembered so that a later Start on this module keeps the same sides.
  sideMask_ = mask;
  zoa->SetSideMask(mask);
  return 0;
}

int PlayModule::SkipGap(int on) {
  auto* zoa = dynamic_cast<ZOA_Mod*>(reader_.get());
  if (!zoa) {
    RaiseError(CB_PLAY_ERR_NOTAPPLICABLE, "Command not applicable to the file format being used, or not playing anything.");
    return 1;
  }
  // Only the low byte counts: 0x100 turns skipping off.
  zoa->SetSkipGap((on & 0xFF) != 0);
  return 0;
}

void PlayModule::Stop() {
  stop_ = true;
  // When Shutdown reports false, the writer and the reader are released without being freed, so
  // the pointers that thread still uses stay valid.
  if (output_ && !output_->Shutdown()) {
    // The output thread was abandoned and may still read: leave it the writer and the reader.
    output_.release();
    reader_.release();
    path_.clear();
    return;
  }
  // The output goes first, since its thread reads through reader_.
  output_.reset();
  reader_.reset();
  path_.clear();
}

}  // namespace qzcore
