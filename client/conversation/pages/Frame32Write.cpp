// The conversation page's write box and dictionary panel: sending the written text in pieces,
// spelling marks and suggestions, smileys and sample phrases, the edit menu, and the small
// dictionary that looks up, inserts, completes or translates the word being written.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/words/SpellChecker.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Forms.h"
#include "platform/win/System.h"

// The write box's text as it stood when MarkSpelling last ran. The selection handler compares the
// box against it, so unchanged text is not marked again. Being static, it is shared by every
// TFrame32.
WideString TFrame32::SpellingText;
// Cleared while MarkSpelling rewrites the box, so the selection changes that its SelectAll,
// LoadRichText and caret restore cause return at once instead of marking again.
bool TFrame32::SpellingEnabled = true;

namespace {

constexpr vcl::TColor kWriteTextColor = 3881787;
constexpr vcl::TColor kWritePanelColor = 11391721;
constexpr vcl::TColor kSamplePanelColor = 33023;
constexpr int kWriteTextSize = 8;
constexpr int kDictRowHeight = 20;
// The two widths add up to 237, the grid's width, and the scroll bar starts at x 237.
constexpr int kDictColWidths[2] = {79, 158};
// What bounds a word for the dictionary's insert when no word list is at hand: the word list's own
// separators (the apostrophe is none).
constexpr char16_t kWriteSeparators[] = u" ,;.:!?()[]{}<>=+-*/\r\n\"_%#&@~";

// Parallel to kSampleNames by index. The build loop runs over std::size(kSamplePhrases), so both
// arrays must keep the same length (seven).
const char16_t* const kSamplePhrases[] = {u"Hello!",       u"Where are you from?", u"What's your name?",
                                          u"What's your job?", u"How are you?",   u"See you soon!",
                                          u"Bye!"};
const char* const kSampleNames[] = {"Hello1", "Whereareyoufrom1", "Whatsyourname1", "Whatsyourjob1",
                                    "Howareyou1", "Seeyousoon1", "Bye1"};
// The order matters: a smiley item's position in PopupMenuSmile is its image index, and it is the
// number SmileClick passes to InsertSmiley.
const char* const kSmileNames[kSmileyCount] = {"N11", "N21", "N32", "N31", "N51", "N61", "N71", "N81",
                                               "N91", "N101", "N111", "N121", "N131", "N141", "N151"};

const TConversationPageContext& WriteContext() { return ConversationPageContext(); }

// Null when the context has no store getter; every caller checks before use.
TChatTools* WriteStore() {
  const auto& get = WriteContext().ChatStore;
  return get ? get() : nullptr;
}

TSpellChecker* WriteSpellChecker() {
  const auto& get = WriteContext().SpellChecker;
  return get ? get() : nullptr;
}

// An empty setting function counts as switched off.
bool WriteSetting(const std::function<bool()>& check) { return check && check(); }

// The spell checker decides what bounds a word when there is one; otherwise the fixed list above
// does.
bool IsWriteSeparator(const TSpellChecker* spell, char16_t c) {
  if (spell) return spell->IsSeparator(c);
  return std::u16string_view(kWriteSeparators).find(c) != std::u16string_view::npos;
}

// The edit's text with one character per caret position (a line break is one, as a picture is).
WideString CaretText(vcl::TTntRichEdit* edit) {
  // Each "\r\n" loses its "\r", so "a\r\nb" becomes "a\nb" and caret position 2 indexes the 'b'.
  // After the erase, `at` points at the '\n' and steps past it.
  WideString text = edit->Text();
  size_t at = 0;
  while ((at = text.find(u"\r\n", at)) != WideString::npos) text.erase(at, 1), ++at;
  return text;
}

// Used so that a piece never ends between the two halves of a surrogate pair.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void FocusIfPossible(vcl::TWinControl* control) {
  if (control && control->CanFocus()) control->SetFocus();
}

}  // namespace

// ---------------------------------------------------------------- building

void TFrame32::BuildWritePanel() {
  ZORVPanelA3 = pagelayout::Make<TZORVPanel>(this, this, "ZORVPanelA3", 8, 332, 374, 39);
  ZORVPanelA3->SetBevelOuter(vcl::bvLowered);
  ZORVPanelA3->SetBevelInner(vcl::bvNone);
  ZORVPanelA3->SetColor(vcl::clWhite);
  ZORVPanelA3->SetCaption(u"");
  // The hidden spelling edit has the same bounds and font as the write box; MarkSpelling uses it
  // as a scratch copy of the box's rich text.
  TntRichEditWrite = pagelayout::Make<vcl::TTntRichEdit>(this, ZORVPanelA3, "TntRichEditWrite", 1, 2, 362, 35);
  TntRichEditTmpSpelling =
      pagelayout::Make<vcl::TTntRichEdit>(this, ZORVPanelA3, "TntRichEditTmpSpelling", 1, 2, 362, 35);
  for (vcl::TTntRichEdit* e : {TntRichEditWrite, TntRichEditTmpSpelling}) {
    e->SetColor(vcl::clWhite);
    e->SetBorderStyle(vcl::bsNone);
    e->SetScrollBars(vcl::ssVertical);
    e->Font()->SetName("Tahoma");
    e->Font()->SetSize(kWriteTextSize);
    e->Font()->SetColor(kWriteTextColor);
  }
  TntRichEditTmpSpelling->SetVisible(false);

  TntPopupMenuEdit = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuEdit->SetName("TntPopupMenuEdit");
  RichCut = chatparts::MenuItem(this, TntPopupMenuEdit, "RichCut", u"Kivágás");
  RichCopy = chatparts::MenuItem(this, TntPopupMenuEdit, "RichCopy", u"Másolás");
  RichInsert = chatparts::MenuItem(this, TntPopupMenuEdit, "RichInsert", u"Beillesztés");
  chatparts::MenuItem(this, TntPopupMenuEdit, nullptr, u"-");
  Azsszeskijellse1 = chatparts::MenuItem(this, TntPopupMenuEdit, "Azsszeskijellse1", u"Az összes kijelölése");
  RichCut->OnClick = [this](vcl::TObject* s) { RichCutClick(s); };
  RichCopy->OnClick = [this](vcl::TObject* s) { RichCopyClick(s); };
  RichInsert->OnClick = [this](vcl::TObject* s) { RichInsertClick(s); };
  Azsszeskijellse1->OnClick = [this](vcl::TObject* s) { Azsszeskijellse1Click(s); };

  TntPopupMenuWrite = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuWrite->SetName("TntPopupMenuWrite");
  // The suggestion items start with empty captions. TntRichEditWriteContextPopup fills and shows
  // as many as it has suggestions for.
  for (size_t i = 0; i < SuggestedStr.size(); ++i) {
    const AnsiString name = "SuggestedStr" + std::to_string(i + 1);
    SuggestedStr[i] = chatparts::MenuItem(this, TntPopupMenuWrite, name.c_str(), WideString());
    SuggestedStr[i]->OnClick = [this](vcl::TObject* s) { SuggestedStrClick(s); };
  }

  // The box starts with the edit menu. TntRichEditWriteSelectionChange swaps in the suggestion
  // menu while the caret stands inside a word.
  TntRichEditWrite->SetPopupMenu(TntPopupMenuEdit);
  TntRichEditWrite->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { TntRichEditWriteKeyPress(s, k); };
  TntRichEditWrite->OnSelectionChange = [this](vcl::TObject* s) { TntRichEditWriteSelectionChange(s); };
  TntRichEditWrite->OnContextPopup = [this](vcl::TObject* s, vcl::TPoint p, bool& h) {
    TntRichEditWriteContextPopup(s, p, h);
  };
  TntRichEditWrite->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    TntRichEditWriteMouseDown(s, b, sh, x, y);
  };

  // Two small coloured squares at the right edge of the write panel, each carrying a popup menu:
  // smileys on one, sample phrases on the other.
  PanelSmile = pagelayout::Make<vcl::TPanel>(this, ZORVPanelA3, "PanelSmile", 364, 5, 8, 9);
  PanelSample = pagelayout::Make<vcl::TPanel>(this, ZORVPanelA3, "PanelSample", 364, 21, 8, 9);
  PanelSmile->SetColor(vcl::clYellow);
  PanelSample->SetColor(kSamplePanelColor);
  for (vcl::TPanel* p : {PanelSmile, PanelSample}) {
    p->SetBevelOuter(vcl::bvNone);
    p->SetCaption(u"");
  }
  PopupMenuSmile = vcl::New<vcl::TTntPopupMenu>(this);
  PopupMenuSmile->SetName("PopupMenuSmile");
  for (int i = 0; i < kSmileyCount; ++i) {
    vcl::TTntMenuItem* item = chatparts::MenuItem(this, PopupMenuSmile, kSmileNames[i], WideString());
    item->SetImageIndex(i);
    item->OnClick = [this](vcl::TObject* s) { SmileClick(s); };
  }
  PopupMenuSample = vcl::New<vcl::TTntPopupMenu>(this);
  PopupMenuSample->SetName("PopupMenuSample");
  // Every sample item shares Bye1Click, which inserts the clicked item's caption, so the phrase
  // text lives only in the caption.
  for (size_t i = 0; i < std::size(kSamplePhrases); ++i) {
    vcl::TTntMenuItem* item = chatparts::MenuItem(this, PopupMenuSample, kSampleNames[i], kSamplePhrases[i]);
    item->OnClick = [this](vcl::TObject* s) { Bye1Click(s); };
  }
  PanelSmile->SetPopupMenu(PopupMenuSmile);
  PanelSample->SetPopupMenu(PopupMenuSample);
}

void TFrame32::BuildDictionaryPanel() {
  ZORVPanelA2 = pagelayout::Make<TZORVPanel>(this, this, "ZORVPanelA2", 384, 278, 254, 117);
  ZORVPanelA2->SetBevelOuter(vcl::bvNone);
  ZORVPanelA2->SetBevelInner(vcl::bvNone);
  ZORVPanelA2->SetColor(kWritePanelColor);
  ZORVPanelA2->SetCaption(u"");
  TntLabelSearch = pagelayout::Title(this, ZORVPanelA2, "TntLabelSearch", 2, 4, 50, u"Keresés");
  chatparts::SetFont(TntLabelSearch->Font(), -11, kPageTextColor);
  // The disabled edit serves as a frame. The borderless TNTEditSearch sits inside it, from 61,3 to
  // 249,18 within 56,0 to 254,21.
  ZORVEditSearch = pagelayout::Make<TZORVEdit>(this, ZORVPanelA2, "ZORVEditSearch", 56, 0, 198, 21);
  ZORVEditSearch->SetEnabled(false);
  TNTEditSearch = pagelayout::Make<vcl::TTntEdit>(this, ZORVPanelA2, "TNTEditSearch", 61, 3, 188, 15);
  TNTEditSearch->SetBorderStyle(vcl::bsNone);
  // Each change only restarts TimerSearch; the lookup itself runs in TimerSearchTimer.
  TNTEditSearch->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };

  TntPopupMenuWebDic = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuWebDic->SetName("TntPopupMenuWebDic");
  JumpToFreeDic = chatparts::MenuItem(this, TntPopupMenuWebDic, "JumpToFreeDic", u"Ugrás: The Free Dictionary");
  JumpToLongman = chatparts::MenuItem(this, TntPopupMenuWebDic, "JumpToLongman", u"Ugrás: Longman");
  chatparts::MenuItem(this, TntPopupMenuWebDic, nullptr, u"-");
  SayWord = chatparts::MenuItem(this, TntPopupMenuWebDic, "SayWord", u"Szó kimondása");
  JumpToFreeDic->OnClick = [this](vcl::TObject* s) { JumpToFreeDicClick(s); };
  JumpToLongman->OnClick = [this](vcl::TObject* s) { JumpToLongmanClick(s); };
  SayWord->OnClick = [this](vcl::TObject* s) { SayWordClick(s); };

  ZORVGrid1 = pagelayout::Make<TZORVGrid>(this, ZORVPanelA2, "ZORVGrid1", 0, 22, 237, 95);
  ZORVGrid1->SetColCount(2);
  ZORVGrid1->SetFixedCols(0);
  // One fixed header row on top of kDictVisibleRows result rows. FillDictionaryGrid grows the
  // count when there are more results.
  ZORVGrid1->SetRowCount(kDictVisibleRows + 1);
  ZORVGrid1->SetFixedRows(1);
  ZORVGrid1->SetDefaultRowHeight(kDictRowHeight);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid1->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < 2; ++c) ZORVGrid1->SetColWidths(c, kDictColWidths[c]);
  ZORVGrid1->SetPopupMenu(TntPopupMenuWebDic);
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  ZORVGrid1->OnDblClick = [this](vcl::TObject* s) { ZORVGrid1DblClick(s); };
  ZORVGrid1->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { ZORVGrid1KeyDown(s, k, sh); };

  TntScrollBar = pagelayout::Make<vcl::TTntScrollBar>(this, ZORVPanelA2, "TntScrollBar", 237, 22, 17, 95);
  TntScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  TntScrollBar->SetBounds(237, 22, 17, 95);
  // Position, minimum and maximum are all 1 until FillDictionaryGrid sets the maximum to the
  // number of results.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(4);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };
}

// ---------------------------------------------------------------- sending

std::vector<WideString> TFrame32::SplitIntoPieces(const WideString& text) {
  // The tokens as the chat shows them (the smileys every client has).
  const std::vector<TSmileyToken> tokens = FindSmileyTokens(text);
  // Cuts the text into pieces of at most kPieceLength characters. With kPieceLength 10 and a token
  // spanning 8 to 12, the first cut moves back to 8, so the token starts the second piece. A token
  // starting exactly at a piece's start is not moved, which keeps `cut` above zero. The token
  // iterator only moves forward, which works because `at` only grows.
  std::vector<WideString> pieces;
  size_t at = 0;
  auto token = tokens.begin();
  while (at < text.size()) {
    const size_t left = text.size() - at;
    size_t cut = std::min(left, static_cast<size_t>(kPieceLength));
    if (cut < left) {
      // A token that runs over the cut goes whole into the next piece.
      while (token != tokens.end() && token->End <= at + cut) ++token;
      // Tokens ending at or before the cut fit in this piece and were skipped above, so only a
      // token straddling the cut moves it.
      if (token != tokens.end() && token->Start < at + cut && token->Start > at) cut = token->Start - at;
      // A piece ending in a high surrogate gives that character to the next piece, keeping the
      // pair together.
      if (cut > 0 && IsHighSurrogate(text[at + cut - 1])) --cut;
      // A piece is never empty (no token is that long).
      if (cut == 0) cut = std::min(left, static_cast<size_t>(kPieceLength));
    }
    pieces.push_back(text.substr(at, cut));
    at += cut;
  }
  return pieces;
}

// The key is "down" when GetKeyState sets its high bit. Enter without either Shift key sends,
// while Shift+Enter passes through as a line break. Ctrl+Space inserts the selected dictionary row
// as a double-click would.
void TFrame32::TntRichEditWriteKeyPress(vcl::TObject*, char16_t& Key) {
  const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
  if (Key == u'\r' && !down(VK_LSHIFT) && !down(VK_RSHIFT) && !down(VK_SHIFT)) {
    // The Enter key's own line break never reaches the emptied box.
    Key = 0;
    SendWrittenText();
    return;
  }
  if (Key == u' ' && (down(VK_LCONTROL) || down(VK_RCONTROL) || down(VK_CONTROL))) {
    Key = 0;
    ZORVGrid1DblClick(ZORVGrid1);
  }
}

void TFrame32::SendWrittenText() {
  // A line break just before the caret is the one this Enter would have made.
  const int caret = TntRichEditWrite->SelStart();
  // Only with no selection. The check uses CaretText, so that the caret index and the character
  // index agree. For "hi\r\n" with the caret at 3, plain is "hi\n" and plain[2] is the '\n' that
  // gets deleted.
  if (caret > 0 && TntRichEditWrite->SelLength() == 0) {
    const WideString plain = CaretText(TntRichEditWrite);
    if (static_cast<size_t>(caret) <= plain.size() && plain[static_cast<size_t>(caret - 1)] == u'\n') {
      TntRichEditWrite->SetSelStart(caret - 1);
      TntRichEditWrite->SetSelLength(1);
      TntRichEditWrite->SetSelText(WideString());
    }
  }
  // The text is taken, with smiley pictures turned into tokens, before the box is cleared.
  WideString text = smileWrite_->PicturesToTokens();
  TntRichEditWrite->Clear();
  // The box is empty now, so the suggestion menu no longer applies.
  TntRichEditWrite->SetPopupMenu(TntPopupMenuEdit);

  // An empty own-id getter counts as 0.
  const auto& ownId = PartnerPageContext().OwnUserId;
  // No partner shown (id 0), or the user himself: nothing goes out.
  if (PartnerId != 0 && PartnerId != (ownId ? ownId() : 0)) {
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
    TChatTools* store = WriteStore();
    vcl::TTntRichEdit* live = FrameChatLive->TntRichEditMsgList;
    // The trailing line breaks were stripped first. An empty text gives no pieces, so nothing is
    // queued.
    const std::vector<WideString> pieces = SplitIntoPieces(text);
    for (size_t i = 0; i < pieces.size() && store; ++i) {
      // A piece the store could not archive is not queued (it reported why): it and the pieces
      // after it go back into the box, so that nothing is sent with a hole in it.
      const size_t queued = store->Queue.size();
      // The store reports no failure; a failed Enqueue is detected by the queue not growing.
      store->Enqueue(PartnerId, TChatTools::kNormal, pieces[i]);
      if (store->Queue.size() == queued) {
        WideString rest;
        for (size_t k = i; k < pieces.size(); ++k) rest += pieces[k];
        // The box was cleared above, so the remaining pieces become its whole text again, and the
        // caret is placed at the end.
        TntRichEditWrite->SetSelText(rest);
        smileWrite_->TokensToPictures();
        TntRichEditWrite->SetSelStart(TntRichEditWrite->GetTextLen());
        break;
      }
      // Each queued piece is shown in the live list at once, and the queue is pushed after every
      // piece when the context offers it.
      store->RenderSent(live, PartnerId, PartnerUserName, PartnerFullName, pieces[i]);
      FrameChatLive->ScrollToEnd();
      if (const auto& post = WriteContext().SendChatQueueNow) post();
    }
    // Converts the tokens in the live list back into pictures once, after all pieces are shown.
    smileLive_->TokensToPictures();
  }
  // Clearing the search box fires its OnChange, which restarts the search timer with empty text.
  TNTEditSearch->SetText(WideString());
}

// ---------------------------------------------------------------- spelling, menus, clipboard

void TFrame32::TntRichEditWriteSelectionChange(vcl::TObject*) {
  if (!SpellingEnabled) return;
  const TConversationPageContext& c = WriteContext();
  TSpellChecker* spell = WriteSpellChecker();
  // Marks only when the text differs from what was last marked, so caret moves alone cost nothing.
  if (WriteSetting(c.SpellingCheck) && spell && TntRichEditWrite->Text() != SpellingText) MarkSpelling();

  if (WriteSetting(c.TranslationAid) && spell) {
    // The selection if there is one, else the word at the caret, goes into the search box as its
    // base form. The search box's OnChange then starts the dictionary lookup.
    WideString word =
        TntRichEditWrite->SelLength() > 0 ? TntRichEditWrite->SelText() : spell->GetWordAtCaret(TntRichEditWrite);
    TTools::TrimSpaces(word);
    TNTEditSearch->SetText(spell->GetBaseForm(word));
  }

  const bool inWord = spell && TntRichEditWrite->SelLength() == 0 && spell->IsCaretInsideWord(TntRichEditWrite);
  TntRichEditWrite->SetPopupMenu(inWord ? TntPopupMenuWrite : TntPopupMenuEdit);
}

// Saves the caret, resets the whole text to plain formatting so old marks vanish, and lets the
// spell checker mark the hidden copy. The result is loaded back in one step, and the caret and
// selection are restored.
void TFrame32::MarkSpelling() {
  TSpellChecker* spell = WriteSpellChecker();
  if (!spell) return;
  vcl::TTntRichEdit* edit = TntRichEditWrite;
  SpellingText = edit->Text();
  const int caret = edit->SelStart(), length = edit->SelLength();
  SpellingEnabled = false;
  edit->SelectAll();
  vcl::TTextAttributes* a = edit->SelAttributes();
  a->SetColor(kWriteTextColor);
  a->SetSize(kWriteTextSize);
  a->SetStyle(vcl::TFontStyles{});
  // With no Translator, the font falls back to Tahoma and charset 1.
  a->SetName(Translator ? Translator->FontName : AnsiString("Tahoma"));
  a->SetCharset(Translator ? Translator->Charset : 1);
  // The pictures travel as their tokens (":" bounds a word, a number is known) and come back.
  smileWrite_->EditToTokens();
  TntRichEditTmpSpelling->LoadRichText(edit->SaveRichText());
  spell->MarkUnknownWords(TntRichEditTmpSpelling);
  edit->LoadRichText(TntRichEditTmpSpelling->SaveRichText());
  smileWrite_->TokensToPictures();
  // Counts every completed marking run.
  ++SpellingMarks;
  SpellingEnabled = true;
  edit->SetSelStart(caret);
  edit->SetSelLength(length);
}

void TFrame32::TntRichEditWriteContextPopup(vcl::TObject*, vcl::TPoint, bool& Handled) {
  // Only the suggestion menu is filled here; the edit menu opens unchanged.
  if (TntRichEditWrite->PopupMenu() != TntPopupMenuWrite) return;
  TSpellChecker* spell = WriteSpellChecker();
  if (!WriteSetting(WriteContext().SpellingCheck) || !spell) {
    // Setting Handled stops the menu from opening, here and when no suggestion is found.
    Handled = true;
    return;
  }
  vcl::TWideStringList suggestions;
  {
    // The hourglass covers the lookup only, and the cursor that was showing comes back afterwards.
    const vcl::TCursor was = vcl::Screen->Cursor();
    vcl::Screen->SetCursor(vcl::crHourGlass);
    WideString word = spell->GetWordAtCaret(TntRichEditWrite);
    TTools::TrimSpaces(word);
    spell->GetSuggestions(word, &suggestions);
    vcl::Screen->SetCursor(was);
  }
  std::vector<WideString> found;
  for (int i = 0; i < suggestions.Count(); ++i)
    if (!suggestions.Get(i).empty()) found.push_back(suggestions.Get(i));
  if (found.empty()) {
    Handled = true;
    return;
  }
  // Items beyond the suggestions found are hidden and emptied. Suggestions beyond the item count
  // are dropped.
  for (size_t i = 0; i < SuggestedStr.size(); ++i) {
    SuggestedStr[i]->SetCaption(i < found.size() ? found[i] : WideString());
    SuggestedStr[i]->SetVisible(i < found.size());
  }
}

// The lParam packs y into the high word and x into the low word. X 30 and Y 12 give 0x000C001E.
void TFrame32::TntRichEditWriteMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
  // The caret goes where the right button was pressed, before the menu opens there.
  if (Button == vcl::mbRight)
    TntRichEditWrite->Perform(WM_LBUTTONDOWN, 0, static_cast<LPARAM>((Y & 0xFFFF) << 16 | (X & 0xFFFF)));
}

// The clicked item's caption replaces the word at the caret.
void TFrame32::SuggestedStrClick(vcl::TObject* Sender) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  TSpellChecker* spell = WriteSpellChecker();
  if (item && spell) spell->ReplaceWordAtCaret(TntRichEditWrite, item->Caption());
}

void TFrame32::SmileClick(vcl::TObject* Sender) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  // The item's position in the smiley menu is the smiley number. An item not found there gives -1,
  // and nothing is inserted.
  const int n = item ? PopupMenuSmile->Items()->IndexOf(item) : -1;
  if (n >= 0) smileWrite_->InsertSmiley(n);
}

void TFrame32::Bye1Click(vcl::TObject* Sender) {
  if (auto* item = dynamic_cast<vcl::TMenuItem*>(Sender)) TntRichEditWrite->SetSelText(item->Caption());
}

// Only the selection's plain text goes to the clipboard.
void TFrame32::RichCutClick(vcl::TObject*) {
  vcl::Clipboard()->SetAsText(TntRichEditWrite->SelText());
  TntRichEditWrite->SetSelText(WideString());
}

void TFrame32::RichCopyClick(vcl::TObject*) { vcl::Clipboard()->SetAsText(TntRichEditWrite->SelText()); }

void TFrame32::RichInsertClick(vcl::TObject*) {
  // The focus leaves the box and comes back, so that the box takes the paste as typing.
  FocusIfPossible(TNTEditSearch);
  // Each ProcessMessages lets the focus change just made be handled before the next step.
  vcl::Application->ProcessMessages();
  FocusIfPossible(TntRichEditWrite);
  vcl::Application->ProcessMessages();
  TntRichEditWrite->SetSelText(vcl::Clipboard()->AsText());
  FocusIfPossible(TNTEditSearch);
  vcl::Application->ProcessMessages();
  FocusIfPossible(TntRichEditWrite);
}

void TFrame32::Azsszeskijellse1Click(vcl::TObject*) { TntRichEditWrite->SelectAll(); }

// ---------------------------------------------------------------- the dictionary panel

void TFrame32::TNTEditSearchChange(vcl::TObject*) {
  // Switching the timer off and on restarts its interval, so the lookup runs once typing pauses.
  TimerSearch.SetEnabled(false);
  TimerSearch.SetEnabled(true);
}

// One-shot: the timer switches itself off before doing the lookup.
void TFrame32::TimerSearchTimer(vcl::TObject*) {
  TimerSearch.SetEnabled(false);
  const TConversationPageContext& c = WriteContext();
  const WideString text = TNTEditSearch->Text();
  std::vector<int64_t> words, pairs;
  if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr) {
    // A missing language-id getter searches with -1. At most kSearchWordRoom words come back.
    data->SearchWords(c.UserLangId ? c.UserLangId() : -1, false, false, text, 0, words, kSearchWordRoom,
                      kSearchHeadwords);
    std::vector<TTranslationRef> refs;
    for (const int64_t wordId : words) {
      refs.clear();
      if (!data->ListWordTranslations(refs, wordId)) continue;
      // Translations are gathered across all found words until kSearchPairRoom pair ids are held.
      // Words after that are still read, but their pairs are dropped.
      for (const TTranslationRef& ref : refs)
        if (static_cast<int32_t>(pairs.size()) < kSearchPairRoom) pairs.push_back(ref.Id);
    }
  }
  // Without a drills form the row count stays 0, and the grid is shown empty.
  DictRowCount = 0;
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr)
    drills->BuildWordRows(pairs, false, false, kDictRowRoom, DictRowCount, DictRows);
  FillDictionaryGrid();
  SelectDictionaryRow(text);
}

// Picks the row that best matches the searched text. Each pass is a stricter rule than the next.
// The first pass with any hit wins and selects its first hit. Searching "Go" tests, in order: a
// learned text of "go" or "to go", an own text of "go", one starting "go; ", and one containing ";
// go; " or ending "; go". With no hit, row 1 stays selected.
void TFrame32::SelectDictionaryRow(const WideString& text) {
  ZORVGrid1->SetRow(1);
  ZORVGrid1->SetTopRow(1);
  const WideString search = vcl::WideLowerCase(text);
  const WideString withTo = u"to " + search, followed = search + u"; ", inside = u"; " + search + u"; ",
                   last = u"; " + search;
  const size_t count = static_cast<size_t>(DictRowCount);
  std::vector<WideString> learned(count), own(count);
  for (size_t i = 0; i < count; ++i) {
    learned[i] = vcl::WideLowerCase(DictRows[i].DstText);
    own[i] = vcl::WideLowerCase(DictRows[i].SrcText);
  }
  const std::function<bool(size_t)> passes[] = {
      [&](size_t i) { return learned[i] == search || learned[i] == withTo; },
      [&](size_t i) { return own[i] == search; },
      [&](size_t i) { return own[i].starts_with(followed); },
      [&](size_t i) { return own[i].find(inside) != WideString::npos || own[i].ends_with(last); },
  };
  for (const auto& pass : passes) {
    const auto hit = std::find_if(learned.begin(), learned.end(),
                                  [&](const WideString& l) { return pass(static_cast<size_t>(&l - learned.data())); });
    if (hit == learned.end()) continue;
    // Grid rows are one below their DictRows index because of the header row.
    ZORVGrid1->SetRow(static_cast<int>(hit - learned.begin()) + 1);
    break;
  }
  // Only for rows past 3: the top row becomes row − 2, so row 7 scrolls to top row 5 and shows as
  // the third visible row.
  if (ZORVGrid1->Row() - 2 > 1) ZORVGrid1->SetTopRow(ZORVGrid1->Row() - 2);
}

void TFrame32::FillDictionaryGrid() {
  // With fewer results than visible rows, the grid keeps its fixed height and scrolls back to the
  // top.
  if (DictRowCount < kDictVisibleRows) {
    ZORVGrid1->SetRowCount(kDictVisibleRows + 1);
    ZORVGrid1->SetTopRow(1);
  } else {
    ZORVGrid1->SetRowCount(DictRowCount + 1);
  }
  // Visible rows are blanked first, so a shorter list leaves no cells from the last one.
  for (int r = 1; r <= kDictVisibleRows; ++r)
    for (int col = 0; col < 2; ++col) ZORVGrid1->SetCells(col, r, WideString());
  for (int32_t i = 0; i < DictRowCount; ++i) {
    ZORVGrid1->SetCells(0, i + 1, DictRows[static_cast<size_t>(i)].DstMarked);
    ZORVGrid1->SetCells(1, i + 1, DictRows[static_cast<size_t>(i)].SrcMarked);
  }
  // The scroll range is 1 to the result count, but never below 1, even with no results.
  TntScrollBar->SetParams(1, 1, std::max(DictRowCount, 1));
}

void TFrame32::ResetDictionaryGrid() {
  const TConversationPageContext& c = WriteContext();
  DictRowCount = 0;
  ZORVGrid1->SetRowCount(kDictVisibleRows + 1);
  ZORVGrid1->SetRow(1);
  ZORVGrid1->SetTopRow(1);
  // The header cells show the learned and own language codes, empty when the context has no
  // getter.
  ZORVGrid1->SetCells(0, 0, vcl::AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : AnsiString()));
  ZORVGrid1->SetCells(1, 0, vcl::AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : AnsiString()));
  for (int r = 1; r <= kDictVisibleRows; ++r)
    for (int col = 0; col < 2; ++col) ZORVGrid1->SetCells(col, r, WideString());
  for (int col = 0; col < 2; ++col) ZORVGrid1->SetColWidths(col, kDictColWidths[col]);
  TntScrollBar->SetParams(1, 1, 1);
}

const TWordLine* TFrame32::CurrentDictRow() const {
  const int r = ZORVGrid1->Row();
  // Grid rows 1 to DictRowCount map to DictRows[r − 1]. The header and blank padding rows give
  // null, which every dictionary action checks.
  return r >= 1 && r <= DictRowCount ? &DictRows[static_cast<size_t>(r - 1)] : nullptr;
}

void TFrame32::ZORVGrid1Click(vcl::TObject*) {
  if (const TWordLine* row = CurrentDictRow()) {
    const TConversationPageContext& c = WriteContext();
    int32_t partOfSpeech = 0;
    WideString forms;
    if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr) {
      data->GetWordInfo(nullptr, nullptr, row->WordId, &partOfSpeech, nullptr);
      data->GetDstTranslation(nullptr, nullptr, row->DstId, nullptr, nullptr, nullptr, nullptr, &forms, nullptr);
    }
    const AnsiString learned = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
    TTools tools;
    // The hint is built from the word's part of speech and the translation's forms, both left at 0
    // or empty without data tools.
    ZORVGrid1->SetHint(tools.RenderDictEntryText(learned, this, partOfSpeech, forms));
    ZORVGrid1->SetShowHint(true);
  } else {
    ZORVGrid1->SetShowHint(false);
    ZORVGrid1->SetHint(WideString());
  }
  const int r = ZORVGrid1->Row();
  // The grid and the scroll bar each follow the other. Both handlers act only when the values
  // differ, so an update does not bounce back.
  if (TntScrollBar->Position() != r && r >= TntScrollBar->Min() && r <= TntScrollBar->Max())
    TntScrollBar->SetPosition(r);
}

void TFrame32::TntScrollBarChange(vcl::TObject*) {
  const int p = TntScrollBar->Position();
  // The position is set only below RowCount, so it always names an existing grid row.
  if (ZORVGrid1->Row() != p && p < ZORVGrid1->RowCount()) ZORVGrid1->SetRow(p);
}

void TFrame32::ZORVGrid1KeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // Ctrl pressed in the grid speaks the current word. Key 0 swallows the press.
  if (Key != VK_CONTROL) return;
  SayWordClick(ZORVGrid1);
  Key = 0;
}

void TFrame32::SayWordClick(vcl::TObject*) {
  const TWordLine* row = CurrentDictRow();
  const auto& play = WriteContext().PlayWordSound;
  // Plays the row's source ids, their count and the destination id.
  if (row && play) play(row->SrcIds.data(), row->SrcCount, row->DstId);
}

void TFrame32::JumpToFreeDicClick(vcl::TObject*) {
  const TWordLine* row = CurrentDictRow();
  // The row's learned-language text is what gets looked up.
  if (row && WriteContext().OpenFreeDictionary) WriteContext().OpenFreeDictionary(row->DstText);
}

void TFrame32::JumpToLongmanClick(vcl::TObject*) {
  const TWordLine* row = CurrentDictRow();
  if (row && WriteContext().OpenLongmanDictionary) WriteContext().OpenLongmanDictionary(row->DstText);
}

void TFrame32::ZORVGrid1DblClick(vcl::TObject*) { InsertFromDictionary(); }

// Fits the selected row's learned word into the text at the caret. The caret first moves to the
// end of its word. The part of that word before the caret is then completed, replaced or followed,
// in that order.
void TFrame32::InsertFromDictionary() {
  const TWordLine* row = CurrentDictRow();
  if (!row) return;
  WideString word = row->DstText;
  // "to go" is inserted as "go".
  if (word.starts_with(u"to ")) word.erase(0, 3);
  const TSpellChecker* spell = WriteSpellChecker();
  vcl::TTntRichEdit* edit = TntRichEditWrite;
  const WideString text = CaretText(edit);

  // The caret to the end of the word it stands in, then the part of the word before it.
  size_t caret = std::min(static_cast<size_t>(edit->SelStart()), text.size());
  while (caret < text.size() && !IsWriteSeparator(spell, text[caret])) ++caret;
  size_t start = caret;
  while (start > 0 && !IsWriteSeparator(spell, text[start - 1])) --start;
  const WideString prefix = text.substr(start, caret - start);
  edit->SetSelStart(static_cast<int>(caret));
  edit->SetSelLength(0);

  if (!prefix.empty() && word.starts_with(prefix)) {
    edit->SetSelText(word.substr(prefix.size()));
    return;
  }
  std::vector<WideString> parts;
  TTools::SplitBySemicolon(row->SrcText, parts);
  const WideString lowerPrefix = vcl::WideLowerCase(prefix);
  for (WideString part : parts) {
    if (const size_t q = part.find(u'?'); q != WideString::npos) part.erase(q, 1);
    // The own-language texts are compared case-insensitively, with one '?' removed from each.
    if (vcl::WideLowerCase(part) != lowerPrefix) continue;
    // A word typed in the own language: its translation takes its place, capitalised like it.
    const WideString first = prefix.substr(0, 1);
    // A capital first letter typed in the own language gives the inserted word a capital first
    // letter too.
    if (vcl::WideUpperCase(first) == first && !word.empty()) word.replace(0, 1, vcl::WideUpperCase(word.substr(0, 1)));
    if (const size_t q = word.find(u'?'); q != WideString::npos) word.erase(q, 1);
    edit->SetSelStart(static_cast<int>(start));
    edit->SetSelLength(static_cast<int>(prefix.size()));
    edit->SetSelText(word);
    return;
  }
  if (caret > 0 && text[caret - 1] != u' ') edit->SetSelText(u" ");
  edit->SetSelText(word);
}
