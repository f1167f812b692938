/*
 * Builds the MP3 export page and runs its export. The constructor lays out the file field, the
 * voice and order choices and the two pause lists, and allocates the export's scratch buffers
 * once. An export gathers words into items_, either from the drills' error pools or from the
 * selected lessons. It then checks that at least one word has the chosen voices and asks before
 * overwriting an existing file. Finally it writes each usable word through WriteItem, WriteVoice
 * and WritePause. Usable must run on an item just before WriteItem, because it leaves that item's
 * BRE voice id in breId_.
 */
#include "client/export/pages/Frame6_1.h"

#include <filesystem>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/export/pages/ExportButtons.h"
#include "client/export/silence/SilenceClips.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IOTools.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"

TFrame6_1* Frame6_1 = nullptr;

namespace {

using pagelayout::Make;
using pagelayout::Title;

// Item i stands for kMultipliers[i] × 250 ms, so the two arrays must stay in the same order. For
// example, index 8 is x12, which gives 3000 ms.
const char16_t* const kPauseItems[12] = {u" x1 (250 msec)",  u" x2 (500 msec)",  u" x3 (750 msec)", u" x4 (1000 msec)",
                                         u" x5 (1250 msec)", u" x6 (1500 msec)", u" x7 (1750 msec)", u" x8 (2 sec)",
                                         u" x12 (3 sec)",    u" x20 (5 sec)",    u" x40 (10 sec)",   u" x80 (20 sec)"};
// The clip names follow the order of kClipMs, from 2000 ms down to 250 ms, which is the order that
// WritePause relies on.
const char* const kClipNames[4] = {"SILENCE2000", "SILENCE1000", "SILENCE500", "SILENCE250"};
const char* const kNothingToExport = "MSG#MOBILE_EXPORTMP3_NOTHING";

}  // namespace

TFrame6_1::TFrame6_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6_1");
  vcl::TImageList* checkImages = DataModuleZORV ? DataModuleZORV->ImageListCheck : nullptr;
  vcl::TImageList* radioImages = DataModuleZORV ? DataModuleZORV->ImageListRadio : nullptr;

  Title(this, this, "TntLabelFile", 16, 12, 500, u"Kimeneti file megadása");
  ZORVEditFileName = Make<TZORVEdit>(this, this, "ZORVEditFileName", 24, 34, 520, 24);
  ZORVEditFileName->SetEnabled(false);
  // The disabled ZORVEdit serves only as a frame; the file name is held by this text edit, drawn
  // inside it.
  TNTEditFileName = Make<vcl::TTntEdit>(this, this, "TNTEditFileName", 30, 38, 508, 16);
  TNTEditFileName->OnChange = [this](vcl::TObject* s) { TNTEditFileNameChange(s); };
  ZORVColorButtonSelectFile = Make<TZORVColorButton>(this, this, "ZORVColorButtonSelectFile", 552, 34, 32, 24);
  ZORVColorButtonSelectFile->SetCaption(u"...");
  ZORVColorButtonSelectFile->SetHint(u"Kimeneti file kiválasztása");
  ZORVColorButtonSelectFile->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSelectFileClick(s); };
  TntSaveDialog = vcl::New<vcl::TTntSaveDialog>(this);
  TntSaveDialog->SetName("TntSaveDialog");
  TntSaveDialog->SetDefaultExt(u"mp3");
  TntSaveDialog->SetFilter(u"Mp3 files (*.mp3)|*.mp3|All files (*.*)|*.*");

  Title(this, this, "TntLabelVoices", 16, 70, 500, u"Hangok kiválasztása");
  ZORVColorCheckSayENG = Make<TZORVColorCheck>(this, this, "ZORVColorCheckSayENG", 24, 92, 420, 18);
  ZORVColorCheckSayENG->SetCaption(u"Hangok kimondása angolul (brit kiejtéssel)");
  ZORVColorCheckSayBRE = Make<TZORVColorCheck>(this, this, "ZORVColorCheckSayBRE", 24, 112, 420, 18);
  ZORVColorCheckSayBRE->SetCaption(u"Hangok kimondása angolul (amerikai kiejtéssel)");
  ZORVColorCheckSaySRC = Make<TZORVColorCheck>(this, this, "ZORVColorCheckSaySRC", 24, 132, 420, 18);
  ZORVColorCheckSaySRC->SetCaption(u"Hangok kimondása a forrás nyelven");
  for (TZORVColorCheck* c : {ZORVColorCheckSayENG, ZORVColorCheckSayBRE, ZORVColorCheckSaySRC})
  {
    c->SetBkgndColor(kPageFrameColor);
    if (checkImages) c->SetImages(checkImages);
  }
  // By default the ENG voice and the source-language voices are exported.
  ZORVColorCheckSayENG->SetChecked(true);
  ZORVColorCheckSaySRC->SetChecked(true);

  Title(this, this, "TntLabelOrder", 16, 162, 500, u"Hangok sorrendjének beállítása");
  ZORVColorRadioSorrend1 = Make<TZORVColorRadio>(this, this, "ZORVColorRadioSorrend1", 24, 184, 420, 18);
  ZORVColorRadioSorrend1->SetCaption(u"Hangok kimondása  először angolul");
  ZORVColorRadioSorrend2 = Make<TZORVColorRadio>(this, this, "ZORVColorRadioSorrend2", 24, 204, 420, 18);
  ZORVColorRadioSorrend2->SetCaption(u"Hangok kimondása  először a forrás nyelven");
  for (TZORVColorRadio* r : {ZORVColorRadioSorrend1, ZORVColorRadioSorrend2})
  {
    r->SetBkgndColor(kPageFrameColor);
    if (radioImages) r->SetImages(radioImages);
  }
  ZORVColorRadioSorrend1->SetChecked(true);

  Title(this, this, "TntLabelOther", 16, 234, 500, u"Exportálás egyéb tulajdonságai");
  Title(this, this, "TntLabelDT1", 24, 258, 500, u"Szünet a fogalmak között (250 msec)");
  ZORVComboBoxDT1 = Make<TZORVComboBox>(this, this, "ZORVComboBoxDT1", 330, 254, 160, 22);
  Title(this, this, "TntLabelDT2", 24, 286, 500, u"Szünet a fogalmak szavai között (250 msec)");
  ZORVComboBoxDT2 = Make<TZORVComboBox>(this, this, "ZORVComboBoxDT2", 330, 282, 160, 22);
  vcl::TWideStringList pauses;
  for (const char16_t* item : kPauseItems) pauses.Add(WideString(item));
  for (TZORVComboBox* box : {ZORVComboBoxDT1, ZORVComboBoxDT2}) {
    box->SetItems(&pauses);
    box->SetDropDownCount(12);
    if (DataModuleZORV) box->SetImages(DataModuleZORV->ImageListCombo);
  }
  // DT1 is the pause after each word and starts at index 5 (x6, 1500 ms). DT2 is the pause between
  // a word's voices and starts at index 1 (x2, 500 ms).
  ZORVComboBoxDT1->SetItemIndex(5);
  ZORVComboBoxDT2->SetItemIndex(1);

  // The Export button starts disabled; TNTEditFileNameChange enables it once a file name is typed.
  MakeExportButtons(this, ZORVColorButtonSelectFile, ZORVColorButtonExport, ZORVColorButton2,
                    [this](vcl::TObject* s) { ZORVColorButtonExportClick(s); },
                    [this](vcl::TObject* s) { ZORVColorButton2Click(s); });

  // The scratch of every export, allocated once with the page.
  items_.resize(kMaxItems);
  lessons_.reserve(TLessonTools::kMaxLessons);
  lessonItems_.reserve(TLessonTools::kMaxItems);
  wordRows_.resize(kMaxWordRows);
  for (int i = 0; i < 4; ++i) clips_[i] = std::string(ExportResource(kClipNames[i]));
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame6_1::ZORVColorButtonSelectFileClick(vcl::TObject*) {
  TntSaveDialog->SetFileName(TNTEditFileName->Text());
  // The dialog opens on the typed name. If the dialog is cancelled, the field stays as it was.
  if (TntSaveDialog->Execute()) TNTEditFileName->SetText(TntSaveDialog->FileName());
}

void TFrame6_1::TNTEditFileNameChange(vcl::TObject*) {
  ZORVColorButtonExport->SetEnabled(!TNTEditFileName->Text().empty());
}

void TFrame6_1::ZORVColorButton2Click(vcl::TObject*) {
  if (Context.ShowExportMenu) Context.ShowExportMenu();
  if (Context.LogAction) {
    Context.LogAction(20061);
    Context.LogAction(10006);
  }
}

// With no selection (index -1) or an index of 12 or more, the multiplier is 1, which is 250 ms.
int32_t TFrame6_1::Multiplier(const TZORVComboBox* box) const {
  const int index = box->GetItemIndex();
  return index >= 0 && index < 12 ? kMultipliers[index] : 1;
}

// Greedy split, longest clip first. For example, multiplier 7 gives 1750 ms, written as 1000 + 500
// + 250. Multiplier 12 gives 3000 ms, written as 2000 + 1000. Multiplier 80 gives ten 2000 ms
// clips.
bool TFrame6_1::WritePause(FILE* file, int32_t multiplier) {
  TIOTools* io = Context.IOTools();
  int32_t t = multiplier * kPauseUnitMs;
  for (int i = 0; i < 4; ++i)
    for (; t >= kClipMs[i]; t -= kClipMs[i])
      if (!io->WriteBlock(clips_[i].data(), clips_[i].size(), file)) return false;
  return true;
}

// Copies the first rowCount word rows into items_ and stops once kMaxItems is reached. Source ids
// beyond kMaxSrcIds are dropped.
void TFrame6_1::AddWordRows(int32_t rowCount) {
  for (int32_t r = 0; r < rowCount && itemCount_ < kMaxItems; ++r) {
    const TWordLine& row = wordRows_[static_cast<size_t>(r)];
    TMp3ExportItem& item = items_[static_cast<size_t>(itemCount_++)];
    item.DstId = row.DstId;
    item.SrcCount = std::min(row.SrcCount, TMp3ExportItem::kMaxSrcIds);
    std::copy_n(row.SrcIds.begin(), item.SrcCount, item.SrcIds.begin());
  }
}

// Fills items_[0, itemCount_). In error-only mode the items come from both question-tool pools;
// otherwise they come from every lesson whose Selected value is 1. Either way the count is capped
// at kMaxItems.
void TFrame6_1::BuildWordList() {
  itemCount_ = 0;
  TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr;
  if (!drills) return;
  if (Context.OnlyErrors && Context.OnlyErrors()) {
    drills->PrepareQuestionPools();
    std::vector<int64_t> translations;
    // errorIds_ is overwritten by each instance's ExportPool before it is read.
    for (int instance = 0; instance < 2; ++instance) {
      if (!drills->QuestionTools[instance]) continue;
      drills->QuestionTools[instance]->ExportPool(4, errorIds_);
      for (int64_t wordId : errorIds_) {
        if (itemCount_ >= kMaxItems) return;
        int64_t translationId = 0;
        int32_t count = 0;
        WideString dst, src;
        drills->GetWordData(translationId, dst, count, translations, src, wordId);
        // The first translation becomes the voice key DstId and the rest become source ids. A word
        // with no translations is skipped.
        if (translations.empty()) continue;
        TMp3ExportItem& item = items_[static_cast<size_t>(itemCount_++)];
        item.DstId = translations.front();
        item.SrcCount = 0;
        for (size_t i = 1; i < translations.size() && item.SrcCount < TMp3ExportItem::kMaxSrcIds; ++i)
          item.SrcIds[static_cast<size_t>(item.SrcCount++)] = translations[i];
      }
    }
    // Error-only mode never reads the lessons.
    return;
  }
  TLessonTools* lessons = Context.LessonTools ? Context.LessonTools() : nullptr;
  if (!lessons) return;
  lessons_.clear();
  lessons->ListLessons(lessons_, TLessonTools::kMaxLessons);
  for (const TLesson& lesson : lessons_) {
    if (itemCount_ >= kMaxItems) break;
    if (lesson.Selected != 1) continue;
    lessonItems_.clear();
    if (!lessons->ReadItems(lessonItems_, lesson.Id, TLessonTools::kMaxItems)) continue;
    int32_t rowCount = 0;
    drills->BuildWordRows(lessonItems_, true, true, kMaxWordRows, rowCount, wordRows_);
    AddWordRows(rowCount);
  }
}

// Every chosen kind must be present. ENG needs the DstId voice, BRE needs a found BRE id that has
// a voice, and SRC needs at least one source voice. For example, with ENG and SRC chosen, an item
// with no source voices is rejected.
bool TFrame6_1::Usable(const TMp3ExportItem& item, TBinaryTools& voices) {
  if (ZORVColorCheckSayENG->Checked() && !voices.Exists(item.DstId)) return false;
  if (ZORVColorCheckSayBRE->Checked()) {
    // Found through the learned-language entry: kept, so that a damaged English voice found while
    // writing does not lose the word's second one.
    breId_ = 0;
    if (!voices.FindBRE(item.DstId, breId_) || !voices.Exists(breId_)) return false;
  }
  if (ZORVColorCheckSaySRC->Checked()) {
    bool any = false;
    for (int32_t i = 0; i < item.SrcCount && !any; ++i) any = voices.Exists(item.SrcIds[static_cast<size_t>(i)]);
    if (!any) return false;
  }
  return true;
}

// If Search finds no voice, the word is skipped and the call answers true. Otherwise the tags are
// stripped, the body is written and the buffer is freed here. written and anyVoice_ are set even
// when the write fails.
bool TFrame6_1::WriteVoice(FILE* file, TBinaryTools& voices, int64_t id, bool& written) {
  char* data = nullptr;
  int32_t length = 0;
  if (!voices.Search(id, data, length)) return true;
  int stripped = 0;
  const char* body = TTools::StripMp3Tags(data, length, stripped);
  const bool ok = Context.IOTools()->WriteBlock(body, static_cast<size_t>(stripped), file);
  delete[] data;
  written = true;
  anyVoice_ = true;
  return ok;
}

// In English-first order with all three kinds chosen, the output is ENG, BRE, inner pause,
// sources, then the word pause. A pause is written only after something has already been written,
// so a missing voice never leaves a leading pause.
bool TFrame6_1::WriteItem(FILE* file, TBinaryTools& voices, const TMp3ExportItem& item) {
  const bool eng = ZORVColorCheckSayENG->Checked(), bre = ZORVColorCheckSayBRE->Checked(),
             src = ZORVColorCheckSaySRC->Checked();
  const int32_t innerPause = Multiplier(ZORVComboBoxDT2), wordPause = Multiplier(ZORVComboBoxDT1);
  bool written = false;
  auto writeBre = [&]() { return WriteVoice(file, voices, breId_, written); };
  auto writeSrc = [&]() {
    for (int32_t i = 0; i < item.SrcCount; ++i) {
      const int64_t id = item.SrcIds[static_cast<size_t>(i)];
      if (voices.Exists(id) && !WriteVoice(file, voices, id, written)) return false;
    }
    return true;
  };
  if (ZORVColorRadioSorrend1->Checked()) {
    if (eng && !WriteVoice(file, voices, item.DstId, written)) return false;
    if (bre && !writeBre()) return false;
    if (src) {
      if (written && !WritePause(file, innerPause)) return false;
      if (!writeSrc()) return false;
    }
  } else {
    if (src && !writeSrc()) return false;
    if (eng) {
      if (written && !WritePause(file, innerPause)) return false;
      if (!WriteVoice(file, voices, item.DstId, written)) return false;
    }
    if (bre) {
      // In source-first order, BRE follows ENG directly; the inner pause goes before BRE only when
      // ENG is off.
      if (!eng && written && !WritePause(file, innerPause)) return false;
      if (!writeBre()) return false;
    }
  }
  // The word pause follows only an item that wrote some voice.
  return !written || WritePause(file, wordPause);
}

void TFrame6_1::ZORVColorButtonExportClick(vcl::TObject*) {
  const WideString path = TNTEditFileName->Text();
  // With no voice chosen, or no word that has the chosen ones, the file would be empty: nothing is
  // asked or written, an existing file stays as it is, and the learner is told why.
  const bool anyKind =
      ZORVColorCheckSayENG->Checked() || ZORVColorCheckSayBRE->Checked() || ZORVColorCheckSaySRC->Checked();
  TBinaryTools* voices = Context.VoiceStore ? Context.VoiceStore() : nullptr;
  if (anyKind && voices) {
    if (Context.Busy) Context.Busy(true);
    BuildWordList();
    if (Context.Busy) Context.Busy(false);
  }
  bool anyUsable = false;
  // The search stops at the first usable item; the full list is still kept for writing.
  for (int32_t i = 0; i < itemCount_ && anyKind && voices && !anyUsable; ++i)
    anyUsable = Usable(items_[static_cast<size_t>(i)], *voices);
  if (!anyUsable) {
    Context.Message(kNothingToExport);
    return;
  }
  // Question answers 1 for Yes, and the default button is 2 (No). Any answer other than Yes leaves
  // the file untouched.
  if (TTools::FileExists(path) && Context.Question("QST#MOBILE_OVERWRITE", 2) != 1) return;
  // The question turned the message loop: the store is taken again.
  voices = Context.VoiceStore ? Context.VoiceStore() : nullptr;
  if (!voices) return;
  TIOTools* io = Context.IOTools();
  // Opening with "wb" empties an existing file, so from here on its old content is gone.
  FILE* file = io->OpenFile(path, "wb");
  if (!file) {
    // Reported like any failed write, so the learner knows no file was made.
    Context.Error("ERR#TOOLSIO_WRITE");
    return;
  }
  if (Context.Busy) Context.Busy(true);
  anyVoice_ = false;
  bool ok = true;
  // The loop stops at the first failed write; the words after it are not written.
  for (int32_t i = 0; i < itemCount_ && ok; ++i) {
    const TMp3ExportItem& item = items_[static_cast<size_t>(i)];
    // Usable runs again for each item so that breId_ belongs to the item that WriteItem is about
    // to write.
    if (Usable(item, *voices)) ok = WriteItem(file, *voices, item);
  }
  // A failed close loses buffered bytes: a cut file is no success either.
  if (io->CloseFile(file) != 0 && ok) {
    ok = false;
    Context.Error("ERR#TOOLSIO_WRITE");
  }
  if (Context.Busy) Context.Busy(false);
  if (ok && !anyVoice_) {
    // Every voice found was unreadable (the store has said so): an empty file is no export, and
    // it is not left behind.
    std::error_code ec;
    const std::filesystem::path made = foundation::ToFsPath(path);
    // Only a regular file is removed. Errors go into ec and are otherwise ignored.
    if (std::filesystem::is_regular_file(made, ec)) std::filesystem::remove(made, ec);
    Context.Message(kNothingToExport);
    return;
  }
  // The writer has shown its error already.
  if (ok) Context.Message("MSG#MOBILE_EXPORTMP3");
}
