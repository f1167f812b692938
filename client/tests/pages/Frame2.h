#pragma once
// TFrame2: the server test list. One instance, created hidden at start-up into the page panel and reached
// through Frame2.
#include "client/drills/questions/Random.h"
#include "client/tests/pages/Exercise.h"
#include "platform/vcl/Forms.h"

namespace pugi {
class xml_node;
}

class TFrame2 : public vcl::TFrame {
  VCL_CLASS(TFrame2)
 public:
  explicit TFrame2(vcl::TComponent* AOwner);

  // Fills the test list before the page is shown.
  void Init();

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
};

extern TFrame2* Frame2;
