#pragma once
// TFrame6_1: the MP3 export page. One instance, created hidden at start-up into the page panel and reached
// through Frame6_1. The export writes one file: the stored MP3 voices of the chosen words, their tags
// removed, back to back with prepared silence clips between them; nothing is decoded or re-encoded.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TBinaryTools;
class TDataTools;
class TIOTools;

// The main window's page area, which the handheld page's progress panel stands in for.
struct TExportPageArea {
  vcl::TControl* InfoImage = nullptr;
  vcl::TControl* Caption = nullptr;
  vcl::TControl* Header = nullptr;
  vcl::TControl* Panel = nullptr;
  vcl::TControl* Footer = nullptr;
  vcl::TControl* Window = nullptr;  // repainted when the panel changes
};

// What the export pages need of the main window; read at every call (the stores change at login).
struct TExportContext {
  std::function<TLessonTools*()> LessonTools;
  // The media cache store "voice"; null: no voices.
  std::function<TBinaryTools*()> VoiceStore;
  std::function<TFormZORVDrills*()> Drills;
  std::function<TIOTools*()> IOTools;
  // The export menu's error-list switch.
  std::function<bool()> OnlyErrors;
  // The message boxes: Question answers 1 Yes, 2 No.
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  std::function<void(const AnsiString& key)> Message;
  std::function<void(const AnsiString& key)> Error;
  std::function<void(bool busy)> Busy;
  std::function<void(int32_t action)> LogAction;
  // Header "FRAME6#HEADER", the MP3 page hidden, the export menu shown, the help link updated.
  std::function<void()> ShowExportMenu;
  // Header "FRAME61#HEADER", the export menu hidden, the MP3 page shown, the help link updated.
  std::function<void()> ShowMp3Page;
  // Sent to the server without waiting for an answer.
  std::function<void(const AnsiString& statement)> ExecSQLAsync;
  // The voice store's download state: -1 never recorded, 2 still loading.
  std::function<int32_t()> VoiceState;
  std::function<void(const AnsiString& key, int intervalMs)> TimedMessage;

  // ---- The handheld export page ----
  std::function<TDataTools*()> DataTools;
  std::function<int32_t()> UserLangId;
  // The media cache store "voicespx": handheld voices keyed by the learned-language translation id.
  std::function<TBinaryTools*()> VoiceSpxStore;
  // Its download state, as VoiceState.
  std::function<int32_t()> VoiceSpxState;
  // The settings page's switch for downloading handheld voices; StartLoadSpx switches it on and
  // starts the download.
  std::function<bool()> LoadSpx;
  std::function<void()> StartLoadSpx;
  // The gateway's binary request; on success the reply (length + 1 bytes) belongs to the caller.
  std::function<bool(const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
                     char*& reply)>
      SendBinRequest;
  // Header "FRAME62#HEADER", the export menu hidden, the handheld page shown, the help link updated.
  std::function<void()> ShowHandheldPage;
  std::function<TExportPageArea()> PageArea;
};

// One word of the export: the voice key of its learned-language translation and its own-language ids.
struct TMp3ExportItem {
  static constexpr int32_t kMaxSrcIds = 32;
  int64_t DstId = 0;
  int32_t SrcCount = 0;
  std::array<int64_t, kMaxSrcIds> SrcIds{};
};

class TFrame6_1 : public vcl::TFrame {
  VCL_CLASS(TFrame6_1)
 public:
  static constexpr int32_t kMaxItems = 5000;
  static constexpr int32_t kMaxWordRows = 1000;
  static constexpr int32_t kPauseUnitMs = 250;
  // Multiplier of 250 ms for each item of the two pause combo boxes.
  static constexpr int32_t kMultipliers[12] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 20, 40, 80};

  explicit TFrame6_1(vcl::TComponent* AOwner);

  TExportContext Context;

  vcl::TTntEdit* TNTEditFileName = nullptr;
  TZORVEdit* ZORVEditFileName = nullptr;
  TZORVColorButton* ZORVColorButtonSelectFile = nullptr;
  vcl::TTntSaveDialog* TntSaveDialog = nullptr;
  TZORVColorCheck* ZORVColorCheckSayENG = nullptr;
  TZORVColorCheck* ZORVColorCheckSayBRE = nullptr;
  TZORVColorCheck* ZORVColorCheckSaySRC = nullptr;
  TZORVColorRadio* ZORVColorRadioSorrend1 = nullptr;
  TZORVColorRadio* ZORVColorRadioSorrend2 = nullptr;
  TZORVComboBox* ZORVComboBoxDT1 = nullptr;
  TZORVComboBox* ZORVComboBoxDT2 = nullptr;
  TZORVColorButton* ZORVColorButtonExport = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;

  void ZORVColorButtonSelectFileClick(vcl::TObject* Sender);
  void TNTEditFileNameChange(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVColorButtonExportClick(vcl::TObject* Sender);
  // Appends multiplier x 250 ms of silence: 2000, 1000, 500 and 250 ms clips, longest first.
  // False when a write failed.
  bool WritePause(FILE* file, int32_t multiplier);

  // The silence clips in the order 2000, 1000, 500, 250 ms.
  static constexpr int32_t kClipMs[4] = {2000, 1000, 500, 250};
  const std::string& Clip(int index) const { return clips_[static_cast<size_t>(index)]; }

 private:
  void BuildWordList();
  void AddWordRows(int32_t rowCount);
  bool Usable(const TMp3ExportItem& item, TBinaryTools& voices);
  // A voice that cannot be read is left out; false only when the file write failed.
  bool WriteVoice(FILE* file, TBinaryTools& voices, int64_t id, bool& written);
  bool WriteItem(FILE* file, TBinaryTools& voices, const TMp3ExportItem& item);
  int32_t Multiplier(const TZORVComboBox* box) const;

  std::string clips_[4];
  int64_t breId_ = 0;  // the "bre" voice of the entry Usable last accepted
  bool anyVoice_ = false;  // some voice of this export reached the file
  std::vector<TMp3ExportItem> items_;
  int32_t itemCount_ = 0;
  std::vector<TLesson> lessons_;
  std::vector<int64_t> lessonItems_;
  std::vector<TWordLine> wordRows_;
  std::vector<int64_t> errorIds_;
};

extern TFrame6_1* Frame6_1;
