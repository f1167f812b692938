#pragma once
// TFrame2: the server test list. One instance, created hidden at start-up into the page panel and
// reached through Frame2. Lists the tests the server offers, starts the checked one in the runner
// (Frame2_1) and opens the learner's results page in the system's browser.
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/drills/questions/Random.h"
#include "client/foundation/Tools.h"
#include "client/tests/pages/Exercise.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace pugi {
class xml_node;
}

namespace pugi {
class xml_node;
}

class TFrame2 : public vcl::TFrame {
  VCL_CLASS(TFrame2)
 public:
  // One test of the list.
  struct TTestEntry {
    WideString Name;
    int Id = 0;
  };
  static constexpr int kColWidths[3] = {24, 327, 0};
  static constexpr const char* kResultsPath = "student.php?module=results&action=index&ticket=";

  explicit TFrame2(vcl::TComponent* AOwner);

  // Sends answers left from an earlier run, then fills the list.
  void Init();
  // The tests as the last Init read them.
  const std::vector<TTestEntry>& Tests() const { return tests_; }
  // The name of the started test (the runner's header).
  const WideString& TestName() const { return testName_; }

  void ZORVColorButtonCopyClick(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);
  void ZORVColorButtonTesztClick(vcl::TObject* Sender);
  void Image1Click(vcl::TObject* Sender);

  // ---- Test documents (TestParser.cpp) ----
  // Drops "<?...>" runs and turns "<br...>" and "[br...]" runs into one line feed each; an
  // opening without its closing character ends that rule and leaves the rest as it is.
  static void PrepareTestText(WideString& text);
  // Appends the document's items to the list and sets the runner's settings. The re-do part
  // (redo true) is parsed after the main part into the same list and adds its time to the
  // main part's. random draws the grammar answers' shuffle. Missing elements give defaults or
  // end a repetition; a malformed path step throws (the items appended before stay).
  static void ParseTest(const pugi::xml_node& document, TExerciseList& items, TTestSettings& settings, bool redo,
                        const TRandomFn& random);

  vcl::TTntLabel* TntLabelTitle = nullptr;
  vcl::TTntImage* Image1 = nullptr;
  vcl::TPanel* PanelGrid = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  vcl::TTntMemo* TntMemoGridMsg = nullptr;
  TZORVColorButton* ZORVColorButtonCopy = nullptr;
  TZORVColorButton* ZORVColorButtonTeszt = nullptr;

 private:
  void ReadList(const WideString& text);
  void FillGrid();
  void CheckRow(int row);
  void UpdateStartButton();
  // Cleans, loads and parses one part of the test; false (reported) when it cannot.
  bool LoadPart(const WideString& text, bool redo);
  void Log(const AnsiString& line);
  void Error(const AnsiString& key, const WideString& detail);
  void Busy(bool on);

  TTools tools_;
  std::vector<TTestEntry> tests_;
  WideString testName_;
};

extern TFrame2* Frame2;
