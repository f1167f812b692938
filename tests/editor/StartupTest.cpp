// The start window offscreen, with the player on the simulated devices in virtual time: its form
// (fixed, centred, titled), the one editor that every choice makes or reuses, the microphone
// choice however its box is closed, the trace lines, the restore message from another process's
// lookup by title, and the program itself found by that title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardItemModel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "editor/CDGrabber.h"
#include "editor/CdSupport.h"
#include "editor/Dialogs.h"
#include "editor/EngineSupport.h"
#include "editor/UiSupport.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"
#include "editor/wndRecorder.h"
#include "editor/QCDTrackView.h"
#include "editor/wndStartup.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "platform/win/SingleInstance.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using editortest::Await;
using wavesmith::wndEditor;
using wavesmith::wndStartup;

namespace {

class StartupTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
  }
  // The start window and any editor under it are deleted on the test thread through
  // DestroyOnThisThread, which keeps advancing the virtual clock on a helper thread until the
  // reset returns; if the test never made a window, the reset has nothing to delete.
  void TearDown() override { editortest::DestroyOnThisThread(startup_, *clock_); }
  wndStartup& Startup() {
    // The window is built on first use, so a test can call ApplyProgramStyle before construction;
    // later calls return the same window until startup_ is reset, after which a fresh one is made.
    if (!startup_) startup_ = std::make_unique<wndStartup>();
    return *startup_;
  }
  // An editor's sound thread waits on the program clock while the editor goes.
  void WhileTimeMoves(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    // The mover advances virtual time by 100 per step with a 2 ms real pause, so the clock keeps
    // moving for as long as work runs.
    std::thread mover([&] {
      while (!done) {
        clock_->Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    work();
    // done is set only after work returns, so time never stops partway through; the join must come
    // before returning because the lambda holds done by reference.
    done = true;
    mover.join();
  }
  // findChildren searches the whole tree under the start window, so a hidden editor still counts.
  int EditorCount() { return Startup().findChildren<wndEditor*>().size(); }
  // Answers the next message box with close once it shows; returns its title and text.
  void CloseNextBox(std::function<void(QMessageBox&)> close, QString* title, QString* text) {
    // The timer has no parent; once it has handled one box it stops and deletes itself with
    // deleteLater, and it must be started before the call that opens the box, because that call
    // returns only after the box is closed.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A tick that comes before the box is showing returns without stopping, so polling goes on
      // every 5 ms.
      if (!box || !box->isVisible()) return;
      // Stopping before close keeps a later tick from acting on the same box a second time.
      poll->stop();
      poll->deleteLater();
      *title = box->windowTitle();
      *text = box->text();
      close(*box);
    });
    poll->start(5);
  }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440, 6000)};
  std::shared_ptr<media::MemoryMicControl> mic_ = std::make_shared<media::MemoryMicControl>(20000);
  media::ScopedMicControl micScope_{mic_};
  // startup_ is declared last, so it is destroyed before the clock and the simulated devices;
  // TearDown normally empties it earlier.
  std::unique_ptr<wndStartup> startup_;
};

TEST_F(StartupTest, TheFormIsFixedCentredAndTitled) {
  // The style is applied before Startup() builds the window, so the window's sizes come from the
  // program style.
  wavesmith::ApplyProgramStyle();  // as the program starts
  wndStartup& w = Startup();
  w.CenterOnDesktop();
  w.show();
  EXPECT_EQ(w.windowTitle(), "Wave smith");
  auto* line = w.findChild<QLabel*>("Label1");
  ASSERT_NE(line, nullptr);
  EXPECT_GE(line->width(), line->sizeHint().width()) << "the line is cut";
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // The window is centred on the virtual desktop at its fixed 321×220 size with integer halves: a
  // 1920×1080 desktop gives (799, 430).
  EXPECT_EQ(w.pos(), QPoint((desktop.width() - 321) / 2, (desktop.height() - 220) / 2));
  w.resize(500, 400);
  // The resize is ignored, because the minimum and maximum sizes are the same.
  EXPECT_EQ(w.size(), QSize(321, 220));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());

  const struct {
    const char* name;
    const char* text;
    const char* tip;
  } buttons[] = {
      {"btnUseCD", "Use Audio CD", "Load an audio track from a CD."},
      {"btnUseFile", "Use Audio File", "Load an audio file like .wav, .mp3, etc."},
      {"btnUseMic", "Use Microphone", "Use microphone to record and then edit sound."},
  };
  QWidget* previous = nullptr;
  for (const auto& b : buttons) {
    auto* button = w.findChild<QPushButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.text);
    EXPECT_EQ(button->statusTip(), b.tip);
    // Each button must follow the one before it in the focus chain, so tab order runs CD, then
    // File, then Mic.
    if (previous) {
      EXPECT_EQ(previous->nextInFocusChain(), button) << b.name;
    }
    previous = button;
  }

  const QImage shot = w.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((editortest::ArtifactDir() / "startup.png").string())));
}

TEST_F(StartupTest, TheProgramLooksPlastiqueOrFusionWithoutThePlugin) {
  // plastique is expected only when the style factory offers it, matched without regard to case;
  // otherwise fusion is expected, and the object name is compared in lower case.
  const QString expected = QStyleFactory::keys().contains("Plastique", Qt::CaseInsensitive) ? "plastique" : "fusion";
  EXPECT_EQ(wavesmith::ApplyProgramStyle(), expected);
  EXPECT_EQ(QApplication::style()->objectName(), expected);
}

TEST_F(StartupTest, OneEditorIsMadeAndReusedUntilItCloses) {
  std::ostringstream trace;
  // std::clog is redirected so that CreateEditor's trace lines are captured; the old buffer is
  // restored before the checks on the text.
  std::streambuf* old = std::clog.rdbuf(trace.rdbuf());
  wndStartup& w = Startup();
  // CreateEditor returns 0 when it makes a new editor and 1 when it reuses the existing one.
  EXPECT_EQ(w.CreateEditor(), 0);
  wndEditor* first = w.editor();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(w.CreateEditor(), 1);
  EXPECT_EQ(w.editor(), first);
  EXPECT_EQ(EditorCount(), 1);
  std::clog.rdbuf(old);
  std::ostringstream address;
  // The editor's address is printed through a void pointer, so it has the same form the trace line
  // is expected to contain.
  address << static_cast<const void*>(first);
  const std::string lines = trace.str();
  EXPECT_NE(lines.find("wndStartup::CreateEditor() - m_editor==NULL\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("wndStartup::CreateEditor() - m_editor -> " + address.str() + "\n"), std::string::npos);
  EXPECT_NE(lines.find("wndStartup::CreateEditor() - m_editor!=NULL\n"), std::string::npos);

  // A closed editor is forgotten and deletes itself; the next choice makes a new one.
  QPointer<wndEditor> alive(first);
  first->show();
  // Closing the editor clears the start window's pointer at once, while the object itself goes
  // only when posted DeferredDelete events run; those are flushed while time moves, and the
  // QPointer then reads null.
  first->close();
  EXPECT_EQ(w.editor(), nullptr);
  WhileTimeMoves([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(w.CreateEditor(), 0);
  // DestroyEditor also runs while time moves, and it leaves no wndEditor child behind.
  WhileTimeMoves([&] { w.DestroyEditor(); });
  EXPECT_EQ(w.editor(), nullptr);
  EXPECT_EQ(EditorCount(), 0);
}

// A mono 16-bit WAV file at 32000 Hz of n samples.
void WriteWav(const fs::path& path, int n) {
  std::string b = "RIFF";
  // u appends v little-endian in width bytes.
  auto u = [&b](uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size is 36 header bytes after that field plus 2n data bytes.
  u(36 + 2 * n, 4);
  b += "WAVEfmt ";
  // fmt chunk of 16 bytes: PCM (1), mono, 32000 Hz, byte rate 64000 (32000 × 2), block align 2, 16
  // bits.
  u(16, 4), u(1, 2), u(1, 2), u(32000, 4), u(64000, 4), u(2, 2), u(16, 2);
  b += "data";
  u(2 * n, 4);
  // The samples form a sawtooth with a period of 64, running from -9600 up to 9300 in steps of
  // 300.
  for (int i = 0; i < n; ++i) u(static_cast<uint16_t>((i % 64) * 300 - 9600), 2);
  testsupport::WriteFileBytes(path, b);
}

TEST_F(StartupTest, TheFileChoiceMakesOneEditorAndShowsItOnlyAfterALoad) {
  fs::create_directories(tmp_.path() / "sounds" / "more");
  const fs::path broken = tmp_.path() / "sounds" / "broken.wav";
  testsupport::WriteFileBytes(broken, "not a wave");
  const fs::path good = tmp_.path() / "sounds" / "more" / "tone.wav";
  WriteWav(good, 16000);

  std::vector<std::string> asked;  // the folders the dialog started in
  QString answer;
  int errors = 0;
  // Only two hooks are set here: the first counts every error message, and the fourth stands in
  // for the open-file dialog, checking its caption and filter, recording the folder it starts in
  // and returning answer.
  wavesmith::ScopedDialogHooks hooks({
      [&](wavesmith::MessageKind, const QString&, const QString&) { ++errors; },
      nullptr,
      nullptr,
      [&](const QString& caption, const QString& dir, const QString& filter) {
        EXPECT_EQ(caption.toStdString(), "Open audio file");
        EXPECT_EQ(filter.toStdString(),
                  "MP3 Audio File (*.mp3);;Wave File (*.wav);;Voxprobe File (*.tsh; *.spx);;All files (*.*)");
        asked.push_back(dir.toStdString());
        return answer;
      },
  });
  wndStartup& w = Startup();
  const fs::path sounds = tmp_.path() / "sounds";
  // The folder part of the answer, also of a cancel's empty one, is where the next dialog starts.
  const struct {
    fs::path file;  // empty: the dialog is cancelled
    std::string startDir;
    std::string lastDir;
    bool shown;
    int editors;
  } steps[] = {
      {{}, ".", "", false, 0},
      {broken, "", sounds.string(), false, 1},
      {{}, sounds.string(), "", false, 1},
      {good, "", (sounds / "more").string(), true, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file.string());
    answer = QString::fromStdString(step.file.string());
    w.clickedUseFile();
    EXPECT_EQ(asked.back(), step.startDir);
    EXPECT_EQ(w.lastDir().toStdString(), step.lastDir);
    EXPECT_EQ(EditorCount(), step.editors);
    EXPECT_EQ(w.editor() && w.editor()->isVisible(), step.shown);
  }
  // Only the broken file leads to an error message, and it leads to exactly one.
  EXPECT_EQ(errors, 1) << "the loader reports the broken file";
  EXPECT_EQ(w.editor()->windowTitle().toStdString(), "Wave Smith - tone.wav");
  // The editor holds the 16000 samples that WriteWav wrote.
  EXPECT_EQ(w.editor()->wave()->samples().size(), 16000);
}

TEST_F(StartupTest, TheMicrophoneChoiceRecordsHoweverItsBoxIsClosed) {
  const struct {
    const char* how;
    std::function<void(QMessageBox&)> close;
  } closers[] = {
      {"OK", [](QMessageBox& b) { b.button(QMessageBox::Ok)->click(); }},
      {"Escape",
       [](QMessageBox& b) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&b, &esc);
       }},
      {"close", [](QMessageBox& b) { b.close(); }},
  };
  for (const auto& c : closers) {
    SCOPED_TRACE(c.how);
    QString title, text;
    // The closer is armed before the click, because clickedUseMic shows the modal box and returns
    // only once the box is closed.
    CloseNextBox(c.close, &title, &text);
    Startup().clickedUseMic();
    EXPECT_EQ(title, "Wave Smith");
    EXPECT_EQ(text, "Press OK, when you feel ready to start recording from the mic.");
    wndEditor* e = Startup().editor();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->windowTitle(), "Wave Smith");
    ASSERT_NE(e->wave()->recordWnd(), nullptr);
    EXPECT_TRUE(e->wave()->recordWnd()->isVisible());
    EXPECT_EQ(e->wave()->recordWnd()->windowTitle(), "Wave Smith");
    EXPECT_EQ(EditorCount(), 1);
    // The start window is destroyed after each closer, so the next round starts from a new window
    // with no editor.
    editortest::DestroyOnThisThread(startup_, *clock_);
  }
}

TEST_F(StartupTest, TwoCdStartsLeaveOneChooserAndTheTrackGoesToTheEditor) {
  // A disc image with three tracks is written and served as the only drive for the rest of the
  // test.
  const auto image = editortest::WriteLevelDisc(tmp_.path() / "disc.img", {1, 1, 2}, "CD");
  testsupport::ScopedCdDrives drives({image});
  wndStartup& w = Startup();
  w.show();
  w.clickedUseCD();
  QPointer<wavesmith::CDGrabber> first = w.grabber();
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  // One descriptor is open on the image while the first chooser is showing.
  EXPECT_EQ(editortest::OpenDescriptors(image), 1);
  w.clickedUseCD();
  EXPECT_TRUE(first.isNull()) << "the earlier chooser is deleted";
  EXPECT_EQ(w.findChildren<wavesmith::CDGrabber*>().size(), 1);
  // The second start deletes the earlier chooser and closes its descriptor, so the count stays at
  // one.
  EXPECT_EQ(editortest::OpenDescriptors(image), 1) << "the first chooser's drive is closed";
  EXPECT_EQ(EditorCount(), 1);
  ASSERT_NE(w.editor(), nullptr);
  EXPECT_FALSE(w.editor()->isVisible()) << "hidden until a track arrives";

  wavesmith::CDGrabber* chooser = w.grabber();
  wavesmith::QCDTrackView* view = chooser->trackView();
  // Row 2 is the third track, which gives the "Track 3" title.
  view->selectionModel()->select(view->model()->index(2, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  chooser->loadButton()->click();
  wndEditor* e = w.editor();
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->windowTitle().toStdString(), "Wave Smith - Track 3");
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_EQ(editortest::OpenDescriptors(image), 0) << "the chooser closed its drive";
  // About two seconds at 32000 Hz are expected, within 64 samples.
  EXPECT_NEAR(e->wave()->samples().size(), 64000, 64);
  EXPECT_EQ(EditorCount(), 1);
  // The chooser loads into the editor's samples: it goes with the editor.
  QPointer<wavesmith::CDGrabber> kept(chooser);
  e->close();
  // The chooser is gone as soon as close returns, before any posted deletes run.
  EXPECT_TRUE(kept.isNull());
  WhileTimeMoves([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}

TEST_F(StartupTest, AnotherProcessFindsTheEditorByTitleAndRaisesIt) {
  wndStartup& w = Startup();
  ASSERT_TRUE(w.Reachable());
  w.show();
  QWidget other;
  other.show();
  // The probe is a separate process; exit code 0 means it found the target window.
  const auto lookUp = [] {
    return QProcess::execute(QString::fromUtf8(ZORV_LOOKUP_PROBE), QStringList());
  };
  // The start window while no editor shows, then the editor.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QWidget* expected = &w;
    if (round == 1) {
      w.CreateEditor();
      w.editor()->show();
      expected = w.editor();
    }
    // Another window is made active first, so that the raise performed by the lookup can be seen.
    other.activateWindow();
    ASSERT_TRUE(Await([&] { return QApplication::activeWindow() == &other; }));
    ASSERT_EQ(lookUp(), 0);
    EXPECT_TRUE(Await([&] { return QApplication::activeWindow() == expected; }));
  }
}

TEST_F(StartupTest, TheProgramStartsBesideTheMainClientAndClaimsItsTitle) {
  const fs::path program(ZORV_WAVESMITH_PROGRAM);
  EXPECT_EQ(program.parent_path(), fs::path(ZORV_MAIN_CLIENT_PROGRAM).parent_path() / "Wavesmith");
  EXPECT_EQ(program.filename(), "Wavesmith");
  // Before the program starts, no window with that title exists.
  EXPECT_EQ(win::FindRemoteWindow("", "Wave smith"), 0u);

  QProcess editor;
  editor.setProcessChannelMode(QProcess::ForwardedChannels);
  editor.start(QString::fromStdString(program.string()), QStringList());
  ASSERT_TRUE(editor.waitForStarted(30000));
  win::RemoteWindow found = 0;
  // The search uses the title in capitals and is still expected to find the window titled "Wave
  // smith".
  EXPECT_TRUE(Await([&] { return (found = win::FindRemoteWindow("", "WAVE SMITH")) != 0; }));
  if (found) {
    // The message is posted to the found window and the post must succeed; the window is then
    // closed remotely.
    EXPECT_TRUE(win::PostRemoteMessage(found, WM_USER + 1, 0, 0));
    win::CloseRemoteWindow(found);
  }
  // The process is terminated whether or not the window was found, and must finish within 30 s.
  editor.terminate();
  EXPECT_TRUE(editor.waitForFinished(30000));
}

}  // namespace
