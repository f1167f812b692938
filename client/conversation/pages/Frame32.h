#pragma once
// TFrame32: the conversation page. It shows one partner (picture, name, comment, presence), the
// call and hang-up buttons, the left tabs with the live chat, the chat archive and the call
// archive, the right tabs with the two draft panels, and below them the write box (Enter sends its
// text, in pieces, to the partner shown; spelling marks, suggestions, smileys and sample phrases)
// and the dictionary panel (the word being written looked up in the local dictionary, inserted,
// completed or translated into the write box).
// One instance, created hidden at start-up into the page panel and reached through Frame32; it
// reaches the main window through PartnerPageContext(), ConversationPageContext() and
// MainWindowServices().
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "client/drills/questions/FormZORVDrills.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

class TFrame_Chat1;
class TFrame_Chat2;
class TFrame_Chat3;
class TRichSmileTools;
class TZORVTab;
class TZORVPanel;
class TZORVSimpleLabel;
class TZORVColorButton;
class TZORVEdit;
class TZORVGrid;

// One of the last eight partners opened.
struct TRecentPartner {
  int32_t Id = 0;
  WideString FullName;
  AnsiString UserName;
  WideString Comment;
  int32_t Kind = -1;
  bool Online = false;
  TDateTime LastTime = 0;
  int32_t PingAge = -1;
};

// A recording of the call archive.
struct TCallRecording {
  WideString Path;
  AnsiString UserName;
  AnsiString DateText;  // date and time
  WideString Comment;
};

// Sorts recordings ascending by their date text, case-insensitively, in the order of a pairwise
// exchange sort.
void SortCallRecordings(std::vector<TCallRecording>& list);

class TFrame32 : public vcl::TFrame {
  VCL_CLASS(TFrame32)
 public:
  static constexpr int kRecentPartners = 8;
  static constexpr int kArchiveRoom = 1000;
  // A ping at most this old shows the name in bold.
  static constexpr int32_t kSeenPingAge = 140;
  // A call given up after more than this many seconds leaves the partner a missed-call notice.
  static constexpr int64_t kMissedCallSeconds = 5;
  // The write box sends its text in pieces of at most this many characters.
  static constexpr int kPieceLength = 500;
  // The dictionary panel: headwords of a search, room for words, translation pairs and rows.
  static constexpr int32_t kSearchHeadwords = 40;
  static constexpr int32_t kSearchWordRoom = 1000;
  static constexpr int32_t kSearchPairRoom = 32000;
  static constexpr int32_t kDictRowRoom = 1000;
  // Rows the dictionary grid shows without scrolling.
  static constexpr int kDictVisibleRows = 8;

  explicit TFrame32(vcl::TComponent* AOwner);
  ~TFrame32() override;

  // Run before any conversation sub-page is shown; the first call lays the frames out.
  bool PrepareShow();

  // Shows that partner: header, recent partners, live chat with today's messages and the
  // waiting received ones (answered by one "READ" receipt), read time on the service.
  virtual void OpenPartner(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                           const WideString& comment, int32_t kind, bool online, TDateTime lastTime, int32_t pingAge);
  int32_t GetPartnerId() const { return PartnerId; }
  // The call and hang-up buttons and the ring-back timer for a conversation mode (the voice
  // binding's SetMode, through the main window); waiting, and an unknown mode, change nothing.
  void ShowMode(int32_t mode);
  // The caret to the end of the live chat's and of the archive's text, each scrolled to it (the
  // main window, when it shows this page).
  void ScrollChatsToEnd();
  // Lay out the current left and right tab.
  void ShowChatTab();
  void ShowDraftTab();

  // Left tabs "Chat", "Chat archívum" (lists the archive's days into ChatArchiveDays, the first
  // on the grid's row 1), "Hívás archívum"; right tabs "Vázlat", "Vázlat archívum".
  virtual void TntLabelPageCtrl11Click(vcl::TObject* Sender);
  virtual void TntLabelPageCtrl12Click(vcl::TObject* Sender);
  virtual void TntLabelPageCtrl13Click(vcl::TObject* Sender);
  void TntLabelPageCtrl21Click(vcl::TObject* Sender);
  void TntLabelPageCtrl22Click(vcl::TObject* Sender);
  // Calls the partner shown.
  virtual void ZORVColorButtonCallClick(vcl::TObject* Sender);
  void ZORVColorButtonHangUpClick(vcl::TObject* Sender);
  void TimerCallTimer(vcl::TObject* Sender);
  bool CallSoundPlaying() const { return callSoundPlaying_; }
  // Rebuilds the live chat's pending list (only while the timer runs).
  void TimerMsgListQueueTimer(vcl::TObject* Sender);
  void ImagePartnerDblClick(vcl::TObject* Sender);
  void ZORVPanelPartner1ContextPopup(vcl::TObject* Sender);
  void PopUpAddPartnerClick(vcl::TObject*) { AddToTable(1); }
  void PopUpAddPartnerTiltottClick(vcl::TObject*) { AddToTable(2); }
  void PopUpHataridoClick(vcl::TObject* Sender);
  void FileTransfer32Click(vcl::TObject* Sender);
  // ---- The write box ----
  // Enter sends (Shift+Enter breaks the line), Ctrl+Space inserts from the dictionary.
  void TntRichEditWriteKeyPress(vcl::TObject* Sender, char16_t& Key);
  // Spelling marks, the translation aid and the choice of pop-up menu.
  void TntRichEditWriteSelectionChange(vcl::TObject* Sender);
  void TntRichEditWriteContextPopup(vcl::TObject* Sender, vcl::TPoint MousePos, bool& Handled);
  void TntRichEditWriteMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                 int Y);
  void SuggestedStrClick(vcl::TObject* Sender);
  void SmileClick(vcl::TObject* Sender);
  void Bye1Click(vcl::TObject* Sender);
  void RichCutClick(vcl::TObject* Sender);
  void RichCopyClick(vcl::TObject* Sender);
  void RichInsertClick(vcl::TObject* Sender);
  void Azsszeskijellse1Click(vcl::TObject* Sender);
  // The text's pieces as Enter sends them: at most kPieceLength characters each, a smiley token
  // or a surrogate pair never cut (the piece before it is a little shorter then).
  static std::vector<WideString> SplitIntoPieces(const WideString& text);

  // ---- The dictionary panel ----
  void TNTEditSearchChange(vcl::TObject* Sender);
  void TimerSearchTimer(vcl::TObject* Sender);
  void FillDictionaryGrid();
  // Empties the rows and the grid (the page's first showing).
  void ResetDictionaryGrid();
  void ZORVGrid1Click(vcl::TObject* Sender);
  void ZORVGrid1DblClick(vcl::TObject* Sender);
  void ZORVGrid1KeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void TntScrollBarChange(vcl::TObject* Sender);
  void JumpToFreeDicClick(vcl::TObject* Sender);
  void JumpToLongmanClick(vcl::TObject* Sender);
  void SayWordClick(vcl::TObject* Sender);

  // The smiley tools by the numbers of the smiley refresh message: 1 write box, 2 live chat,
  // 3 chat archive; null for another number.
  TRichSmileTools* SmileTools(int which) const;

  vcl::TTimer TimerCall;
  vcl::TTimer TimerMsgListQueue;
  vcl::TTimer TimerSearch;

  // ---- The partner shown; 0 none ----
  int32_t PartnerId = 0;
  WideString PartnerFullName;
  AnsiString PartnerUserName;
  WideString PartnerComment;
  int32_t PartnerKind = -1;
  std::vector<TRecentPartner> RecentPartners;  // most recent first, at most kRecentPartners
  bool Prepared = false;
  int ChatTab = 1;   // 1 chat, 2 chat archive, 3 call archive
  int DraftTab = 1;  // 1 draft, 2 draft archive

  // ---- The chat archive's day list: days, their texts, search marks, keep flag ----
  std::vector<TDateTime> ChatArchiveDays;
  std::vector<WideString> ChatArchiveTexts;
  std::vector<bool> ChatArchiveFound;
  bool ChatArchiveKeep = false;
  // ---- The call archive's recordings of the partner shown ----
  std::vector<TCallRecording> CallRecordings;

  // ---- The dictionary panel's rows ----
  std::vector<TWordLine> DictRows;
  int32_t DictRowCount = 0;
  // ---- Spelling, one state for the program: the text last marked, and whether selection
  // changes are heeded (not while the page marks the text itself) ----
  static WideString SpellingText;
  static bool SpellingEnabled;
  // How often the write box was marked (each marking rewrites it once).
  int32_t SpellingMarks = 0;

  // ---- Controls ----
  TZORVPanel* ZORVPanelPartner1 = nullptr;
  vcl::TImage* ImagePartner = nullptr;
  vcl::TImage* ImageAktiv = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelUserName = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelComment = nullptr;
  TZORVColorButton* ZORVColorButtonCall = nullptr;
  TZORVColorButton* ZORVColorButtonHangUp = nullptr;
  TZORVTab* ZORVTab1 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl11 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl12 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl13 = nullptr;
  TZORVPanel* ZORVPanelParentChat = nullptr;
  TZORVTab* ZORVTab2 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl21 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl22 = nullptr;
  TZORVPanel* ZORVPanelParentTopic = nullptr;
  // The write panel: the write box, its hidden copy for the spelling marks, the smiley and the
  // sample-phrase panels with their menus, the edit and suggestion menus.
  TZORVPanel* ZORVPanelA3 = nullptr;
  vcl::TTntRichEdit* TntRichEditWrite = nullptr;
  vcl::TTntRichEdit* TntRichEditTmpSpelling = nullptr;
  vcl::TPanel* PanelSmile = nullptr;
  vcl::TPanel* PanelSample = nullptr;
  vcl::TTntPopupMenu* PopupMenuSmile = nullptr;
  vcl::TTntPopupMenu* PopupMenuSample = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuEdit = nullptr;
  vcl::TTntMenuItem* RichCut = nullptr;
  vcl::TTntMenuItem* RichCopy = nullptr;
  vcl::TTntMenuItem* RichInsert = nullptr;
  vcl::TTntMenuItem* Azsszeskijellse1 = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuWrite = nullptr;
  std::array<vcl::TTntMenuItem*, 8> SuggestedStr{};
  // The dictionary panel: the search edit in its frame, the grid, its scroll bar and menu.
  TZORVPanel* ZORVPanelA2 = nullptr;
  vcl::TTntLabel* TntLabelSearch = nullptr;
  TZORVEdit* ZORVEditSearch = nullptr;
  vcl::TTntEdit* TNTEditSearch = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuWebDic = nullptr;
  vcl::TTntMenuItem* JumpToFreeDic = nullptr;
  vcl::TTntMenuItem* JumpToLongman = nullptr;
  vcl::TTntMenuItem* SayWord = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuAddPartner = nullptr;
  vcl::TTntMenuItem* PopUpAddPartner = nullptr;
  vcl::TTntMenuItem* PopUpAddPartnerTiltott = nullptr;
  vcl::TTntMenuItem* PopUpHatarido = nullptr;
  vcl::TTntMenuItem* FileTransfer32 = nullptr;
  vcl::TImageList* ImageListSmileWhiteBackGround = nullptr;
  vcl::TImageList* ImageListSmileColorBackGround = nullptr;
  // The frames of the left tabs.
  TFrame_Chat1* FrameChatLive = nullptr;
  TFrame_Chat2* FrameChatArchive = nullptr;
  TFrame_Chat3* FrameCallArchive = nullptr;

 private:
  void BuildPartnerPanel();
  void BuildTabs();
  void BuildPopupMenu();
  vcl::TFrame* ChatFrame(int tab) const;
  vcl::TFrame* DraftFrame(int tab) const;
  void SelectChatTab(int tab);
  void SelectDraftTab(int tab);
  void FillDayList();
  void FillCallList();
  void RememberRecent(const TRecentPartner& partner);
  void TakeWaitingMessages();
  void AddToTable(int type);
  // The partner's kind as the service holds it; -1 when it cannot be read.
  int32_t ServiceKindOf(int32_t partner);
  void BuildWritePanel();
  void BuildDictionaryPanel();
  void SendWrittenText();
  void MarkSpelling();
  void SelectDictionaryRow(const WideString& search);
  void InsertFromDictionary();
  // The row the grid's current row shows; null when it shows none.
  const TWordLine* CurrentDictRow() const;

  std::unique_ptr<TRichSmileTools> smileWrite_, smileLive_, smileArchive_;
  // The ring-back tone plays on a thread of its own, one at a time; joined when the page goes.
  std::thread callSound_;
  std::atomic<bool> callSoundPlaying_{false};
};

extern TFrame32* Frame32;
