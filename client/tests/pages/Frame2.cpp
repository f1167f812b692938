/*
 * Builds the server test list page in code and drives it. Init first sends answers the runner
 * still holds, then asks the server for the list, parses its XML into tests_ and shows it in a
 * grid whose hidden third column carries each test's id. The grid, its scroll bar, the keyboard
 * and the mouse keep at most one row checked, and the start button is enabled only while a row is
 * checked. Starting reads the checked row's id, fetches the test's main part and its optional
 * re-do part, parses both into the runner's item list and then hands the page over to Frame2_1.
 */
#include "client/tests/pages/Frame2.h"

#include <pugixml.hpp>

#include <string>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"
#include "client/tests/ScpComm.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/net/HttpClient.h"
#include "platform/win/Shell.h"

TFrame2* Frame2 = nullptr;

namespace {

template <class T>
T* Make(vcl::TWinControl* parent, vcl::TComponent* owner, const char* name, int l, int t, int w, int h) {
  // The control is owned by owner but shown inside parent, which lets the grid's parts sit in
  // PanelGrid while the frame owns them.
  T* c = vcl::New<T>(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

// The decimal value of an id text; 0 for anything else.
int IdOf(const WideString& text) {
  // Only plain ASCII digits count, so a sign, a space or any non-ASCII character gives 0. At most
  // nine digits keeps std::stoi below int's overflow: "0042" gives 42, while "1234567890" gives 0.
  const std::string s = vcl::WideToUtf8(text);
  if (s.empty() || s.size() > 9) return 0;
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  return std::stoi(s);
}

// What the text's XML load reports; empty when it loaded.
std::string LoadXml(pugi::xml_document& doc, const WideString& text) {
  const std::string utf8 = vcl::WideToUtf8(text);
  // pugixml is told the buffer is UTF-8, matching the conversion above, so it does not guess
  // another encoding; the returned text is pugixml's own description of the failure.
  const pugi::xml_parse_result r = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  return r ? std::string() : std::string(r.description());
}

}  // namespace

TFrame2::TFrame2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  // The captions set below stand until Translator, when one exists, translates the frame at the
  // end of the constructor.
  SetUpPageFrame(this, "Frame2");

  TntLabelTitle = Make<vcl::TTntLabel>(this, this, "TntLabelTitle", 16, 8, 300, 16);
  TntLabelTitle->SetTransparent(true);
  TntLabelTitle->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
  TntLabelTitle->SetCaption(vcl::Utf8ToWide("Elérhető tesztek"));

  Image1 = Make<vcl::TTntImage>(this, this, "Image1", 560, 4, 64, 64);
  Image1->SetHint(vcl::Utf8ToWide("Teszteredmények"));
  Image1->SetShowHint(true);
  Image1->SetCursor(vcl::crHandPoint);
  Image1->OnClick = [this](vcl::TObject* s) { Image1Click(s); };

  PanelGrid = Make<vcl::TPanel>(this, this, "PanelGrid", 16, 32, 372, 302);
  PanelGrid->SetBevelOuter(vcl::bvNone);
  PanelGrid->SetParentColor(true);
  // One fixed header row and three columns: a 24-pixel check column, the test's name, and a
  // zero-width column that keeps the id out of sight for the start button.
  ZORVGrid1 = Make<TZORVGrid>(PanelGrid, this, "ZORVGrid1", 0, 0, 355, 302);
  ZORVGrid1->SetColCount(3);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetRowCount(2);
  ZORVGrid1->SetFixedRows(1);
  ZORVGrid1->SetDefaultRowHeight(20);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid1->SetCheckable(true);
  if (DataModuleZORV) ZORVGrid1->SetCheckImages(DataModuleZORV->ImageListRadio);
  ZORVGrid1->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kColWidths[c]);
  ZORVGrid1->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid1KeyPress(s, k); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  // The bar stands right of the 355-pixel grid inside the same panel and never takes the keyboard
  // focus.
  TntScrollBar = Make<vcl::TTntScrollBar>(PanelGrid, this, "TntScrollBar", 355, 0, 17, 302);
  TntScrollBar->SetKind(vcl::sbVertical);
  TntScrollBar->SetBounds(355, 0, 17, 302);
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };
  // The message memo covers the top of the grid's panel and is shown only when the list is empty.
  TntMemoGridMsg = Make<vcl::TTntMemo>(PanelGrid, this, "TntMemoGridMsg", 0, 0, 372, 60);
  TntMemoGridMsg->SetAlignment(vcl::taCenter);
  TntMemoGridMsg->SetReadOnly(true);
  TntMemoGridMsg->SetVisible(false);
  TntMemoGridMsg->Lines()->Add(vcl::Utf8ToWide("Jelenleg nincsenek elérhető tesztjei."));

  ZORVColorButtonCopy = Make<TZORVColorButton>(this, this, "ZORVColorButtonCopy", 392, 32, 28, 28);
  ZORVColorButtonCopy->SetHint(vcl::Utf8ToWide("Elérhető tesztek listájának újraolvasása"));
  ZORVColorButtonCopy->SetShowHint(true);
  ZORVColorButtonCopy->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCopyClick(s); };
  ZORVColorButtonTeszt = Make<TZORVColorButton>(this, this, "ZORVColorButtonTeszt", 500, 350, 120, 28);
  ZORVColorButtonTeszt->SetCaption(vcl::Utf8ToWide("Teszt indítása"));
  ZORVColorButtonTeszt->OnClick = [this](vcl::TObject* s) { ZORVColorButtonTesztClick(s); };
  ZORVColorButtonTeszt->SetEnabled(false);
  if (DataModuleZORV) {
    // The re-read button is a picture of its own, without a caption.
    ZORVColorButtonCopy->SetImages(DataModuleZORV->ImageListRetryButton);
    ZORVColorButtonTeszt->SetImages(DataModuleZORV->ImageListButton);
  }

  if (Translator) {
    Translator->TranslateFrame(this);
    // The memo is cleared first so that the untranslated line does not stay as a second line above
    // the translated one.
    TntMemoGridMsg->Lines()->Clear();
    TntMemoGridMsg->Lines()->Add(Translator->Translate("FRAME2#NOTESZT"));
  }
}

void TFrame2::Log(const AnsiString& line) {
  if (auto& f = TestPagesContext().WriteLog) f(line);
}

void TFrame2::Error(const AnsiString& key, const WideString& detail) {
  if (auto& f = TestPagesContext().Error) f(key, detail);
}

void TFrame2::Busy(bool on) {
  if (auto& f = TestPagesContext().Busy) f(on);
}

void TFrame2::Init() {
  TTestPagesContext& ctx = TestPagesContext();
  Busy(true);
  // Answers left from an earlier run go out before the list is asked for, each step with its own
  // busy state.
  if (Frame2_1) Frame2_1->FlushAnswers();
  Busy(false);

  Busy(true);
  // The old list is dropped first, so a failed request leaves it empty and FillGrid shows the
  // no-tests message.
  tests_.clear();
  TScpComm* scp = ctx.ScpComm ? ctx.ScpComm() : nullptr;
  WideString list;
  AnsiString error;
  int code = 0;
  if (scp && scp->GetTestList(list, error, code)) {
    ReadList(list);
  } else if (code == 14002) {
    Error("ERR#TESZT_GETTESTLIST_ZORVMORB", vcl::AnsiToWide(error));
  } else {
    Error("ERR#TESZT_GETTESTLIST", vcl::AnsiToWide(error));
  }
  FillGrid();
  // FillGrid has cleared the checks, so the start button waits for a new check.
  ZORVColorButtonTeszt->SetEnabled(false);
  Busy(false);
}

void TFrame2::ReadList(const WideString& text) {
  pugi::xml_document doc;
  std::string failure = LoadXml(doc, text);
  try {
    if (failure.empty()) {
      // Reads tests/test(1), tests/test(2) and so on, stopping at the first test that lacks an id
      // or a name, so a gap ends the list early. An id that is not a plain number is kept as 0.
      for (int n = 1;; ++n) {
        const std::string at = "tests/test(" + std::to_string(n) + ")/";
        WideString id, name;
        if (!TTools::XmlGetValue(doc, at + "id", id) || !TTools::XmlGetValue(doc, at + "name", name)) break;
        tests_.push_back(TTestEntry{name, IdOf(id)});
      }
      return;
    }
  } catch (const std::exception& e) {
    // A throw from the path lookups is treated like a failed load.
    failure = e.what();
  }
  // On any failure the partly read list is dropped, the raw reply and the reason are logged, and
  // the error is reported.
  tests_.clear();
  Log("TFrame2::Init: " + vcl::WideToAnsi(text));
  Log("TFrame2::Init: " + AnsiString(failure));
  Error("ERR#TESZT_GETTESTLIST", vcl::Utf8ToWide(failure));
}

void TFrame2::FillGrid() {
  const int count = static_cast<int>(tests_.size());
  if (count == 0) {
    ZORVGrid1->SetVisible(false);
    TntScrollBar->SetVisible(false);
    TntMemoGridMsg->SetVisible(true);
    return;
  }
  // Row 0 is the header, so n tests take rows 1..n: three tests give a row count of 4.
  ZORVGrid1->SetRowCount(count + 1);
  ZORVGrid1->SetTopRow(1);
  ZORVGrid1->SetRow(1);
  ZORVGrid1->SetCells(0, 0, WideString());
  ZORVGrid1->SetCells(1, 0, TranslateKey("FRAMETEST#HEADER1"));
  ZORVGrid1->SetCells(2, 0, WideString());
  // Every data cell is blanked before the names and ids are written; column 0 stays empty for the
  // check marks.
  for (int r = 1; r <= count; ++r)
    for (int c = 0; c < 3; ++c) ZORVGrid1->SetCells(c, r, WideString());
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kColWidths[c]);
  ZORVGrid1->SetVisible(true);
  TntScrollBar->SetVisible(true);
  TntMemoGridMsg->SetVisible(false);
  ZORVGrid1->SetCheckable(true);
  // The checks are cleared because a re-read list may hold a different test at the checked row.
  ZORVGrid1->ClearChecked();
  for (int i = 0; i < count; ++i) {
    ZORVGrid1->SetCells(1, i + 1, tests_[static_cast<size_t>(i)].Name);
    ZORVGrid1->SetCells(2, i + 1, vcl::Utf8ToWide(std::to_string(tests_[static_cast<size_t>(i)].Id)));
  }
  // The bar stands for the rows: its position is the current row.
  TntScrollBar->SetParams(1, 1, count);
  ZORVGrid1->Invalidate();
}

void TFrame2::CheckRow(int row) {
  // Keeps at most one row checked, like radio buttons; the header row, rows past the end and an
  // empty list are ignored.
  if (row <= 0 || row >= ZORVGrid1->RowCount() || tests_.empty()) return;
  ZORVGrid1->ClearChecked();
  ZORVGrid1->SetCheckedRow(row, true);
}

void TFrame2::UpdateStartButton() { ZORVColorButtonTeszt->SetEnabled(ZORVGrid1->CountChecked() > 0); }

void TFrame2::ZORVColorButtonCopyClick(vcl::TObject*) {
  Init();
  ZORVGrid1->ClearChecked();
  UpdateStartButton();
}

void TFrame2::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  // Space checks the current row; any key re-evaluates the start button.
  if (Key == u' ') CheckRow(ZORVGrid1->Row());
  UpdateStartButton();
}

void TFrame2::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  int col = -1, row = -1;
  ZORVGrid1->MouseToCell(X, Y, col, row);
  // Only a click that lands on a data row moves the current row and checks it; the button is
  // re-evaluated either way.
  if (row > 0) {
    ZORVGrid1->SetRow(row);
    CheckRow(row);
  }
  UpdateStartButton();
}

// The bar follows the grid's current row.
void TFrame2::ZORVGrid1Click(vcl::TObject*) { TntScrollBar->SetPosition(ZORVGrid1->Row()); }

void TFrame2::TntScrollBarChange(vcl::TObject*) {
  const int row = TntScrollBar->Position();
  // The row is set only when it differs, so a change that came from the grid is not applied a
  // second time.
  if (row > 0 && row < ZORVGrid1->RowCount() && row != ZORVGrid1->Row()) ZORVGrid1->SetRow(row);
}

bool TFrame2::LoadPart(const WideString& received, bool redo) {
  WideString text = received;
  std::string failure;
  try {
    // The text is cleaned before loading; a throw from cleaning, loading or parsing is reported
    // like a load failure.
    PrepareTestText(text);
    pugi::xml_document doc;
    failure = LoadXml(doc, text);
    if (failure.empty()) {
      const TTestPagesContext& ctx = TestPagesContext();
      // ParseTest appends to the runner's items, so the main part's items stay in the list when
      // the re-do part fails.
      ParseTest(doc, Frame2_1->GetItems(), Frame2_1->Settings, redo,
                ctx.Random ? TRandomFn(ctx.Random) : TRandomFn([](int32_t) { return 0; }));
      return true;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The log gets the reason, the reply as received and the text as cleaned, each under a prefix
  // that names the part.
  const AnsiString prefix = redo ? "TFrame2::WrongTeszt: " : "TFrame2::Teszt: ";
  Log(prefix + AnsiString(failure));
  Log(prefix + vcl::WideToAnsi(received));
  Log(prefix + vcl::WideToAnsi(text));
  Error(redo ? "ERR#TESZT_GETTESTWRONG" : "ERR#TESZT_GETTEST", vcl::Utf8ToWide(failure));
  return false;
}

void TFrame2::ZORVColorButtonTesztClick(vcl::TObject*) {
  int row = -1;
  // The loop keeps the last checked row; CheckRow leaves at most one.
  for (int r = 1; r < ZORVGrid1->RowCount(); ++r)
    if (ZORVGrid1->TestChecked(r)) row = r;
  if (row < 0 || !Frame2_1) return;
  // The id comes from the hidden column, the name from the visible one and heads the runner's
  // page.
  const int id = IdOf(ZORVGrid1->Cells(2, row));
  testName_ = ZORVGrid1->Cells(1, row);

  TTestPagesContext& ctx = TestPagesContext();
  Busy(true);
  // The runner's old items are dropped before the fetch, so both parts land in an empty list.
  Frame2_1->ClearItems();
  TScpComm* scp = ctx.ScpComm ? ctx.ScpComm() : nullptr;
  WideString text;
  AnsiString error;
  int code = 0;
  if (!scp || !scp->GetTest(id, text, error, code)) {
    Error("ERR#TESZT_GETTEST", vcl::AnsiToWide(error));
    Busy(false);
    return;
  }
  if (!LoadPart(text, false)) {
    Busy(false);
    return;
  }
  text.clear();
  error.clear();
  // The re-do part is optional: codes 15012 and 15013 start the test with the main part only,
  // while any other failure stops the start.
  if (scp->GetWrongTest(id, text, error, code)) {
    if (!LoadPart(text, true)) {
      Busy(false);
      return;
    }
  } else if (code != 15012 && code != 15013) {
    Error("ERR#TESZT_GETTESTWRONG", vcl::AnsiToWide(error));
    Busy(false);
    return;
  }
  // ParseTest set the limit in seconds, summed over both parts; -1 means no limit.
  Frame2_1->SetTimeLimit(Frame2_1->Settings.TimeLimit);
  Busy(false);

  if (ctx.SetPageHeader) ctx.SetPageHeader(TranslateKey("FRAME21#HEADER"));
  // The page is swapped first; StartTest then starts the workers and ShowNextItem shows the first
  // item not yet done.
  SetVisible(false);
  Frame2_1->SetVisible(true);
  if (ctx.UpdateHelpLink) ctx.UpdateHelpLink();
  if (ctx.LogAction) ctx.LogAction(10021);
  Frame2_1->StartTest();
  Frame2_1->ShowNextItem();
}

void TFrame2::Image1Click(vcl::TObject*) {
  TTestPagesContext& ctx = TestPagesContext();
  TScpComm* scp = ctx.ScpComm ? ctx.ScpComm() : nullptr;
  if (!scp) return;
  Busy(true);
  AnsiString ticket, error;
  int code = 0;
  // When no ticket comes back, nothing opens and the busy state is simply cleared.
  if (scp->GetLoginTicket(ticket, error, code)) {
    const AnsiString base = ctx.PortalBase ? ctx.PortalBase() : AnsiString();
    // Base64 has "+", "/" and "=", which a query value does not carry as themselves.
    const WideString url = vcl::AnsiToWide(base + kResultsPath + net::EncodeQueryValue(ticket));
    ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  Busy(false);
}
