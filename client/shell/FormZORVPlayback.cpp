// Word sound, picture and spelling playback of the main window: the cached voices of a word joined
// into one MP3 file for the media player, the word's picture, and the spelling thread.
#include <filesystem>
#include <memory>

#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/ThreadPlaySpelling.h"
#include "platform/media/MediaPlayer.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Pictures.h"

namespace {

// A voice option of the learning settings page; checked when the page is not there.
bool VoiceOption(TZORVColorCheck* TFrame82::*box) {
  return !Frame82 || !(Frame82->*box) || (Frame82->*box)->Checked();
}

void RemovePlaybackFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

void TFormZORV::CreateMediaPlayer() {
  MediaPlayer = std::make_unique<media::TMediaPlayer>();
  MediaPlayer->OnLog = [this](const std::string& line) { WriteLog(AnsiString(line)); };
}

void TFormZORV::ReleaseMediaPlayer() {
  // The slot's spelling stops after its letter; the others end their words. Whatever is still
  // running after the wait is left to end by itself and no longer reaches the window.
  StopSpelling();
  const auto state = spelling_;
  vcl::msgloop::WaitRunningHandOvers([state] { return state->running == 0; }, kAbandonWaitMs);
  spelling_->form = nullptr;
  ThreadSpelling = nullptr;
  if (!MediaPlayer) return;
  if (MediaPlayer->Mode() == media::mpPlaying) MediaPlayer->Stop();
  MediaPlayer->Close();
  DeletePlayerFile();
  MediaPlayer.reset();
}

void TFormZORV::DeletePlayerFile() {
  if (!MediaPlayer->FileName.empty()) RemovePlaybackFile(MediaPlayer->FileName);
  MediaPlayer->FileName.clear();
}

void TFormZORV::PlayWordSound(const int64_t* ids, int count, int* length, bool wait, bool useBre, bool useEng,
                              bool useSrc, int64_t dstId) {
  if (!MediaPlayer) return;
  if (MediaPlayer->Mode() == media::mpPlaying) MediaPlayer->Stop();
  if (MediaPlayer->Mode() != media::mpNotReady) MediaPlayer->Close();
  DeletePlayerFile();

  if (FlgQuit || !FlgSpeaker || !VoiceStore || !IOTools) return;

  WideString path;
  if (!TTools::MakeTempFile(path, "mp3")) return;
  FILE* file = IOTools->OpenFile(path, "wb");
  if (!file) {
    RemovePlaybackFile(foundation::ToFsPath(path));
    return;
  }
  bool written = true;
  auto append = [&](int64_t key) {
    char* data = nullptr;
    int32_t size = 0;
    if (!VoiceStore->Search(key, data, size)) return;
    int stripped = 0;
    const char* body = TTools::StripMp3Tags(data, size, stripped);
    if (stripped > 0 && !IOTools->WriteBlock(body, size_t(stripped), file)) written = false;
    delete[] data;
  };
  if (useSrc && VoiceOption(&TFrame82::ZORVColorCheckSaySRC))
    for (int i = 0; ids && i < count && written; ++i) append(ids[i]);
  if (useEng && written && VoiceOption(&TFrame82::ZORVColorCheckSayENG)) append(dstId);
  int64_t bre = 0;
  if (useBre && written && VoiceOption(&TFrame82::ZORVColorCheckSayBRE) && VoiceStore->FindBRE(dstId, bre)) append(bre);
  const long size = IOTools->Tell(file);
  IOTools->CloseFile(file);

  // A failed write plays nothing: half a file is no word.
  if (size <= 0 || !written) {
    RemovePlaybackFile(foundation::ToFsPath(path));
    return;
  }
  MediaPlayer->FileName = foundation::ToFsPath(path);
  if (!MediaPlayer->Open()) {
    DeletePlayerFile();
    return;
  }
  if (length) *length = MediaPlayer->Length();
  MediaPlayer->Play(wait);
  if (wait) {
    MediaPlayer->Close();
    DeletePlayerFile();
  }
}

void TFormZORV::PlayWordSound(const int64_t* ids, int count, bool wait, bool useBre, bool useEng, bool useSrc,
                              int64_t dstId) {
  PlayWordSound(ids, count, nullptr, wait, useBre, useEng, useSrc, dstId);
}

void TFormZORV::PlayWordSound(const int64_t* ids, int count, int* length, bool wait, int64_t dstId) {
  PlayWordSound(ids, count, length, wait, true, true, true, dstId);
}

void TFormZORV::PlayWordSound(const int64_t* ids, int count, bool wait, int64_t dstId) {
  PlayWordSound(ids, count, nullptr, wait, true, true, true, dstId);
}

void TFormZORV::ShowWordPicture(vcl::TImage* image, int64_t wordId) {
  image->Picture()->Clear();
  if (!PictureStore) return;
  char* data = nullptr;
  int32_t size = 0;
  if (!PictureStore->Search(wordId, data, size)) return;
  std::unique_ptr<char[]> bytes(data);
  vcl::TJPEGImage jpeg;
  // A damaged picture leaves the image empty.
  if (jpeg.LoadFromMemory(bytes.get(), size_t(size))) image->Picture()->SetGraphic(&jpeg);
  image->Invalidate();
}

void TFormZORV::PlaySpelling(const WideString& word, int* speed, bool wait) {
  auto* thread = new TThreadPlaySpelling(true, speed, vcl::WideToAnsi(word));
  // A spelling that is still running is not stopped; the slot names the newest. It is emptied only
  // by the end of the thread it names, so a page can always stop the one it sees.
  ThreadSpelling = thread;
  auto ended = std::make_shared<bool>(false);
  thread->SetFreeOnTerminate(true);
  ++spelling_->running;
  thread->SetOnTerminate([state = spelling_, ended](vcl::TObject* sender) {
    --state->running;
    if (TFormZORV* form = state->form; form && form->ThreadSpelling == sender) form->ThreadSpelling = nullptr;
    *ended = true;
    vcl::msgloop::NotifyWaiters();
  });
  thread->Start();
  // The thread frees itself: the wait watches the flag its end handler sets, never the thread.
  if (wait) vcl::msgloop::WaitRunningHandOvers([ended] { return *ended; }, INFINITE);
}

void TFormZORV::StopSpelling() {
  if (ThreadSpelling) ThreadSpelling->Terminate();
}
