// The runner's media: the item's picture and sound from the test's media cache, the play limit,
// the progress bar with seeking, the wait for media the downloader has not fetched yet, and the
// learner's spoken answer, recorded and played back through the voice binding.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "client/controls/DataModuleZORV.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/tests/ScpComm.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Pictures.h"
#include "platform/win/System.h"

namespace {

// Cache kinds of the test media: grammar media by media id, word sounds by word id.
constexpr int64_t kKindGrammar = 1, kKindWord = 2;
// The click-here hint blinks by swapping the timer interval: visible for 1000 ms, then hidden for
// 300 ms, then visible again.
constexpr int kClickHereShownMs = 1000, kClickHereHiddenMs = 300;

// Types are compared exactly as the cache reports them, so only these lowercase spellings count as
// pictures or sounds.
bool IsPictureType(const AnsiString& type) { return type == "bmp" || type == "jpg" || type == "gif" || type == "png"; }
bool IsSoundType(const AnsiString& type) { return type == "wav" || type == "mp3"; }

// Returns null for any type without a graphic class; ImageClick then skips that medium.
std::unique_ptr<vcl::TGraphic> GraphicOfType(const AnsiString& type) {
  if (type == "bmp") return std::make_unique<vcl::TBitmap>();
  if (type == "gif") return std::make_unique<vcl::TGIFImage>();
  if (type == "jpg") return std::make_unique<vcl::TJPEGImage>();
  if (type == "png") return std::make_unique<vcl::TPngImage>();
  return nullptr;
}

// Writes only when the context has a log sink; otherwise the line is dropped.
void Log(const AnsiString& line) {
  if (const auto& log = TestPagesContext().WriteLog) log(line);
}

// Uses the error_code overload, so a missing or locked file does not throw; a failed removal is
// ignored.
void RemoveFsFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Shows picture index of an image list in an image.
void ShowListBitmap(vcl::TImageList* list, int index, vcl::TImage* image) {
  vcl::TBitmap b;
  if (list && list->GetBitmap(index, &b)) image->Picture()->SetGraphic(&b);
}

// A picture of the program's image folder, its fuchsia transparent.
void LoadPicture(vcl::TImage* image, const char* name) {
  image->SetTransparent(true);
  if (image->Picture()->LoadFromFile(ProgramImageFile(name)) && image->Picture()->Graphic()) {
    image->Picture()->Graphic()->SetTransparentColor(vcl::clFuchsia);
    image->Picture()->Graphic()->SetTransparentMode(vcl::tmFixed);
  }
}

// Null when no voice binding is installed; every recording and playback call is then skipped.
TVoiceComm* Voice() {
  const TTestPagesContext& ctx = TestPagesContext();
  return ctx.VoiceComm ? ctx.VoiceComm() : nullptr;
}

}  // namespace

// WatchCtrl copies each control's current key handlers into its wrapper, so key handlers assigned
// to those controls after this call replace the Ctrl watching.
void TFrame2_1::BuildMedia() {
  MediaPlayer = std::make_unique<media::TMediaPlayer>();
  MediaPlayer->OnLog = [](const std::string& line) { Log(AnsiString(line)); };
  ImageSpeaker->OnClick = [this](vcl::TObject* s) { ImageSpeakerClick(s); };
  TntLabelSpeaker->OnClick = [this](vcl::TObject* s) { ImageSpeakerClick(s); };
  ImageBinData->OnClick = [this](vcl::TObject* s) { ImageClick(s); };
  ImageLoadBinaryData->OnClick = [this](vcl::TObject* s) { ImageLoadBinaryDataClick(s); };
  ImagePausePlay->OnClick = [this](vcl::TObject* s) { ImagePausePlayClick(s); };
  PanelTick->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    PanelTickMouseDown(s, b, sh, x, y);
  };
  PanelTick->OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) { PanelTickMouseMove(s, sh, x, y); };
  PanelTick->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    PanelTickMouseUp(s, b, sh, x, y);
  };
  ProgressBar->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ProgressBarMouseDown(s, b, sh, x, y);
  };
  ZORVColorButtonMediaRecord->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaRecordClick(s); };
  ZORVColorButtonMediaPlay->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaPlayClick(s); };
  ZORVColorButtonMediaStop->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaStopClick(s); };
  TimerMedia.SetOnTimer([this](vcl::TObject* s) { TimerMediaTimer(s); });
  TimerProgress.SetOnTimer([this](vcl::TObject* s) { TimerProgressTimer(s); });
  TimerAutoRecord.SetOnTimer([this](vcl::TObject* s) { TimerAutoRecordTimer(s); });
  TimerClickHere.SetOnTimer([this](vcl::TObject* s) { TimerClickHereTimer(s); });
  LoadPicture(ImageSpeaker, "PictureSpeaker.png");
  LoadPicture(ImageMarker1, "PictureMarker1.png");
  LoadPicture(ImageMarker2, "PictureMarker2.png");
  LoadPicture(ImageLoadBinaryData, "PictureLoadBinaryData.png");
  LoadPicture(ImageClickHere, "PictureClickHere.png");
  ImageMarker1->SetVisible(false);
  ImageMarker2->SetVisible(false);
  ImageLoadBinaryData->SetVisible(false);
  // Index 0 of the play/pause list is the picture used while sound plays; ImagePausePlayClick
  // switches to 1 when paused.
  ShowListBitmap(DataModuleZORV ? DataModuleZORV->ImageListPlayPause : nullptr, 0, ImagePausePlay);
  WatchCtrl(ZORVColorButtonNext);
  WatchCtrl(TntRichEditStaticMultiline);
  WatchCtrl(TntEdit);
  WatchCtrl(TntMemoMultiEdit);
  for (vcl::TEdit* e : GapEdits) WatchCtrl(e);
}

// A Ctrl released right after its own press replays the sound.
void TFrame2_1::WatchCtrl(vcl::TWinControl* control) {
  // The earlier handler is captured by value and still runs after the Ctrl bookkeeping.
  auto down = control->OnKeyDown;
  control->OnKeyDown = [this, down](vcl::TObject* s, uint16_t& key, vcl::TShiftState shift) {
    // Any other key pressed in between clears the flag, so a Ctrl+key combination does not replay.
    lastKeyCtrl_ = key == VK_CONTROL;
    if (down) down(s, key, shift);
  };
  auto up = control->OnKeyUp;
  control->OnKeyUp = [this, up](vcl::TObject* s, uint16_t& key, vcl::TShiftState shift) {
    // Replays only when the key going up is Ctrl and the last key down was Ctrl as well.
    const bool replay = key == VK_CONTROL && lastKeyCtrl_;
    lastKeyCtrl_ = false;
    if (up) up(s, key, shift);
    // The replay goes through ImageSpeakerClick, so it uses up one play of a limited play count
    // like a click does.
    if (replay && ImageSpeaker->Visible()) ImageSpeakerClick(ImageSpeaker);
  };
}

// ---- Showing an item ----

bool TFrame2_1::GrammarMediaCached(const TExerciseGrammar& g) {
  // Without a cache, only an item with no media at all counts as ready.
  if (!MediaCache) return g.Media1Id == 0 && g.Media2Id == 0;
  // An id of 0 means the slot has no medium and needs nothing from the cache.
  for (int id : {g.Media1Id, g.Media2Id})
    if (id != 0 && !MediaCache->Exists(kKindGrammar, id)) return false;
  return true;
}

void TFrame2_1::ShowItemMedia(const TExercise& item) {
  // A wait or retry of the previous item does not carry over.
  TimerMedia.SetEnabled(false);
  ImageLoadBinaryData->SetVisible(false);
  ImageMarker1->SetVisible(false);
  ImageMarker2->SetVisible(false);
  TickFollows = true;
  MediaState = 0;
  // The recording lands in the user folder as record.spx; with no user folder the bare name is
  // used.
  RecordPath = TestPagesContext().UserFolder ? TestPagesContext().UserFolder() : WideString();
  if (!RecordPath.empty() && RecordPath.back() != u'/') RecordPath += u'/';
  RecordPath += u"record.spx";

  if (const TExerciseGrammar* g = item.Grammar()) {
    if (g->Media1Id != 0 || g->Media2Id != 0) {
      if (GrammarMediaCached(*g)) {
        ShowCachedMedia(item);
      } else {
        // TimerMediaTimer polls the cache and shows the media once the downloader has stored them.
        TimerMedia.SetEnabled(true);
        AnimateLoadBinaryData->SetVisible(true);
        AnimateLoadBinaryData->SetActive(true);
      }
    }
    // The play limit restarts for each item; -1 means unlimited and hides the counter on the first
    // play.
    PlaysLeft = Settings.PlayLimit;
    RewindAllowedNow = Settings.RewindAllowed;
    // Input type 4 is a spoken answer like type 2, but it plays the sound and then records on its
    // own.
    const int type = g->UserInputType == 4 ? 2 : g->UserInputType;
    PlayThenRecord = g->UserInputType == 4;
    if (type == 2) {
      for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ZORVColorButtonMediaRecord, ZORVColorButtonMediaPlay,
                                                                    ZORVColorButtonMediaStop, TntLabelRPP})
        c->SetVisible(true);
      ZORVColorButtonMediaRecord->SetEnabled(true);
      ZORVColorButtonMediaPlay->SetEnabled(false);
      ZORVColorButtonMediaStop->SetEnabled(false);
      TntLabelRPP->SetCaption(WideString());
      // In play-then-record the Record button is hidden and Play, Stop and the label move into its
      // row; seeking and the play limit are switched off.
      if (PlayThenRecord) {
        ZORVColorButtonMediaRecord->SetVisible(false);
        ZORVColorButtonMediaPlay->SetLeft(244);
        ZORVColorButtonMediaStop->SetLeft(272);
        TntLabelRPP->SetLeft(302);
        ProgressBar->SetVisible(false);
        PanelTick->SetVisible(false);
        ImagePausePlay->SetVisible(false);
        PlaysLeft = -1;
        RewindAllowedNow = true;
      } else {
        const TTestPagesContext& ctx = TestPagesContext();
        const WideString ini = ctx.UserIniFile ? ctx.UserIniFile() : WideString();
        // The hint shows until the learning/flash counter, raised by each recording, reaches 3;
        // without a settings file it always shows.
        if (ini.empty() || TIniFileZORV(ini).ReadInteger("learning", "flash", 0) < 3) StartClickHere();
      }
      // In play-then-record the Record button is hidden, so focus is left where it is.
      if (ZORVColorButtonMediaRecord->Visible() && ZORVColorButtonMediaRecord->CanFocus())
        ZORVColorButtonMediaRecord->SetFocus();
    }
  } else if (const TExerciseWordTest* w = item.WordTest()) {
    // Only word tests of type 3 carry a sound; the others show no media.
    if (w->Type == 3) {
      if (MediaCache && MediaCache->Exists(kKindWord, w->Id)) {
        ShowCachedMedia(item);
      } else {
        TimerMedia.SetEnabled(true);
        AnimateLoadBinaryData->SetVisible(true);
        AnimateLoadBinaryData->SetActive(true);
      }
    }
  }
}

// The item's media are all in the cache: its picture, and its speaker when it has a sound.
void TFrame2_1::ShowCachedMedia(const TExercise& item) {
  // Search is given no data pointer because only each medium's type is wanted here; the cache is
  // non-null whenever a nonzero id reaches it.
  if (const TExerciseGrammar* g = item.Grammar()) {
    bool picture = false, sound = false;
    for (int id : {g->Media1Id, g->Media2Id}) {
      int32_t length = 0;
      AnsiString type;
      if (id == 0 || !MediaCache->Search(id, kKindGrammar, nullptr, length, type)) continue;
      picture = picture || IsPictureType(type);
      sound = sound || IsSoundType(type);
    }
    // The picture itself is loaded from the cache by ImageClick.
    if (picture) ImageClick(ImageBinData);
    if (sound) {
      for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ImageSpeaker, TntLabelSpeaker, ImageMaxSoundPlay})
        c->SetVisible(true);
      // Type 4 plays straight into a recording, so its progress bar and seek controls stay hidden.
      if (g->UserInputType != 4)
        for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ProgressBar, PanelTick, ImagePausePlay})
          c->SetVisible(true);
    }
  } else if (item.WordTest()) {
    // A cached word sound is shown without checking its type.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ImageSpeaker, TntLabelSpeaker, ImageMaxSoundPlay})
      c->SetVisible(true);
  }
}

// ---- Picture ----

void TFrame2_1::ImageClick(vcl::TObject*) {
  if (index_ < 0 || index_ >= static_cast<int>(items_.size()) || !MediaCache) return;
  const TExerciseGrammar* g = items_[static_cast<size_t>(index_)]->Grammar();
  if (!g) return;
  for (int id : {g->Media1Id, g->Media2Id}) {
    char* data = nullptr;
    int32_t length = 0;
    AnsiString type;
    if (id == 0 || !MediaCache->Search(id, kKindGrammar, &data, length, type)) continue;
    // The buffer returned by Search is owned here and released as char[] when the iteration ends.
    const std::unique_ptr<char[]> owned(data);
    std::unique_ptr<vcl::TGraphic> graphic = GraphicOfType(type);
    // A picture that does not load leaves the earlier one; the item stays answerable.
    if (graphic && graphic->LoadFromMemory(data, static_cast<size_t>(length)))
      ImageBinData->Picture()->SetGraphic(graphic.get());
  }
}

// ---- The item's sound ----

// Writes the item's sound into a temporary file (the player's file name); false, reported, when a
// medium is not in the cache.
bool TFrame2_1::WriteItemSound(const TExercise& item) {
  // anyType lets a word medium be written whatever type it has; grammar media must be sounds.
  struct Medium {
    int id;
    int64_t kind;
    bool anyType;
  };
  std::vector<Medium> media;
  if (const TExerciseGrammar* g = item.Grammar()) {
    for (int id : {g->Media1Id, g->Media2Id})
      if (id != 0) media.push_back({id, kKindGrammar, false});
  } else if (const TExerciseWordTest* w = item.WordTest()) {
    media.push_back({w->Id, kKindWord, true});
  }
  for (const Medium& m : media) {
    char* data = nullptr;
    int32_t length = 0;
    AnsiString type;
    // One missing medium ends the whole write with an error box, and false stops the click.
    if (!MediaCache || !MediaCache->Search(m.id, m.kind, &data, length, type)) {
      Log("Frame2_1: SpeakerClick " + std::to_string(m.id) + (m.kind == kKindGrammar ? ",grammar)" : ",wordtest)"));
      if (const auto& error = TestPagesContext().Error) error("ERR#TESZT_NOMEDIA", WideString());
      return false;
    }
    const std::unique_ptr<char[]> owned(data);
    // A grammar picture medium is skipped, so only sounds reach the player.
    if (!m.anyType && !IsSoundType(type)) continue;
    WideString path;
    if (!TTools::MakeTempFile(path, type)) continue;
    TIOTools io;
    FILE* f = io.OpenFile(path, "wb");
    const bool written = f && io.WriteBlock(data, static_cast<size_t>(length), f);
    if (f) io.CloseFile(f);
    if (!written) continue;
    // An earlier file of this item gives way to the one written last.
    if (!MediaPlayer->FileName.empty()) RemoveFsFile(MediaPlayer->FileName);
    MediaPlayer->FileName = foundation::ToFsPath(path);
  }
  // True also when no sound was written, leaving FileName as it was.
  return true;
}

// Counts the play, stops any running sound, writes the sound file on first use, then opens and
// plays it.
void TFrame2_1::ImageSpeakerClick(vcl::TObject*) {
  if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return;
  // 0 means the limit is used up; -1 means unlimited.
  if (PlaysLeft == 0) return;
  if (PlaysLeft != -1) {
    --PlaysLeft;
    // The counter image is capped at 5: with a limit of 8 the first play leaves 7 and shows image
    // 5, with a limit of 3 it leaves 2 and shows image 2.
    PlaysBitmap = std::min(PlaysLeft, 5);
    ShowListBitmap(DataModuleZORV ? DataModuleZORV->ImageListMaxSoundPlay : nullptr, PlaysBitmap, ImageMaxSoundPlay);
  } else {
    ImageMaxSoundPlay->SetVisible(false);
  }
  const media::TMPModes mode = MediaPlayer->Mode();
  if (mode == media::mpPlaying || mode == media::mpPaused) MediaPlayer->Stop();
  // Settles any recording or playback of the spoken answer before the item sound starts again.
  if (PlayThenRecord) ZORVColorButtonMediaStopClick(ZORVColorButtonMediaStop);
  // FileName is empty only until the first play of an item; ReleaseMedia clears it, and later
  // clicks reuse the written file.
  if (MediaPlayer->FileName.empty() && !WriteItemSound(*items_[static_cast<size_t>(index_)])) return;

  ShowListBitmap(DataModuleZORV ? DataModuleZORV->ImageListPlayPause : nullptr, 0, ImagePausePlay);
  if (!MediaPlayer->Open()) return;
  if (PlayThenRecord) {
    MediaPlayer->Play(true);
    // Recording starts while the sound is still playing.
    ZORVColorButtonMediaRecordClick(ZORVColorButtonMediaRecord);
    // The recording stops itself after 2.5 times the sound's Length, truncated: a Length of 4000
    // gives an interval of 10000.
    TimerAutoRecord.SetInterval(static_cast<uint32_t>(std::trunc(2.5 * MediaPlayer->Length())));
    TimerAutoRecord.SetEnabled(true);
  } else {
    MediaPlayer->Play(false);
    ProgressBar->SetMin(0);
    // The bar's range is the player's Length, so Position values map onto it directly.
    ProgressBar->SetMax(MediaPlayer->Length());
    TimerProgress.SetEnabled(true);
  }
}

void TFrame2_1::TimerProgressTimer(vcl::TObject*) {
  const int position = MediaPlayer->Position();
  ProgressBar->SetPosition(position);
  // While the tick is being dragged it stops following playback; a Max of 0 would divide by zero.
  if (!TickFollows || ProgressBar->Max() <= 0) return;
  // With Left 100, Width 200 and position 250 of Max 1000, x = 100 + 0.25 × 200 = 150, and the
  // tick is centred there.
  const int x = static_cast<int>(ProgressBar->Left() + static_cast<double>(position) / ProgressBar->Max() * ProgressBar->Width());
  PanelTick->SetLeft(x - PanelTick->Width() / 2);
}

// x in the page's coordinates.
void TFrame2_1::SeekTo(int x) {
  const int left = ProgressBar->Left(), width = ProgressBar->Width();
  x = std::clamp(x, left, left + width);
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{PanelTick, ImageMarker1, ImageMarker2})
    c->SetLeft(x - c->Width() / 2);
  ImageMarker1->SetVisible(true);
  ImageMarker2->SetVisible(true);
  const int position = width > 0 ? static_cast<int>(std::trunc(static_cast<double>(ProgressBar->Max()) * (x - left) / width)) : 0;
  ProgressBar->SetPosition(position);
  MediaPlayer->SetPosition(position);
  MediaPlayer->Play(false);
}

void TFrame2_1::PanelTickMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int, int) {
  // A left press starts a drag: the timer stops moving the tick until the release.
  if (RewindAllowedNow && Button == vcl::mbLeft) TickFollows = false;
}

void TFrame2_1::PanelTickMouseMove(vcl::TObject*, vcl::TShiftState Shift, int X, int) {
  if (!RewindAllowedNow || TickFollows || !Shift.Contains(vcl::ssLeft)) return;
  // X is relative to the tick, so the tick's Left plus X is the pointer in page coordinates; the
  // tick's centre follows it, kept within the bar.
  const int centre = std::clamp(PanelTick->Left() + X, ProgressBar->Left(), ProgressBar->Left() + ProgressBar->Width());
  PanelTick->SetLeft(centre - PanelTick->Width() / 2);
}

void TFrame2_1::PanelTickMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int) {
  if (!RewindAllowedNow || Button != vcl::mbLeft || TickFollows) return;
  // Following resumes before the seek so the timer moves the tick again from the new position.
  TickFollows = true;
  SeekTo(PanelTick->Left() + X);
}

void TFrame2_1::ProgressBarMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int) {
  // X is relative to the bar; a click seeks straight to that point when rewinding is allowed.
  if (RewindAllowedNow) SeekTo(ProgressBar->Left() + X);
}

// Toggles between playing and paused; in any other mode the click does nothing.
void TFrame2_1::ImagePausePlayClick(vcl::TObject*) {
  const media::TMPModes mode = MediaPlayer->Mode();
  if (mode == media::mpPaused) {
    MediaPlayer->Play(false);
    ShowListBitmap(DataModuleZORV ? DataModuleZORV->ImageListPlayPause : nullptr, 0, ImagePausePlay);
  } else if (mode == media::mpPlaying) {
    MediaPlayer->Pause();
    ShowListBitmap(DataModuleZORV ? DataModuleZORV->ImageListPlayPause : nullptr, 1, ImagePausePlay);
  }
}

// Stops and closes the player, deletes its temporary file and clears FileName so the next item
// writes its own file.
void TFrame2_1::ReleaseMedia() {
  if (!MediaPlayer) return;
  const media::TMPModes mode = MediaPlayer->Mode();
  if (mode == media::mpPlaying || mode == media::mpPaused) MediaPlayer->Stop();
  MediaPlayer->Close();
  if (!MediaPlayer->FileName.empty()) RemoveFsFile(MediaPlayer->FileName);
  MediaPlayer->FileName.clear();
}

// ---- Waiting for the downloader ----

void TFrame2_1::TimerMediaTimer(vcl::TObject*) {
  // The item is gone, so polling stops.
  if (index_ < 0 || index_ >= static_cast<int>(items_.size())) {
    TimerMedia.SetEnabled(false);
    return;
  }
  const TExercise& item = *items_[static_cast<size_t>(index_)];
  bool cached = false;
  if (const TExerciseGrammar* g = item.Grammar())
    cached = GrammarMediaCached(*g);
  else if (const TExerciseWordTest* w = item.WordTest())
    cached = MediaCache && MediaCache->Exists(kKindWord, w->Id);
  if (!cached) {
    // While the downloader runs, waiting goes on; once it has stopped with the media still
    // missing, the retry image is offered.
    if (MediaDownloader && MediaDownloader->Running) return;
    TimerMedia.SetEnabled(false);
    AnimateLoadBinaryData->SetActive(false);
    AnimateLoadBinaryData->SetVisible(false);
    ImageLoadBinaryData->SetVisible(true);
    return;
  }
  TimerMedia.SetEnabled(false);
  AnimateLoadBinaryData->SetActive(false);
  AnimateLoadBinaryData->SetVisible(false);
  ImageLoadBinaryData->SetVisible(false);
  // Once the media are cached they are shown and, when there is a sound, played at once.
  ShowCachedMedia(item);
  if (ImageSpeaker->Visible()) ImageSpeakerClick(ImageSpeaker);
}

void TFrame2_1::ImageLoadBinaryDataClick(vcl::TObject*) {
  // Ignored without a cache or while a download runs.
  if (!MediaCache || (MediaDownloader && MediaDownloader->Running)) return;
  TTestPagesContext& ctx = TestPagesContext();
  // The previous downloader is destroyed before a new one is built over the same cache and item
  // list; polling then resumes.
  MediaDownloader.reset();
  MediaDownloader =
      std::make_unique<TThreadScpData>(true, ctx.ScpComm ? ctx.ScpComm() : nullptr, MediaCache.get(), &items_, ctx.WriteLog);
  MediaDownloader->Start();
  TimerMedia.SetEnabled(true);
  AnimateLoadBinaryData->SetVisible(true);
  AnimateLoadBinaryData->SetActive(true);
  ImageLoadBinaryData->SetVisible(false);
}

// ---- The spoken answer ----

void TFrame2_1::StartClickHere() {
  TntLabelClickHere->SetVisible(true);
  ImageClickHere->SetVisible(true);
  TimerClickHere.SetInterval(kClickHereShownMs);
  TimerClickHere.SetEnabled(true);
}

void TFrame2_1::TimerClickHereTimer(vcl::TObject*) {
  // Each tick flips visibility and sets how long the new state lasts.
  const bool show = !TntLabelClickHere->Visible();
  TntLabelClickHere->SetVisible(show);
  ImageClickHere->SetVisible(show);
  TimerClickHere.SetInterval(show ? kClickHereShownMs : kClickHereHiddenMs);
}

void TFrame2_1::ZORVColorButtonMediaRecordClick(vcl::TObject*) {
  // Recording ends the hint and raises the flash counter that decides whether later items still
  // show it.
  TimerClickHere.SetEnabled(false);
  TntLabelClickHere->SetVisible(false);
  ImageClickHere->SetVisible(false);
  const TTestPagesContext& ctx = TestPagesContext();
  if (const WideString ini = ctx.UserIniFile ? ctx.UserIniFile() : WideString(); !ini.empty()) {
    TIniFileZORV file(ini);
    file.WriteInteger("learning", "flash", file.ReadInteger("learning", "flash", 0) + 1);
  }
  ZORVColorButtonMediaRecord->SetEnabled(false);
  ZORVColorButtonMediaPlay->SetEnabled(false);
  ZORVColorButtonMediaStop->SetEnabled(true);
  TntLabelRPP->SetCaption(TranslateKey("FRAMETESZT#MEDIA_RECORDING"));
  // Next stays disabled while recording or playing; MediaStopped enables it again.
  ZORVColorButtonNext->SetEnabled(false);
  // MediaState 2 is recording, 1 is playing and 0 is idle; the Stop click decides what to stop by
  // it.
  MediaState = 2;
  if (TVoiceComm* voice = Voice()) voice->StartRecording(RecordPath);
}

void TFrame2_1::ZORVColorButtonMediaPlayClick(vcl::TObject*) {
  ZORVColorButtonMediaRecord->SetEnabled(false);
  ZORVColorButtonMediaPlay->SetEnabled(false);
  ZORVColorButtonMediaStop->SetEnabled(true);
  TntLabelRPP->SetCaption(TranslateKey("FRAMETESZT#MEDIA_PLAYING"));
  ZORVColorButtonNext->SetEnabled(false);
  MediaState = 1;
  if (TVoiceComm* voice = Voice()) voice->StartPlayback(RecordPath);
}

void TFrame2_1::ZORVColorButtonMediaStopClick(vcl::TObject*) {
  TVoiceComm* voice = Voice();
  // Whether a recording was running is taken before MediaState is reset.
  const bool recorded = MediaState == 2;
  if (MediaState == 2 && voice) voice->StopRecording();
  if (MediaState == 1 && voice) voice->StopPlayback();
  // Stopped before the error box, whose loop runs the timers: the time running out meanwhile
  // stops nothing twice.
  MediaState = 0;
  // The run and item are noted so that, after the error box, a page that has moved on is left
  // alone.
  const uint64_t run = testRun_;
  const int index = index_;
  if (recorded) {
    // The auto-record timer is stopped so it cannot end this recording a second time.
    TimerAutoRecord.SetEnabled(false);
    const TTestPagesContext& ctx = TestPagesContext();
    TScpComm* scp = ctx.ScpComm ? ctx.ScpComm() : nullptr;
    bool encoded = false;
    TIOTools io;
    // The whole recording is read in 64 KiB chunks, then Base64-encoded into AnswerText; a read
    // error counts as a failure.
    if (FILE* f = io.OpenFile(RecordPath, "rb")) {
      std::string bytes;
      char chunk[65536];
      size_t n = 0;
      bool failed = false;
      while ((n = io.Read(chunk, 1, f, sizeof chunk)) > 0) bytes.append(chunk, n);
      failed = std::ferror(f) != 0;
      io.CloseFile(f);
      char* text = nullptr;
      int32_t textLength = 0;
      // The encoder reports success with 0; its output buffer is released through the binding's
      // FreeMem.
      if (!failed && scp && scp->Base64_Encode && scp->FreeMem &&
          scp->Base64_Encode(bytes.data(), static_cast<int32_t>(bytes.size()), &text, &textLength) == 0) {
        // A null or empty encoder output gives an empty answer.
        AnswerText = vcl::AnsiToWide(AnsiString(text && textLength > 0 ? text : "", text && textLength > 0 ? textLength : 0));
        encoded = true;
      }
      if (text && scp && scp->FreeMem) scp->FreeMem(text);
    }
    if (!encoded) {
      // On failure the answer is cleared before the error box shows.
      AnswerText.clear();
      if (ctx.Error) ctx.Error("ERR#TESZT_RECORD", WideString());
      // The run ended or the page was left while the box was open: nothing of it plays back.
      if (run != testRun_ || index != index_ || !Visible()) return;
    }
  }
  // The buttons are enabled again; after a recording, its playback starts right away.
  MediaStopped();
  if (recorded) ZORVColorButtonMediaPlayClick(ZORVColorButtonMediaPlay);
}

// When the time runs out, the recording is ended exactly as by the Stop button.
void TFrame2_1::TimerAutoRecordTimer(vcl::TObject*) { ZORVColorButtonMediaStopClick(ZORVColorButtonMediaStop); }

// Returns the recording buttons and Next to their idle state: Record and Play enabled, Stop
// disabled, label cleared.
void TFrame2_1::MediaStopped() {
  ZORVColorButtonMediaRecord->SetEnabled(true);
  ZORVColorButtonMediaPlay->SetEnabled(true);
  ZORVColorButtonMediaStop->SetEnabled(false);
  TntLabelRPP->SetCaption(WideString());
  ZORVColorButtonNext->SetEnabled(true);
}
