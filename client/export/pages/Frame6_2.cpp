/*
 * Runs the handheld export page: the constructor lays out its controls, OpenFromMenu connects to
 * the device and restores the saved voice folder, and the folder tree lets the learner pick a
 * storage-card folder whose path goes into the edit. One click on the export button runs Export
 * step by step: voice folder, temporary folder, framework and program checks, an optional Install,
 * the eight data files written locally and copied to the device, and then the stale voices are
 * cleared and new ones copied. Dialogs, the busy cursor, logging and data services all come
 * through Context callbacks, each tested before it is called. Progress goes to the shared
 * FrameProgress panel, which ShowProgressPanel and HideProgressPanel swap with the page's own
 * controls.
 */
#include "client/export/pages/Frame6_2.h"

#include <filesystem>
#include <algorithm>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/export/pages/ExportButtons.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IOTools.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Clock.h"

TFrame6_2* Frame6_2 = nullptr;

namespace {

using pagelayout::Make;
using pagelayout::Title;

// The bar after each of the eight data files has been copied.
constexpr int kDataCopyPercents[kPdaFileCount] = {12, 25, 37, 50, 62, 75, 87, 100};

// The error_code overload keeps remove from throwing, so a missing file or a failed removal is
// silently ignored.
void DeleteLocal(const WideString& path) {
  std::error_code ec;
  std::filesystem::remove(foundation::ToFsPath(path), ec);
}

// A voice file as the export names it: the word id in decimal and ".spx".
bool IsExportedVoiceName(const WideString& name) {
  // For "123.spx" the size is 7 and digits is 3; names of four characters or fewer give 0 and are
  // refused, and the comparison is case sensitive, so "123.SPX" is refused too.
  const size_t digits = name.size() > 4 ? name.size() - 4 : 0;
  // A leading zero is refused, so "007.spx" never counts as exported, since std::to_string never
  // writes such a name for a word id.
  if (digits == 0 || name.compare(digits, 4, u".spx") != 0 || name[0] == u'0') return false;
  return std::all_of(name.begin(), name.begin() + static_cast<ptrdiff_t>(digits),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

TFrame6_2::TFrame6_2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6_2");
  // Without the data module the check boxes keep their default images.
  vcl::TImageList* checkImages = DataModuleZORV ? DataModuleZORV->ImageListCheck : nullptr;

  Title(this, this, "TntLabelVoices", 16, 12, 500, u"Hangok exportálása");
  ZORVColorCheckExportVoice = Make<TZORVColorCheck>(this, this, "ZORVColorCheckExportVoice", 24, 34, 420, 18);
  ZORVColorCheckExportVoice->SetCaption(u"Hangok exportálása");
  ZORVColorCheckClearVoice = Make<TZORVColorCheck>(this, this, "ZORVColorCheckClearVoice", 24, 54, 420, 18);
  ZORVColorCheckClearVoice->SetCaption(u"Korábban exportált hangok törlése");
  // Both check boxes start checked, so by default old voices are cleared and new ones are
  // exported.
  for (TZORVColorCheck* c : {ZORVColorCheckExportVoice, ZORVColorCheckClearVoice}) {
    c->SetBkgndColor(kPageFrameColor);
    if (checkImages) c->SetImages(checkImages);
    c->SetChecked(true);
  }

  Title(this, this, "TntLabelVoicePath", 24, 80, 500, u"Hangok alkönyvtára");
  ZORVEditFileName = Make<TZORVEdit>(this, this, "ZORVEditFileName", 24, 98, 520, 24);
  ZORVEditFileName->SetEnabled(false);
  // The edit's rectangle sits inside the disabled ZORVEdit at a 6, 4 pixel offset, so the disabled
  // control frames the one the learner types in.
  TNTEditVoicePath = Make<vcl::TTntEdit>(this, this, "TNTEditVoicePath", 30, 102, 508, 16);
  TNTEditVoicePath->OnChange = [this](vcl::TObject* s) { TNTEditVoicePathChange(s); };
  ZORVColorButtonSelectFile = Make<TZORVColorButton>(this, this, "ZORVColorButtonSelectFile", 552, 98, 32, 24);
  ZORVColorButtonSelectFile->SetCaption(u"...");
  ZORVColorButtonSelectFile->SetHint(u"Hangok alkönyvtárának kiválasztása");
  ZORVColorButtonSelectFile->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSelectFileClick(s); };

  TntTreeViewPDA = Make<vcl::TTntTreeView>(this, this, "TntTreeViewPDA", 24, 130, 560, 180);
  // Sorting by text shows folders in name order, whatever order the device enumerates them in.
  TntTreeViewPDA->SetSortType(vcl::stText);
  TntTreeViewPDA->OnClick = [this](vcl::TObject* s) { TntTreeViewPDAClick(s); };

  TntLabelPercentSpx = Title(this, this, "TntLabelPercentSpx", 24, 320, 330,
                             u"PDA-n lejátszható hangok letöltöttségének aránya:");
  ZORVSimpleLabelPercentVoice = Make<TZORVSimpleLabel>(this, this, "ZORVSimpleLabelPercentVoice", 354, 320, 60, 16);
  ZORVSimpleLabelPercentVoice->SetAutoSize(false);
  ZORVSimpleLabelPercentVoice->SetAlignment(vcl::taRightJustify);
  // OpenFromMenu compares this caption literally with "100 %"; any other text means the voices are
  // not fully downloaded.
  ZORVSimpleLabelPercentVoice->SetCaption(u"100 %");

  MakeExportButtons(this, ZORVColorButtonSelectFile, ZORVColorButtonExport, ZORVColorButton2,
                    [this](vcl::TObject* s) { ZORVColorButtonExportClick(s); },
                    [this](vcl::TObject* s) { ZORVColorButton2Click(s); });

  Words.reserve(kPdaMaxWords);
  if (Translator) Translator->TranslateFrame(this);
}

// ---- Messages, cursor, progress ----

void TFrame6_2::Error(const AnsiString& key) {
  if (Context.Error) Context.Error(key);
}

// Only an answer of 1 counts as yes; with no question callback every question counts as no, so
// Export stops at any step that needs consent.
bool TFrame6_2::Ask(const AnsiString& key) { return Context.Question && Context.Question(key, 2) == 1; }

void TFrame6_2::Busy(bool busy) {
  if (Context.Busy) Context.Busy(busy);
}

void TFrame6_2::Progress(const AnsiString& headerKey, const WideString& status, int percent) {
  if (!FrameProgress) return;
  // Without a Translator the header shows the key itself, converted from UTF-8.
  FrameProgress->SetHeader(Translator ? Translator->Translate(headerKey) : vcl::Utf8ToWide(headerKey));
  FrameProgress->SetStatus(status);
  FrameProgress->SetPercent(percent);
}

void TFrame6_2::ShowProgressPanel() {
  // The flag makes repeated calls harmless and pairs each Busy(true) here with exactly one
  // Busy(false) in HideProgressPanel.
  if (panelShowing_) return;
  const TExportPageArea area = Context.PageArea ? Context.PageArea() : TExportPageArea{};
  // Only the info image's visibility is remembered; the caption, header, panel and footer are
  // always shown again on hide.
  infoImageWasVisible_ = area.InfoImage && area.InfoImage->Visible();
  for (vcl::TControl* c : {area.InfoImage, area.Caption, area.Header, area.Panel, area.Footer})
    if (c) c->SetVisible(false);
  if (FrameProgress) FrameProgress->SetVisible(true);
  panelShowing_ = true;
  Busy(true);
  if (area.Window) area.Window->Repaint();
}

void TFrame6_2::HideProgressPanel() {
  if (!panelShowing_) return;
  const TExportPageArea area = Context.PageArea ? Context.PageArea() : TExportPageArea{};
  if (FrameProgress) FrameProgress->SetVisible(false);
  for (vcl::TControl* c : {area.Caption, area.Header, area.Panel, area.Footer})
    if (c) c->SetVisible(true);
  if (area.InfoImage) area.InfoImage->SetVisible(infoImageWasVisible_);
  panelShowing_ = false;
  Busy(false);
  if (area.Window) area.Window->Repaint();
}

// ---- Connection and route from the menu ----

bool TFrame6_2::Connect() {
  // Busy is cleared on every return path. The edit is emptied before the setting is read, so a
  // device without a saved folder shows an empty path.
  Busy(true);
  if (!RapiTools.LoadDll()) {
    Busy(false);
    Error("ERR#RAPI_LOADDLL");
    return false;
  }
  if (!RapiTools.Init()) {
    Busy(false);
    Error("ERR#RAPI_INIT");
    return false;
  }
  TNTEditVoicePath->SetText(WideString());
  WideString path;
  if (RapiTools.ReadSetting(u"VoicePath", path)) TNTEditVoicePath->SetText(path);
  Busy(false);
  return true;
}

void TFrame6_2::OpenFromMenu() {
  if (!Connect()) return;
  if (Context.ShowHandheldPage) Context.ShowHandheldPage();
  // LoadSpx is read again after StartLoadSpx, because starting the download does not by itself
  // mean it is running.
  bool loadSpx = Context.LoadSpx && Context.LoadSpx();
  if (!loadSpx && ZORVSimpleLabelPercentVoice->Caption() != u"100 %" && Ask("QST#LOADSPX")) {
    if (Context.StartLoadSpx) Context.StartLoadSpx();
    loadSpx = Context.LoadSpx && Context.LoadSpx();
  }
  if (loadSpx) {
    const int32_t state = Context.VoiceSpxState ? Context.VoiceSpxState() : 0;
    if ((state == -1 || state == 2) && Context.TimedMessage) Context.TimedMessage("MSG#STATESPX", 15000);
  }
  if (Context.LogAction) Context.LogAction(10062);
  // The tree is emptied so that folders from an earlier connection are not shown until the select
  // button refills it.
  TntTreeViewPDA->Clear();
}

void TFrame6_2::ZORVColorButton2Click(vcl::TObject*) {
  if (Context.ShowExportMenu) Context.ShowExportMenu();
  if (Context.LogAction) {
    // Two codes are logged, in this order: leaving this page, then arriving at the menu.
    Context.LogAction(20062);
    Context.LogAction(10006);
  }
}

// ---- Device folders ----

void TFrame6_2::FillDeviceFolders(vcl::TTreeNode* parent, const WideString& path, bool topLevel) {
  if (!RapiTools.Loaded()) return;
  rapi::CE_FIND_DATA data{};
  // The top level starts from an empty path, so the pattern is "\*", the device root.
  const WideString pattern = path + u"\\*";
  rapi::HANDLE find = RapiTools.CeFindFirstFile(pattern.c_str(), &data);
  if (find == rapi::INVALID_HANDLE_VALUE) return;
  std::vector<WideString> folders;
  do {
    const rapi::DWORD a = data.dwFileAttributes;
    // Only folders on storage cards can be chosen: the top level shows those alone.
    if ((a & rapi::FILE_ATTRIBUTE_DIRECTORY) && !(a & rapi::FILE_ATTRIBUTE_HIDDEN) &&
        !(a & rapi::FILE_ATTRIBUTE_SYSTEM) && (!topLevel || (a & rapi::FILE_ATTRIBUTE_STORAGE_CARD)))
      folders.emplace_back(data.cFileName);
  } while (RapiTools.CeFindNextFile(find, &data));
  // Names are collected before recursing, so this search handle is closed before the nested
  // searches open their own. Below the top level the storage-card test is dropped, so every
  // visible, non-system subfolder of a card is listed, at any depth.
  RapiTools.CeFindClose(find);
  for (const WideString& name : folders) {
    vcl::TTreeNode* node = TntTreeViewPDA->AddChild(parent, name);
    FillDeviceFolders(node, path + u"\\" + name, false);
  }
}

WideString TFrame6_2::NodePath(const vcl::TTreeNode* node) const {
  WideString path;
  // Built from the node up to the root: for "Music" under "SD Card" the loop yields "SD
  // Card\Music\", and the return adds a leading "\". The result always ends in a backslash.
  for (; node; node = node->Parent()) path = node->Text() + u"\\" + path;
  return u"\\" + path;
}

void TFrame6_2::ZORVColorButtonSelectFileClick(vcl::TObject*) {
  Busy(true);
  TntTreeViewPDA->Clear();
  FillDeviceFolders(nullptr, WideString(), true);
  Busy(false);
  const WideString text = TNTEditVoicePath->Text();
  vcl::TTreeNode* best = nullptr;
  size_t bestLength = 0;
  std::vector<vcl::TTreeNode*> pending;
  // An explicit stack visits every node. The longest node path that is a prefix of the edit's text
  // wins: for text "\SD Card\Music\Old\" with no "Old" node, "\SD Card\Music\" is best.
  for (int i = 0; i < TntTreeViewPDA->TopCount(); ++i) pending.push_back(TntTreeViewPDA->TopItem(i));
  while (!pending.empty()) {
    vcl::TTreeNode* node = pending.back();
    pending.pop_back();
    for (int i = 0; i < node->Count(); ++i) pending.push_back(node->Item(i));
    const WideString path = NodePath(node);
    if (path.size() > bestLength && text.compare(0, path.size(), path) == 0) {
      best = node;
      bestLength = path.size();
    }
  }
  if (best) {
    // Only the ancestors are expanded, which makes the best node visible without opening it. It is
    // selected only when its path equals the whole text.
    for (vcl::TTreeNode* up = best->Parent(); up; up = up->Parent()) up->SetExpanded(true);
    if (bestLength == text.size()) TntTreeViewPDA->SetSelected(best);
  }
  if (TntTreeViewPDA->Visible() && Visible()) TntTreeViewPDA->SetFocus();
}

void TFrame6_2::TntTreeViewPDAClick(vcl::TObject*) {
  // A click on empty space leaves no selection and does not touch the edit.
  if (vcl::TTreeNode* node = TntTreeViewPDA->Selected()) TNTEditVoicePath->SetText(NodePath(node));
}

void TFrame6_2::TNTEditVoicePathChange(vcl::TObject*) {
  // An empty path disables export; any other text is accepted, and Export appends the trailing
  // backslash itself.
  ZORVColorButtonExport->SetEnabled(!TNTEditVoicePath->Text().empty());
}

// ---- Word list and data files ----

void TFrame6_2::BuildWordList() {
  // Cleared first, so when no drills are available the list stays empty rather than stale.
  Words.clear();
  TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr;
  if (!drills) return;
  Busy(true);
  BuildPdaWordList(*drills, Context.LessonTools ? Context.LessonTools() : nullptr,
                   Context.OnlyErrors && Context.OnlyErrors(), Words);
  Busy(false);
}

bool TFrame6_2::WriteDataFiles(const std::array<WideString, kPdaFileCount>& paths) {
  TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr;
  TDataTools* data = Context.DataTools ? Context.DataTools() : nullptr;
  TIOTools* io = Context.IOTools ? Context.IOTools() : nullptr;
  // A missing service fails without any Error message, and Export then ends quietly after deleting
  // the local files.
  if (!drills || !data || !io) return false;
  return WritePdaDataFiles(Words, paths, *io, *drills, *data, Context.UserLangId ? Context.UserLangId() : 0,
                           [](int percent) {
                             // The lambda captures nothing and writes straight to the global
                             // FrameProgress.
                             if (FrameProgress) FrameProgress->SetPercent(percent);
                           },
                           [this](const AnsiString& key) { Error(key); });
}

// ---- The export ----

void TFrame6_2::ZORVColorButtonExportClick(vcl::TObject*) {
  Export();
  // Every way out of the export ends with the panel hidden.
  HideProgressPanel();
}

WideString TFrame6_2::ReadInstallFolder() {
  // The default is passed in as the starting value of the out parameter for ReadMachineString.
  WideString folder = kDefaultInstallFolder;
  RapiTools.ReadMachineString(kInstallKey, u"InstallDir", folder);
  return folder;
}

bool TFrame6_2::Install(const WideString& tempFolder, WideString& installFolder) {
  Progress("FRAMEPROGRESS#MOBILE_LOADCAB", WideString(), 0);
  ShowProgressPanel();
  int length = 0;
  char* reply = nullptr;
  const bool downloaded = Context.SendBinRequest &&
                          Context.SendBinRequest("OpenBLOB", kPackageStatement, true, length, reply) && reply &&
                          length > 0 && !(length == 2 && reply[0] == '-' && reply[1] == '1');
  const WideString cab = tempFolder + u"zorv.cab";
  bool saved = false;
  if (downloaded) {
    TIOTools* io = Context.IOTools ? Context.IOTools() : nullptr;
    FILE* file = io ? io->OpenFile(cab, "wb") : nullptr;
    saved = file && io->WriteBlock(reply, static_cast<size_t>(length), file);
    // A close that fails marks the save as failed even when the write succeeded, since buffered
    // data may not have reached the file.
    if (file && io->CloseFile(file) != 0) saved = false;
  }
  // The reply is freed on every path, including when nothing was downloaded.
  delete[] reply;
  if (!saved) {
    Error("ERR#MOBILE_LOADCAB");
    return false;
  }

  Progress("FRAMEPROGRESS#MOBILE_COPYCAB", WideString(), 0);
  WideString deviceTemp;
  if (!RapiTools.GetTempPath(deviceTemp) || !RapiTools.CopyFileToDevice(cab, deviceTemp + u"zorv.cab", true)) {
    Error("ERR#MOBILE_COPYCAB");
    return false;
  }
  DeleteLocal(cab);

  Progress("FRAMEPROGRESS#MOBILE_INSTALLCAB", WideString(), 0);
  if (!RapiTools.RunCabInstaller(deviceTemp + u"zorv.cab")) {
    Error("ERR#MOBILE_INSTALLCAB");
    return false;
  }
  if (Context.Message) Context.Message("MSG#MOBILE_WAIT");
  // The installer writes the folder the learner chose on the device; each check reads it anew, as
  // the installer may still be at work when the message is closed.
  for (int check = 1; !RapiTools.DirectoryExists(installFolder = ReadInstallFolder()); ++check) {
    if (check == kInstallChecks) {
      Error("ERR#MOBILE_INSTALLCAB");
      return false;
    }
    vcl::GetClock().Sleep(kInstallCheckPauseMs);
  }
  // On failure the panel stays up; ZORVColorButtonExportClick hides it.
  HideProgressPanel();
  return true;
}

void TFrame6_2::ClearVoices(const WideString& voiceFolder) {
  // Only files named as the export names them, and of those only the ones no word of the list
  // needs: the learner's own sound files in the folder stay.
  std::vector<WideString> stale;
  rapi::CE_FIND_DATA data{};
  // voiceFolder comes from Export and always ends in a backslash, so the file name is appended
  // directly.
  const WideString pattern = voiceFolder + u"*.spx";
  rapi::HANDLE find = RapiTools.CeFindFirstFile(pattern.c_str(), &data);
  if (find == rapi::INVALID_HANDLE_VALUE) return;
  std::vector<WideString> needed;
  needed.reserve(Words.size());
  for (const TPdaWord& w : Words) needed.push_back(vcl::Utf8ToWide(std::to_string(w.WordId)) + u".spx");
  // binary_search needs the sorted list; duplicate word ids do no harm.
  std::sort(needed.begin(), needed.end());
  do {
    const WideString name(data.cFileName);
    if (!(data.dwFileAttributes & rapi::FILE_ATTRIBUTE_DIRECTORY) && IsExportedVoiceName(name) &&
        !std::binary_search(needed.begin(), needed.end(), name))
      stale.push_back(name);
  } while (RapiTools.CeFindNextFile(find, &data));
  RapiTools.CeFindClose(find);
  // Deletion runs only after the search handle is closed, and its result is not checked.
  for (const WideString& name : stale) RapiTools.CeDeleteFile((voiceFolder + name).c_str());
}

void TFrame6_2::CopyVoices(const WideString& voiceFolder, const WideString& tempFolder) {
  Progress("FRAMEPROGRESS#MOBILE_VOICECOPY", WideString(), 0);
  TBinaryTools* voices = Context.VoiceSpxStore ? Context.VoiceSpxStore() : nullptr;
  TIOTools* io = Context.IOTools ? Context.IOTools() : nullptr;
  if (!voices || !io) return;
  const WideString local = tempFolder + u"zorv.spx";
  const size_t n = Words.size();
  for (size_t i = 0; i < n; ++i) {
    // With 8 words the bar shows 0, 12, 25 and so on up to 87; Export sets 100 afterwards. With no
    // words the loop never divides.
    if (FrameProgress) FrameProgress->SetPercent(static_cast<int>(i * 100 / n));
    const TPdaWord& word = Words[i];
    char* data = nullptr;
    int32_t length = 0;
    // The voice is looked up by DstId but stored under WordId; words without a voice are skipped.
    // One local file is rewritten and deleted for each word.
    if (!voices->Search(word.DstId, data, length)) continue;
    FILE* file = io->OpenFile(local, "wb");
    bool ok = file && io->WriteBlock(data, static_cast<size_t>(length), file);
    if (file && io->CloseFile(file) != 0) ok = false;
    delete[] data;
    // A voice that does not arrive is not reported.
    if (ok) RapiTools.CopyFileToDevice(local, voiceFolder + vcl::Utf8ToWide(std::to_string(word.WordId)) + u".spx", false);
    DeleteLocal(local);
  }
}

void TFrame6_2::Export() {
  // 1. The voice folder, kept on the device for the next visit.
  WideString voiceFolder = TNTEditVoicePath->Text();
  // "\SD Card\Voices" becomes "\SD Card\Voices\"; setting the edit's text also runs its change
  // handler.
  if (voiceFolder.empty() || voiceFolder.back() != u'\\') {
    voiceFolder += u'\\';
    TNTEditVoicePath->SetText(voiceFolder);
  }
  // The folder is saved on the device before it is known to exist or to be creatable.
  RapiTools.WriteSetting(u"VoicePath", voiceFolder);
  if (!RapiTools.DirectoryExists(voiceFolder) && !RapiTools.CreateDirectory(voiceFolder)) {
    Error("ERR#MOBILE_CREATEDIR");
    return;
  }
  // 2. The computer's temporary folder: the program's private one.
  const WideString tempFolder = foundation::PrivateTempFolder();
  if (tempFolder.empty()) return;
  bool install = false;
  // 3. to 5. Framework, install folder, program and its version.
  if (!RapiTools.HasCompactFramework2() && !Ask("QST#MOBILE_DOTNET2")) return;
  WideString installFolder = ReadInstallFolder();
  // installFolder is used without a trailing backslash here and with the data files' device names
  // below.
  const WideString program = installFolder + u"\\zorlook.exe";
  if (!RapiTools.FileExists(program)) {
    install = true;
    if (!Ask("QST#MOBILE_INSTALLED")) return;
  } else if (RapiTools.IsOtherVersion(kProgramVersion)) {
    install = true;
    if (!Ask("QST#MOBILE_NEWVERSION")) return;
  }
  // 6. Installation.
  if (install && !Install(tempFolder, installFolder)) return;
  // 7. The program must not be running while its files are replaced.
  if (RapiTools.FileInUse(installFolder + u"\\zorlook.exe")) {
    Error("ERR#MOBILE_RUNNING");
    return;
  }
  // 8. and 9. The word list and the data files.
  BuildWordList();
  Progress("FRAMEPROGRESS#MOBILE_CREATEPDADATA", WideString(), 0);
  ShowProgressPanel();
  std::array<WideString, kPdaFileCount> local;
  for (int n = 0; n < kPdaFileCount; ++n) local[static_cast<size_t>(n)] = tempFolder + kPdaFiles[static_cast<size_t>(n)].LocalName;
  // Used on every exit after the files are written; files that were never written are skipped by
  // DeleteLocal's ignored error.
  auto deleteLocal = [&local] {
    for (const WideString& p : local) DeleteLocal(p);
  };
  if (!WriteDataFiles(local)) {
    deleteLocal();
    return;
  }
  // 10. and 11. The data files into the program's folder.
  Progress("FRAMEPROGRESS#MOBILE_RAPICOPY", WideString(), 0);
  for (int n = 0; n < kPdaFileCount; ++n) {
    // Files are shown as ZorvDat1 to ZorvDat8, numbered from 1.
    if (FrameProgress) FrameProgress->SetStatus(u"ZorvDat" + vcl::Utf8ToWide(std::to_string(n + 1)));
    if (!RapiTools.CopyFileToDevice(local[static_cast<size_t>(n)],
                                    installFolder + kPdaFiles[static_cast<size_t>(n)].DeviceName, false)) {
      deleteLocal();
      Error("ERR#RAPI_COPY");
      return;
    }
    // After file n + 1 of 8 the bar shows (n + 1) * 100 / 8, rounded down: 12 after the first
    // file, 50 after the fourth, 100 after the eighth.
    if (FrameProgress) FrameProgress->SetPercent(kDataCopyPercents[n]);
  }
  deleteLocal();
  // 12. and 13. The voices.
  if (ZORVColorCheckClearVoice->Checked()) ClearVoices(voiceFolder);
  if (ZORVColorCheckExportVoice->Checked()) CopyVoices(voiceFolder, tempFolder);
  // 14.
  if (FrameProgress) FrameProgress->SetPercent(100);
  HideProgressPanel();
  if (Context.Message) Context.Message("MSG#MOBILE_EXPORTPDA");
}
