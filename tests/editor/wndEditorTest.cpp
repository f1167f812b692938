// The editor window offscreen: its first state, actions, menus and toolbars; the zoom label and
// scroll bar as waves are adopted and the window resized; the settings file of the save dialog;
// the save and send commands with their dialogs answered by hooks; the play action following a
// real playback on the simulated devices in virtual time; a microphone recording adopted and
// scrolled; the close; and a screenshot of the window with a loaded wave.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/Desktop.h"
#include "editor/Dialogs.h"
#include "editor/EngineSupport.h"
#include "editor/UiSupport.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"
#include "editor/qzPlayer.h"
#include "editor/wndRecorder.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Folders.h"
#include "platform/win/Shell.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using editortest::Await;
using editortest::Drive;
using wavesmith::MessageKind;
using wavesmith::wndEditor;

namespace {

// Fixture for the editor tests: virtual time starts at 0, the simulated output and a 440 Hz tone
// input stand in for the devices, and a memory microphone control holds 20000. Dialog hooks record
// every message, save-dialog folder and proposed name, and answer from the queues below.
class EditorTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
    // Private files go under the temporary directory's "private" folder, so the send test can
    // check that a cancelled send leaves nothing there.
    setenv("ZORV_TEMP", (tmp_.path() / "private").c_str(), 1);
    // Shell requests are recorded instead of carried out, and cleared, so each test sees only the
    // requests it caused.
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    unsetenv("ZORV_TEMP");
    editortest::DestroyOnThisThread(editor_, *clock_);
  }
  wndEditor& Editor() {
    // The window is created on first use, so a test can install its screens before the editor
    // places itself.
    if (!editor_) editor_ = std::make_unique<wndEditor>();
    return *editor_;
  }
  // A tone adopted the way a loader hands it over; a view width of 0 keeps the layout's.
  void Adopt(int samples, int viewWidth = 640) {
    auto& s = Editor().wave()->samples();
    s.resize(samples);
    // A carrier of period about 126 samples under a slow sine envelope; sample 0 is 0 and peaks
    // stay below 8000.
    for (int i = 0; i < samples; ++i) s[i] = static_cast<short>(8000 * std::sin(i * 0.05) * std::sin(i * 0.00005));
    // The width is set before the load notice, because the zoom label and scroll range are
    // computed from the view width at that point.
    if (viewWidth) Editor().wave()->resize(viewWidth, 200);
    // The notice carries 32000 Hz, 16 bits, 1 channel and the sample count, as a loader would.
    emit Editor().wave()->NewWaveLoaded(32000, 16, 1, samples);
  }
  QAction* Action(const QString& text) {
    // Searches every child action, including ones no menu or toolbar holds; returns null when no
    // text matches.
    for (auto* a : Editor().findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  }
  std::string ZoomText() { return Editor().zoomLabel()->text().toStdString(); }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440, 6000)};
  std::shared_ptr<media::MemoryMicControl> mic_ = std::make_shared<media::MemoryMicControl>(20000);
  media::ScopedMicControl micScope_{mic_};
  std::unique_ptr<wndEditor> editor_;
  std::vector<std::string> messages_;
  std::vector<std::string> askedDirs_;
  // Consumed front first; an empty queue makes the save hook answer an empty name, which acts as a
  // cancel.
  std::deque<std::pair<QString, QString>> saveAnswers_;  // name, chosen filter
  std::vector<QString> proposed_;
  std::deque<std::optional<QString>> textAnswers_;
  wavesmith::ScopedDialogHooks hooks_{
      {[this](MessageKind, const QString& title, const QString& text) {
         messages_.push_back(title.toStdString() + ": " + text.toStdString());
       },
       [this](const QString& dir, const QString&, QString* filter) {
         askedDirs_.push_back(dir.toStdString());
         if (saveAnswers_.empty()) return QString();
         auto [name, chosen] = saveAnswers_.front();
         saveAnswers_.pop_front();
         *filter = chosen;
         return name;
       },
       [this](const QString&, const QString&, const QString& text) -> std::optional<QString> {
         proposed_.push_back(text);
         // An empty queue or a queued nullopt cancels the name dialog.
         if (textAnswers_.empty()) return std::nullopt;
         auto a = textAnswers_.front();
         textAnswers_.pop_front();
         return a;
       },
       nullptr}};
};

TEST_F(EditorTest, AFreshEditorShowsItsFirstStateAndItsCommands) {
  // Two screens side by side, the second the taller, so that the primary screen alone would put
  // the window elsewhere.
  const QRect left(0, 0, 1280, 800), right(1280, 0, 1920, 1200);
  const wavesmith::ScopedScreens screens({left, right});
  wndEditor& e = Editor();
  EXPECT_EQ(e.windowTitle(), "Wave Smith");
  EXPECT_EQ(ZoomText(), "Zoom: 100%");
  EXPECT_EQ(e.timeLabel()->text(), "00:00.000");
  EXPECT_FALSE(e.stopAction()->isEnabled());
  EXPECT_TRUE(e.playAction()->isEnabled());
  // With the union of the two screens 3200 by 1200, the expected position is ((3200-750)/2,
  // (1200-400)/2) = (1225, 400).
  EXPECT_EQ(e.size(), QSize(750, 400));
  // Centred on the whole desktop, as the start window and the chooser are.
  const QRect desktop = left | right;
  EXPECT_EQ(e.pos(), QPoint((desktop.width() - 750) / 2, (desktop.height() - 400) / 2));

  auto texts = [](const QList<QAction*>& actions) {
    std::vector<std::string> t;
    // Separators appear as "-" so that their positions in the menus are checked too.
    for (auto* a : actions) t.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return t;
  };
  std::vector<std::vector<std::string>> menus;
  for (auto* a : e.menuBar()->actions()) {
    menus.push_back({a->text().toStdString()});
    for (auto& t : texts(a->menu()->actions())) menus.back().push_back(t);
  }
  EXPECT_EQ(menus, (std::vector<std::vector<std::string>>{
                       {"&Edit", "&Save selection...", "Zoom in", "Zoom out", "-", "Exit"},
                       {"&Playback", "&Play selection", "S&top playback"}}));
  std::vector<std::vector<std::string>> bars;
  for (auto* bar : e.findChildren<QToolBar*>()) {
    bars.push_back({bar->windowTitle().toStdString()});
    for (auto& t : texts(bar->actions())) bars.back().push_back(t);
  }
  EXPECT_EQ(bars, (std::vector<std::vector<std::string>>{{"Edit toolbar", "&Save selection...", "Zoom in", "Zoom out"},
                                                          {"Playback toolbar", "&Play selection", "S&top playback"},
                                                          {"ZORV toolbar", "Send to zorv"}}));
  // Normalise is there, with its shortcut, but nothing shows it.
  QAction* normalize = Action("&Normalize");
  ASSERT_NE(normalize, nullptr);
  // Normalize is found among the child actions with its Ctrl+N shortcut, yet no menu or toolbar
  // holds it.
  EXPECT_EQ(normalize->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_TRUE(normalize->associatedWidgets().isEmpty());
  // Each toolbar image must load from the resources at 24 pixels.
  for (const char* icon : {"btnplay", "btnpause", "btnstop", "btnsave", "btnzoomin", "btnzoomout", "btnexit", "btnzorv"})
    EXPECT_FALSE(QIcon(QString(":/toolbar/%1.png").arg(icon)).pixmap(24).isNull()) << icon;
}

TEST_F(EditorTest, TheZoomLabelIsTheIntegerRatioInTheGeneralForm) {
  Adopt(320000);
  // 320000 samples in a 640-pixel view give 320000*100/640 = 50000%.
  EXPECT_EQ(ZoomText(), "Zoom ratio: 50000%");
  EXPECT_EQ(Editor().scroll()->maximum(), 0);  // the whole wave shown
  struct Case {
    int points;
    const char* label;
  } cases[] = {
      {639, "Zoom ratio: 99%"},
      {6400000, "Zoom ratio: 1e+06%"},
      {6400064, "Zoom ratio: 1.00001e+06%"},
      {64000, "Zoom ratio: 10000%"},
  };
  // The last case leaves 64000 points drawn, which sets the scroll values checked below.
  for (const auto& c : cases) {
    Editor().handlePTDChange(c.points);
    EXPECT_EQ(ZoomText(), c.label);
  }
  EXPECT_EQ(Editor().scroll()->maximum(), 320000 - 64000);
  // One line step is 3/640 of the drawn points, 300 here; one page is 15/640, 1500 here.
  EXPECT_EQ(Editor().scroll()->singleStep(), 64000 * 3 / 640);
  EXPECT_EQ(Editor().scroll()->pageStep(), 64000 * 15 / 640);
}

TEST_F(EditorTest, OnlyAChangeOfWidthRecomputesTheZoomLabel) {
  // Shown, so that resizing the window lays out the wave view again.
  Editor().show();
  Adopt(320000);
  const std::string before = ZoomText();
  // Only the height changes, so the label keeps its text.
  Editor().resize(Editor().width(), Editor().height() + 100);
  EXPECT_EQ(ZoomText(), before);
  Editor().resize(Editor().width() + 200, Editor().height());
  const int w = Editor().wave()->width();
  // The expected ratio is computed from the wave view's new width, not the window's.
  EXPECT_EQ(ZoomText(), "Zoom ratio: " + std::to_string(320000 * 100 / w) + "%");
  EXPECT_NE(ZoomText(), before);
}

TEST_F(EditorTest, TheSaveFolderComesFromTheSettingsFileAndGoesBackToIt) {
  const fs::path cfg = fs::path(wndEditor::SettingsFile().toStdString());
  fs::create_directories(cfg.parent_path());
  std::string long3000;
  // 3000 letters, longer than the 2048 characters the dialog folder receives.
  for (int i = 0; i < 3000; ++i) long3000 += static_cast<char>('a' + i % 26);
  testsupport::WriteFileBytes(cfg, long3000);
  Adopt(32000);
  const fs::path folder = tmp_.path() / "saved here";
  fs::create_directories(folder);
  saveAnswers_ = {{QString(), QString()},  // cancelled
                  {QString::fromStdString((folder / "x").string()), "Voxprobe File (*.tsh; *.spx)"},
                  {QString::fromStdString((folder / "y").string()), "All files (*.*)"}};
  Editor().SaveSelection();
  // A cancelled save leaves the settings file as it was.
  EXPECT_EQ(testsupport::ReadFileBytes(cfg), long3000);
  Editor().SaveSelection();
  Editor().SaveSelection();
  ASSERT_EQ(askedDirs_.size(), 3u);
  EXPECT_EQ(askedDirs_[0], long3000.substr(0, 2048));
  // The third dialog opens in the folder that the second save wrote back to the file.
  EXPECT_EQ(askedDirs_[2], folder.string());
  EXPECT_EQ(testsupport::ReadFileBytes(cfg), folder.string());
  // Without an ending the chosen filter's is added: "All files" saves MP3.
  EXPECT_EQ(testsupport::ReadFileBytes(folder / "x.tsh")[0], 'W');
  EXPECT_EQ(static_cast<uint8_t>(testsupport::ReadFileBytes(folder / "y.mp3")[0]), 0xFF);
  EXPECT_EQ(Editor().statusTip().toStdString(), "File successfully saved to " + (folder / "y.mp3").string());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EditorTest, WithoutASettingsFileTheDialogStartsInTheProgramFolderAndAFailedSaveSaysNothing) {
  Adopt(32000);
  // Sets a selection on the loaded wave before the save is attempted.
  Editor().wave()->SetSelection(2000, 1000);
  saveAnswers_ = {{QString::fromStdString((tmp_.path() / "z.tsh").string()), "All files (*.*)"}};
  Editor().SaveSelection();
  ASSERT_EQ(askedDirs_.size(), 1u);
  EXPECT_EQ(askedDirs_[0], win::ProgramFolder().string());
  // The save fails, and exactly one message is shown while the status tip stays empty.
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(Editor().statusTip().isEmpty());
}

TEST_F(EditorTest, SendProposesTheTitleWithoutCharactersOutsideTheAllowedSet) {
  Adopt(32000);
  struct Case {
    QString title;
    QString proposed;
  } cases[] = {
      {"Wave Smith - a+b.mp3", "ab.mp3"},
      {"Wave Smith", ""},
      {QString::fromUtf8("Wave Smith - Őszi dal #2 [ű].wav"), QString::fromUtf8("Őszi dal 2 ű.wav")},
  };
  for (const auto& c : cases) {
    proposed_.clear();
    Editor().setWindowTitle(c.title);
    // The hook's answer queue is empty, so every dialog is cancelled and nothing is sent.
    Editor().SendZORV();  // cancelled
    ASSERT_EQ(proposed_.size(), 1u);
    EXPECT_EQ(proposed_[0], c.proposed);
  }
  Editor().SetTitle("a+b.mp3");
  EXPECT_EQ(Editor().windowTitle(), "Wave Smith - a+b.mp3");
  EXPECT_TRUE(win::RecordedShellRequests().empty());
  // The private folder is either missing or empty after the cancelled sends.
  EXPECT_FALSE(fs::exists(tmp_.path() / "private") && !fs::is_empty(tmp_.path() / "private"));
}

TEST_F(EditorTest, ANameOutsideTheCodePageIsRefusedUntilCancelAndNothingIsSent) {
  Adopt(32000);
  // Two names are refused, one with characters outside the code page and one with '?', and then a
  // cancel ends the loop.
  textAnswers_ = {QString::fromUtf8("日本"), QString("a?b"), std::nullopt};
  Editor().SendZORV();
  // Each new dialog proposes the name that was just refused.
  EXPECT_EQ(proposed_, (std::vector<QString>{"", QString::fromUtf8("日本"), "a?b"}));
  const std::string refusal =
      "Error: Sorry, only letters (a-z, A-Z), numbers (0-9), and the following characters ( _-.,() ) are allowed "
      "in the name.";
  EXPECT_EQ(messages_, (std::vector<std::string>{refusal, refusal}));
  EXPECT_TRUE(win::RecordedShellRequests().empty());
}

TEST_F(EditorTest, HungarianLettersAreAcceptedAndSentInTheCodePage) {
  Adopt(32000);
  const QString name = QString::fromUtf8("Őzike és Űrhajó ű");
  textAnswers_ = {name};
  Editor().SendZORV();
  EXPECT_TRUE(messages_.empty());
  const auto asked = win::RecordedShellRequests();
  ASSERT_EQ(asked.size(), 1u);
  // The recorded shell request names a command file, which is read back as raw bytes.
  const std::string command = testsupport::ReadFileBytes(asked[0].file);
  EXPECT_NE(command.find("\r\nComment = " + vcl::WideToAnsi(name.toStdU16String()) + "\r\n"), std::string::npos);
  // Ő and ű as their single Windows-1250 bytes.
  EXPECT_NE(command.find("\xD5zike"), std::string::npos);
  EXPECT_NE(command.find(" \xFB\r\n"), std::string::npos);
}

TEST_F(EditorTest, ThePlayActionFollowsThePlayback) {
  Adopt(5 * 32000);
  wndEditor& e = Editor();
  QAction* play = e.playAction();
  auto expectState = [&](const char* iconName, const char* iconText, const char* tip, bool stopEnabled) {
    EXPECT_EQ(play->iconText(), iconText);
    EXPECT_EQ(play->statusTip(), tip);
    EXPECT_EQ(play->text(), "&Play selection");  // the menu entry keeps its text
    EXPECT_EQ(e.stopAction()->isEnabled(), stopEnabled);
    // The icon is compared pixel by pixel with the resource image.
    EXPECT_EQ(play->icon().pixmap(24).toImage(), QIcon(QString(":/toolbar/%1.png").arg(iconName)).pixmap(24).toImage());
  };
  play->trigger();
  // Time is advanced until the playback reports playing and Stop is enabled.
  ASSERT_TRUE(Drive(*clock_, [&] { return e.wave()->IsPlaying() && e.stopAction()->isEnabled(); }));
  expectState("btnpause", "&Pause playback", "Pause the currently running playback.", true);
  play->trigger();  // pauses
  ASSERT_TRUE(Await([&] { return e.wave()->IsPaused(); }));
  expectState("btnplay", "&Play selection", "Continue the currently paused playback.", true);
  play->trigger();  // goes on
  ASSERT_TRUE(Await([&] { return !e.wave()->IsPaused(); }));
  expectState("btnpause", "&Pause playback", "Pause the currently running playback.", true);
  e.stopAction()->trigger();
  // Stop restores the idle state at once, before the playback has drained.
  expectState("btnplay", "&Play selection", "Play the currently selected part of the sound.", false);
  // Virtual time then runs until the engine reports that it is no longer playing.
  ASSERT_TRUE(Drive(*clock_, [&] { return !e.wave()->IsPlaying(); }));
  expectState("btnplay", "&Play selection", "Play the currently selected part of the sound.", false);
}

TEST_F(EditorTest, AMicrophoneRecordingIsAdoptedAndScrollsOverItsWholeLength) {
  wndEditor& e = Editor();
  e.wave()->resize(640, 200);
  int recorded = 0;
  // Sums the progress counts the player reports while recording.
  QObject::connect(e.wave()->player(), &wavesmith::qzPlayer::recProgress, &e, [&](int n) { recorded += n; });
  e.Record();
  for (int i = 1; i <= 100; ++i) {
    // Each 20 ms step should give 640 more samples at 32000 Hz.
    clock_->Advance(20);
    ASSERT_TRUE(Await([&] { return recorded >= 640 * i; })) << i;
  }
  // The first push button in the recorder window ends the recording.
  e.wave()->recordWnd()->findChild<QPushButton*>()->click();
  ASSERT_TRUE(Await([&] { return !e.wave()->recordWnd()->isVisible(); }));
  const int size = e.wave()->samples().size();
  // At least 99 steps' worth of samples, 63360, must be adopted.
  ASSERT_GE(size, 99 * 640);
  EXPECT_EQ(ZoomText(), "Zoom ratio: " + std::to_string(size * 100 / 640) + "%");
  e.ZoomIn();
  const int points = e.wave()->pointsToDraw();
  ASSERT_LT(points, size);
  // After zooming in, the scroll range runs up to the last full view.
  EXPECT_EQ(e.scroll()->maximum(), size - points);
  e.scroll()->setValue(e.scroll()->maximum());
  EXPECT_EQ(e.wave()->start(), size - points);
}

TEST_F(EditorTest, ClosingSendsClosedAndDeletesTheEditorLater) {
  // Created with new and owned by nobody, because close is expected to delete it later.
  auto* e = new wndEditor;
  QPointer<wndEditor> alive(e);
  int closed = 0;
  QObject::connect(e, &wndEditor::Closed, [&] { ++closed; });
  e->show();
  e->close();
  EXPECT_EQ(closed, 1);
  std::atomic<bool> done{false};
  // Deleting the window may wait on virtual time, so a second thread keeps the clock moving while
  // posted deletes run.
  std::thread mover([&] {
    while (!done) {
      clock_->Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  done = true;
  mover.join();
  // The QPointer is null only once the window has really been deleted.
  EXPECT_TRUE(alive.isNull());
}

TEST_F(EditorTest, ScreenshotOfTheEditorWithALoadedWave) {
  wndEditor& e = Editor();
  e.SetTitle("Felvétel 1.mp3");
  e.show();
  // A view width of 0 keeps the width the shown window's layout gave.
  Adopt(4 * 32000, 0);
  e.wave()->setPointsToDraw(3 * 32000);
  e.handleMouseMove(48000, 1500, 0);
  const QImage shot = e.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((editortest::ArtifactDir() / "editor-window.png").string())));
  // 48000 samples at 32000 Hz is 1.5 s, which matches the label shown.
  EXPECT_EQ(e.timeLabel()->text(), "00:01.500");
}

}  // namespace
