#pragma once
// TFrame6_2: the handheld export page. One instance, created hidden at start-up into the page panel and
// reached through Frame6_2. One press of its export button checks the device, installs or updates the
// handheld program from the package kept on the server when needed, writes the eight learning data
// files, copies them into the program's folder and the words' voices into a folder the learner picked
// on a storage card. Everything runs inside the click, on the user-interface thread.
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/export/handheld/PdaData.h"
#include "client/export/handheld/RapiTools.h"
#include "client/export/pages/Frame6_1.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame6_2 : public vcl::TFrame {
  VCL_CLASS(TFrame6_2)
 public:
  // The handheld program version this client brings.
  static constexpr const char16_t* kProgramVersion = u"1.2";
  static constexpr const char16_t* kDefaultInstallFolder = u"\\Program Files\\ZORV";
  static constexpr const char16_t* kInstallKey = u"SOFTWARE\\Apps\\Zorv Zorv";
  static constexpr int kInstallChecks = 10;
  static constexpr uint32_t kInstallCheckPauseMs = 1000;
  static constexpr const char* kPackageStatement = "SELECT cabfile FROM program_pda ORDER BY uploadtime DESC LIMIT 1";

  explicit TFrame6_2(vcl::TComponent* AOwner);

  TExportContext Context;
  TRapiTools RapiTools;
  std::vector<TPdaWord> Words;

  bool Connect();
  // The route from the export menu's Next with the handheld export chosen (after the pools).
  void OpenFromMenu();
  void FillDeviceFolders(vcl::TTreeNode* parent, const WideString& path, bool topLevel);
  WideString NodePath(const vcl::TTreeNode* node) const;
  void ShowProgressPanel();
  void HideProgressPanel();
  void BuildWordList();
  // The eight local files, in the order of kPdaFiles.
  bool WriteDataFiles(const std::array<WideString, kPdaFileCount>& paths);

  void TNTEditVoicePathChange(vcl::TObject* Sender);
  void ZORVColorButtonSelectFileClick(vcl::TObject* Sender);
  void TntTreeViewPDAClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVColorButtonExportClick(vcl::TObject* Sender);

  TZORVColorCheck* ZORVColorCheckExportVoice = nullptr;
  TZORVColorCheck* ZORVColorCheckClearVoice = nullptr;
  TZORVEdit* ZORVEditFileName = nullptr;
  vcl::TTntEdit* TNTEditVoicePath = nullptr;
  TZORVColorButton* ZORVColorButtonSelectFile = nullptr;
  vcl::TTntTreeView* TntTreeViewPDA = nullptr;
  vcl::TTntLabel* TntLabelPercentSpx = nullptr;
  // The download percentage of the speech-codec voices (written by the status timer).
  TZORVSimpleLabel* ZORVSimpleLabelPercentVoice = nullptr;
  TZORVColorButton* ZORVColorButtonExport = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;

 private:
  void Export();
  // Installs the package; installFolder becomes the folder the installer wrote.
  bool Install(const WideString& tempFolder, WideString& installFolder);
  // "InstallDir" of the device, or the default folder when it has none.
  WideString ReadInstallFolder();
  void ClearVoices(const WideString& voiceFolder);
  void CopyVoices(const WideString& voiceFolder, const WideString& tempFolder);
  void Progress(const AnsiString& headerKey, const WideString& status, int percent);
  void Error(const AnsiString& key);
  bool Ask(const AnsiString& key);
  void Busy(bool busy);

  bool panelShowing_ = false;
  bool infoImageWasVisible_ = false;
};

extern TFrame6_2* Frame6_2;
