/*
 * Builds the editor's main window around a WaveForm view, with a scroll bar above it, a time ruler
 * below, and zoom and time labels in the status bar. Commands from the actions go to the wave
 * view, and the view's signals come back to handlers that keep the scroll range and steps, the
 * zoom label and the play button's icon, tip and slot in step. The last folder used is read from a
 * settings file at start and written back on each save. SendZORV builds a media name from the
 * title and asks until every character passes Allowed, then uploads it.
 */
#include "editor/wndEditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cstring>
#include <iostream>

#include "editor/Desktop.h"
#include "editor/Dialogs.h"
#include "editor/TimeDrawer.h"
#include "editor/WaveForm.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Folders.h"

// The toolbar icons live in the library's built-in resources; a static library has to ask for
// them to be registered.
static void InitToolbarResources() { Q_INIT_RESOURCE(toolbar); }

namespace wavesmith {

namespace {

// All visible texts go through translation under the wndEditor context, including the title prefix
// and the shortcuts.
QString TrEditor(const char* text) { return QCoreApplication::translate("wndEditor", text); }

const char kTitlePrefix[] = "Wave Smith - ";
// At most this many bytes of the settings file are read as the last folder.
constexpr int kSettingsLimit = 2048;

// The letters, digits and signs a media name may hold, as bytes of the system code page
// (Windows-1250: 0xF5 and 0xFB are the Hungarian o and u with double acute).
bool Allowed(unsigned char c) {
  static const unsigned char accented[] = {0xF6, 0xFC, 0xF3, 0xF5, 0xFA, 0xE9, 0xE1, 0xFB, 0xED,
                                           0xD6, 0xDC, 0xD3, 0xD5, 0xDA, 0xC9, 0xC1, 0xDB, 0xCD};
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The zero check matters: strchr also finds the terminating null, which would otherwise let a
  // zero byte through.
  if (c != 0 && std::strchr(" _-.,()", c)) return true;
  return std::find(std::begin(accented), std::end(accented), c) != std::end(accented);
}

// A character outside the code page becomes '?', which is not allowed.
bool Allowed(QChar ch) { return Allowed(static_cast<unsigned char>(vcl::WideToAnsi(std::u16string(1, ch.unicode()))[0])); }

// An empty name passes, because all_of over no characters is true.
bool AllAllowed(const QString& name) {
  return std::all_of(name.begin(), name.end(), [](QChar c) { return Allowed(c); });
}

// Case-insensitive: "take.SPX" keeps its ending, while "take.wav" has one appended.
bool HasOwnEnding(const QString& name) {
  for (const char* ending : {".spx", ".tsh", ".mp3"})
    if (name.endsWith(ending, Qt::CaseInsensitive)) return true;
  return false;
}

// The first "*.ext" of a dialog filter; "*.*" and none give MP3.
QString FilterEnding(const QString& filter) {
  // Example: "Voxprobe File (*.tsh; *.spx)" gives ".tsh"; in "All files (*.*)" no word follows the
  // dot, so the result is ".mp3".
  const auto m = QRegularExpression(R"(\*(\.\w+))").match(filter);
  return m.hasMatch() ? m.captured(1) : QStringLiteral(".mp3");
}

}  // namespace

QString wndEditor::SettingsFile() {
  // Wavesmith.cfg in the user's configuration folder; decodeName turns the local 8-bit path into a
  // QString.
  return QFile::decodeName((win::UserConfigFolder() / "Wavesmith.cfg").c_str());
}

wndEditor::wndEditor(QWidget* parent) : QMainWindow(parent) {
  std::clog << "wndEditor::wndEditor() - begins.." << std::endl;
  InitToolbarResources();
  QFile settings(SettingsFile());
  // The whole content, up to the limit, is the folder path, with nothing trimmed; without a
  // readable file the program's folder is the first save folder.
  if (settings.open(QIODevice::ReadOnly | QIODevice::Text))
    m_lastDir = QFile::decodeName(settings.read(kSettingsLimit));
  else
    m_lastDir = QFile::decodeName(win::ProgramFolder().c_str());

  setWindowModality(Qt::WindowModal);
  auto* central = new QWidget(this);
  m_wave = new WaveForm(central);
  m_timeDrawer = new TimeDrawer(central);
  m_scroll = new QScrollBar(Qt::Horizontal, central);
  m_zoomLabel = new QLabel(TrEditor("Zoom: 100%"), this);
  m_timeLabel = new QLabel(TrEditor("00:00.000"), this);
  statusBar()->addPermanentWidget(m_timeLabel);
  statusBar()->addPermanentWidget(m_zoomLabel);

  // The actions must exist before the toolbars and menus, which only add them.
  CreateActions();
  CreateToolBars();
  CreateMenus();

  setWindowTitle(TrEditor("Wave Smith"));
  m_scroll->setFixedHeight(17);
  m_wave->setMinimumHeight(45);
  m_wave->setMinimumWidth(200);
  m_timeDrawer->setFixedHeight(15);
  auto* grid = new QGridLayout(central);
  grid->addWidget(m_scroll, 0, 1);
  grid->addWidget(m_wave, 1, 1);
  grid->addWidget(m_timeDrawer, 2, 1);
  grid->setRowStretch(1, 1);  // the wave takes the height
  setCentralWidget(central);
  resize(750, 400);
  // Centred on the whole desktop (every screen), as the start window and the chooser are.
  CenterOnDesktop(*this);

  std::clog << "wndEditor::wndEditor() - connecting.." << std::endl;
  connect(m_wave, &WaveForm::clearTimeLabels, m_timeDrawer, &TimeDrawer::clearData);
  connect(m_wave, &WaveForm::newTimeLabel, m_timeDrawer, &TimeDrawer::newData);
  // The scroll position and the view's start move together: this sends scrolling to the view, and
  // handleDisplayChange brings the view's own moves back to the bar.
  connect(m_scroll, &QScrollBar::valueChanged, m_wave, [this](int v) { m_wave->setStart(v); });
  connect(m_wave, &WaveForm::PointsToDrawChanged, this, &wndEditor::handlePTDChange);
  connect(m_wave, &WaveForm::DisplayChanged, this, &wndEditor::handleDisplayChange);
  connect(m_wave, &WaveForm::NewWaveLoaded, this, &wndEditor::handleNewWave);
  connect(m_wave, &WaveForm::MouseMoved, this, &wndEditor::handleMouseMove);
  connect(m_wave, &WaveForm::PlaybackStarted, this, &wndEditor::handlePlaybackStarted);
  connect(m_wave, &WaveForm::PlaybackStopped, this, &wndEditor::handlePlaybackStopped);
  connect(m_wave, &WaveForm::PlaybackPaused, this, &wndEditor::handlePlaybackPaused);
  connect(m_wave, &WaveForm::PlaybackUnpaused, this, &wndEditor::handlePlaybackUnpaused);
  std::clog << "wndEditor::wndEditor() - finishes.." << std::endl;
}

wndEditor::~wndEditor() { std::clog << "wndEditor::~wndEditor()" << std::endl; }

void wndEditor::CreateActions() {
  // One row per action; a null slot connects the action to closing the window.
  struct Row {
    QAction** action;
    const char* text;
    const char* shortcut;
    const char* icon;  // null: none
    const char* tip;
    void (wndEditor::*slot)();
  } rows[] = {
      {&m_actPlay, "&Play selection", "Alt+P", ":/toolbar/btnplay.png", "Play the currently selected part of the sound.",
       &wndEditor::StartPlay},
      {&m_actStop, "S&top playback", "Alt+S", ":/toolbar/btnstop.png", "Stop the currently running playback.",
       &wndEditor::StopPlay},
      {&m_actSave, "&Save selection...", "Ctrl+S", ":/toolbar/btnsave.png",
       "Save the currently selected part of the sound.", &wndEditor::SaveSelection},
      {&m_actZoomIn, "Zoom in", "Ctrl++", ":/toolbar/btnzoomin.png", "Zoom in by 120%", &wndEditor::ZoomIn},
      {&m_actZoomOut, "Zoom out", "Ctrl+-", ":/toolbar/btnzoomout.png", "Zoom out by 80%", &wndEditor::ZoomOut},
      {&m_actExit, "Exit", "Ctrl+Q", ":/toolbar/btnexit.png", "Exit application", nullptr},
      {&m_actNormalize, "&Normalize", "Ctrl+N", nullptr, "Normalize the sound volume.", &wndEditor::Normalize},
      {&m_actSend, "Send to zorv", "Ctrl+W", ":/toolbar/btnzorv.png", "Send the selected sound to the zorv server.",
       &wndEditor::SendZORV},
  };
  for (const auto& row : rows) {
    auto* a = new QAction(TrEditor(row.text), this);
    // Shortcuts also go through translation, so a translation can change them.
    a->setShortcut(QKeySequence(TrEditor(row.shortcut)));
    if (row.icon) a->setIcon(QIcon(row.icon));
    a->setStatusTip(TrEditor(row.tip));
    if (row.slot)
      connect(a, &QAction::triggered, this, row.slot);
    else
      connect(a, &QAction::triggered, this, &QWidget::close);
    *row.action = a;
  }
  // Stop is enabled only from handlePlaybackStarted until handlePlaybackStopped.
  m_actStop->setEnabled(false);
  // m_actNormalize stays out of every menu and toolbar: every adopted wave is normalised anyway.
}

void wndEditor::CreateToolBars() {
  QToolBar* edit = addToolBar(TrEditor("Edit toolbar"));
  edit->addAction(m_actSave);
  edit->addAction(m_actZoomIn);
  edit->addAction(m_actZoomOut);
  QToolBar* playback = addToolBar(TrEditor("Playback toolbar"));
  playback->addAction(m_actPlay);
  playback->addAction(m_actStop);
  QToolBar* zorv = addToolBar(TrEditor("ZORV toolbar"));
  zorv->addAction(m_actSend);
}

void wndEditor::CreateMenus() {
  QMenu* edit = menuBar()->addMenu(TrEditor("&Edit"));
  edit->addAction(m_actSave);
  edit->addAction(m_actZoomIn);
  edit->addAction(m_actZoomOut);
  edit->addSeparator();
  edit->addAction(m_actExit);
  QMenu* playback = menuBar()->addMenu(TrEditor("&Playback"));
  playback->addAction(m_actPlay);
  playback->addAction(m_actStop);
}

// SendZORV strips this same translated prefix to recover the name.
void wndEditor::SetTitle(const QString& name) { setWindowTitle(TrEditor(kTitlePrefix) + name); }

void wndEditor::Record() {
  // Cleared first, because the recording appends to the vector it is given and would otherwise
  // follow the loaded wave.
  m_wave->samples().clear();
  m_wave->StartRecord();
}

// --- the view's geometry

void wndEditor::ShowZoom(long long points) {
  // The width is at least 1, so a zero-width view never divides by zero. The steps are 3 and 15
  // pixels' worth of points: 44100 points on 750 pixels give 176 and 882.
  const long long w = std::max(m_wave->width(), 1);
  m_scroll->setSingleStep(static_cast<int>(points * 3 / w));
  m_scroll->setPageStep(static_cast<int>(points * 15 / w));
  // An integer ratio in the general form: a million and more in exponent form.
  m_zoomLabel->setText(TrEditor("Zoom ratio: ") + QString::number(static_cast<double>(points * 100 / w), 'g', 6) + "%");
}

void wndEditor::handleNewWave(ulong samplerate, unsigned short bitrate, unsigned short channels, int samplenum) {
  m_sampleCount = samplenum;
  m_scroll->setEnabled(true);
  m_scroll->setRange(0, samplenum);
  const long long w = std::max(m_wave->width(), 1);
  m_scroll->setSingleStep(static_cast<int>(m_wave->pointsToDraw() * 3LL / w));
  m_scroll->setPageStep(static_cast<int>(m_wave->pointsToDraw() * 15LL / w));
  m_wave->ReInitialize(WaveFormat::Make(static_cast<uint32_t>(samplerate), bitrate, channels));
  // Unlike ShowZoom, this label is worked out from the whole sample count rather than from
  // pointsToDraw.
  m_zoomLabel->setText(TrEditor("Zoom ratio: ") + QString::number(static_cast<double>(samplenum * 100LL / w), 'g', 6) +
                       "%");
  m_wave->Normalize();
}

void wndEditor::handlePTDChange(int points) {
  // Capped so that a full screen of points still fits: 10000 samples with 2000 shown gives the
  // range 0 to 8000.
  m_scroll->setRange(0, m_sampleCount - points);
  ShowZoom(points);
}

void wndEditor::handleDisplayChange(int start, int) { m_scroll->setValue(start); }

void wndEditor::handleMouseMove(int newSamplePos, int, int) { m_timeLabel->setText(m_wave->TimeText(newSamplePos)); }

void wndEditor::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Only a change of width matters, since points per pixel depend on the width. The layout is
  // activated first so the wave's width already has its new value when ShowZoom divides by it.
  if (event->size().width() == event->oldSize().width()) return;
  if (QLayout* grid = centralWidget() ? centralWidget()->layout() : nullptr) grid->activate();
  ShowZoom(m_wave->pointsToDraw());
}

// --- commands

void wndEditor::StartPlay() { m_wave->PlaySelection(); }
void wndEditor::PausePlay() { m_wave->PausePlayback(); }
void wndEditor::ZoomIn() { m_wave->ZoomBy(0.8); }
void wndEditor::ZoomOut() { m_wave->ZoomBy(1.2); }
void wndEditor::Normalize() { m_wave->Normalize(); }

void wndEditor::StopPlay() {
  m_wave->StopPlayback();
  // The toolbar is reset at once here and again on the view's PlaybackStopped; the handler sets
  // the same fixed values each time.
  handlePlaybackStopped();
}

void wndEditor::SetPlayState(const char* icon, const char* iconText, const char* tip, void (wndEditor::*slot)()) {
  m_actPlay->setIcon(QIcon(icon));
  m_actPlay->setIconText(TrEditor(iconText));  // the toolbar's; the menu entry keeps its text
  m_actPlay->setStatusTip(TrEditor(tip));
  // Every triggered connection of the play action is removed before the new one is made, so
  // exactly one slot runs per click.
  disconnect(m_actPlay, &QAction::triggered, nullptr, nullptr);
  connect(m_actPlay, &QAction::triggered, this, slot);
}

void wndEditor::handlePlaybackStarted() {
  m_actStop->setEnabled(true);
  SetPlayState(":/toolbar/btnpause.png", "&Pause playback", "Pause the currently running playback.",
               &wndEditor::PausePlay);
}

// Stop stays enabled while paused; the play button goes back to StartPlay.
void wndEditor::handlePlaybackPaused() {
  SetPlayState(":/toolbar/btnplay.png", "&Play selection", "Continue the currently paused playback.",
               &wndEditor::StartPlay);
}

void wndEditor::handlePlaybackUnpaused() {
  SetPlayState(":/toolbar/btnpause.png", "&Pause playback", "Pause the currently running playback.",
               &wndEditor::PausePlay);
}

void wndEditor::handlePlaybackStopped() {
  m_actStop->setEnabled(false);
  m_actPlay->setEnabled(true);
  SetPlayState(":/toolbar/btnplay.png", "&Play selection", "Play the currently selected part of the sound.",
               &wndEditor::StartPlay);
}

void wndEditor::SaveSelection() {
  QString filter;
  QString name = AskSaveFileName(this, TrEditor("Save selection as.."), m_lastDir,
                                 TrEditor("MP3 Audio File (*.mp3);;Voxprobe File (*.tsh; *.spx);;All files (*.*)"), &filter);
  // An empty name means nothing is saved and no settings change.
  if (name.isEmpty()) return;
  // The writer goes by the ending: a name without one of the three takes the chosen filter's.
  if (!HasOwnEnding(name)) name += FilterEnding(filter);
  // The folder is remembered and written to the settings file before the save itself, so it is
  // kept even when saving fails.
  m_lastDir = QFileInfo(name).absolutePath();
  // Written only when the configuration folder exists or could be made; otherwise only the value
  // in memory changes.
  if (win::EnsureUserConfigFolder()) {
    QFile settings(SettingsFile());
    if (settings.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
      settings.write(QFile::encodeName(m_lastDir));
      settings.flush();
      settings.close();
    }
  }
  // A zero return counts as success; the message goes to the window's status tip.
  if (m_wave->SaveSelection(name) == 0) setStatusTip(TrEditor("File successfully saved to ") + name);
}

void wndEditor::SendZORV() {
  const QString title = windowTitle();
  const QString prefix = TrEditor(kTitlePrefix);
  // The suggestion is the title after the prefix with disallowed characters dropped, and empty for
  // any other title. Example: "Wave Smith - my take!" suggests "my take".
  QString name;
  if (title.startsWith(prefix))
    for (QChar c : title.mid(prefix.size()))
      if (Allowed(c)) name += c;
  // Asks until the name passes or the dialog is cancelled; a rejected name is offered again for
  // editing.
  for (;;) {
    const auto answer = AskText(this, TrEditor("Name"), TrEditor("Please write in the name of the media, so you can recognize it later."),
                                name);
    if (!answer) return;
    name = *answer;
    if (AllAllowed(name)) break;
    ShowMessage(this, MessageKind::Critical, TrEditor("Error"),
                TrEditor("Sorry, only letters (a-z, A-Z), numbers (0-9), and the following characters ( _-.,() ) are "
                   "allowed in the name."));
  }
  m_wave->MediaUpload(name);
}

void wndEditor::closeEvent(QCloseEvent* event) {
  emit Closed();
  event->accept();
  // deleteLater leaves the deletion to the event loop, so the window still exists while the close
  // event finishes.
  deleteLater();
}

}  // namespace wavesmith
