#pragma once
// What the test list and the test runner need of the main window. The pages live below the shell;
// the main window fills this once at start-up (tests fill it with their own parts), so the pages
// never include the shell. Every member may be empty: the page then does without.
//
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "platform/vcl/Strings.h"

class TScpComm;
class TVoiceComm;
namespace vcl {
class TWinControl;
}

struct TTestPagesContext {
  std::function<TScpComm*()> ScpComm;
  // The main window's wait page with the translated key as its text (again: a new text), and away.
  std::function<void(const AnsiString& key)> ShowWait;
  std::function<void()> HideWait;
  std::function<void(const AnsiString& line)> WriteLog;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key, const WideString& detail)> Error;
  std::function<void(const AnsiString& key)> Message;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // The hourglass cursor on / back.
  std::function<void(bool busy)> Busy;
  // The page header text of the work area.
  std::function<WideString()> PageHeader;
  std::function<void(const WideString& text)> SetPageHeader;
  // The main window's time label.
  std::function<void(const WideString& text)> SetTimeLabel;
  // Where the pages sit in the main window.
  std::function<vcl::TWinControl*()> PageContainer;
  std::function<void()> UpdateHelpLink;
  std::function<void(int32_t code)> LogAction;
  std::function<bool()> LeaveCurrentFrame;
  // The main "Teszt" button's click: the test list again.
  std::function<void()> ShowTestList;
  std::function<void()> RepaintMainWindow;
  // The learner's results pages: "http://host/" of the portal.
  std::function<AnsiString()> PortalBase;
  std::function<WideString()> MediaFolder;
  std::function<WideString()> UserFolder;
  std::function<uint32_t()> ProgramVersion;
  // The learner's settings file (INI) and the voice binding that records and plays spoken answers.
  std::function<WideString()> UserIniFile;
  std::function<TVoiceComm*()> VoiceComm;
  // The learned language ("ENG", ...): word tests draw their dictionary entry in it.
  std::function<AnsiString()> LearnedLanguage;
  // The program's one random source: 0..n-1.
  std::function<int32_t(int32_t n)> Random;
};

TTestPagesContext& TestPagesContext();
