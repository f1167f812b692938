#include "editor/wndStartup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <exception>
#include <iostream>

#include "editor/CDGrabber.h"
#include "editor/Desktop.h"
#include "editor/Dialogs.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"
#include "platform/vcl/Messages.h"
#include "platform/win/SingleInstance.h"

namespace wavesmith {

namespace {

QString TrForm(const char* text) { return QCoreApplication::translate("wndStartupClass", text); }
QString TrStartup(const char* text) { return QCoreApplication::translate("wndStartup", text); }

// What the main client posts to the window it finds by title, to bring it to the front.
constexpr uint32_t kRestoreMessage = WM_USER + 1;

void Trace(const char* line) { std::clog << line << std::endl; }

}  // namespace

QString ApplyProgramStyle() {
  // The forms were laid out in the Windows dialog font, Tahoma 8 pt (Debian's fonts-wine puts it
  // outside fontconfig's path); without it the start window's line would not fit its width.
  const QString tahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
  if (QFile::exists(tahoma) && QFontDatabase::addApplicationFont(tahoma) >= 0)
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));
  QStyle* style = QStyleFactory::create(QStringLiteral("Plastique"));
  if (!style) style = QStyleFactory::create(QStringLiteral("Fusion"));
  if (!style) return QApplication::style()->objectName();
  QApplication::setStyle(style);
  return style->objectName();
}

wndStartup::wndStartup(QWidget* parent) : QMainWindow(parent) {
  SetupForm();
  // Other processes find the editor by this title; the restore they post arrives on the
  // server's thread and is handed to this one.
  m_instance = std::make_unique<win::InstanceServer>();
  const bool listening =
      m_instance->Listen(kWindowClass, "Wave smith", [this](uint32_t message, intptr_t, intptr_t) {
        if (message != kRestoreMessage) return;
        QMetaObject::invokeMethod(this, [this] { Restore(); }, Qt::QueuedConnection);
      });
  if (!listening) Trace("wndStartup::wndStartup() - the title is held by another editor");
}

wndStartup::~wndStartup() {
  // No restore may reach a window that is going.
  m_instance->Stop();
  DestroyEditor();
}

void wndStartup::SetupForm() {
  setObjectName(QStringLiteral("wndStartupClass"));
  resize(321, 220);
  setMinimumSize(321, 220);
  setMaximumSize(321, 220);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setMouseTracking(true);
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setWindowTitle(TrForm("Wave smith"));

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  central->setGeometry(0, 0, 321, 201);
  auto* outer = new QVBoxLayout(central);
  outer->setObjectName(QStringLiteral("verticalLayout_2"));
  outer->setContentsMargins(6, 6, 6, 6);  // room for the whole line in 321 pixels
  auto* inner = new QVBoxLayout;
  inner->setObjectName(QStringLiteral("verticalLayout"));
  outer->addLayout(inner);

  auto* label = new QLabel(TrForm("Please choose which way would you like to start sound editing:"), central);
  label->setObjectName(QStringLiteral("Label1"));
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  label->setMaximumHeight(20);
  inner->addWidget(label);

  auto* grid = new QGridLayout;
  grid->setObjectName(QStringLiteral("gridLayout"));
  inner->addLayout(grid);
  struct Button {
    const char* name;
    const char* text;
    const char* tip;
    void (wndStartup::*slot)();
  };
  const Button buttons[] = {
      {"btnUseCD", "Use Audio CD", "Load an audio track from a CD.", &wndStartup::clickedUseCD},
      {"btnUseFile", "Use Audio File", "Load an audio file like .wav, .mp3, etc.", &wndStartup::clickedUseFile},
      {"btnUseMic", "Use Microphone", "Use microphone to record and then edit sound.", &wndStartup::clickedUseMic},
  };
  QWidget* previous = nullptr;
  for (int row = 0; row < 3; ++row) {
    const Button& b = buttons[row];
    auto* button = new QPushButton(TrForm(b.text), central);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setStatusTip(TrForm(b.tip));
    button->setMinimumSize(150, 35);
    button->setMouseTracking(true);
    grid->addWidget(button, row, 1);
    if (b.slot) connect(button, &QPushButton::clicked, this, b.slot);
    if (previous) setTabOrder(previous, button);
    previous = button;
  }
  grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
  grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("statusBar"));
  status->setSizeGripEnabled(false);  // the window has one size
  setStatusBar(status);
}

void wndStartup::CenterOnDesktop() {
  // The whole desktop, not the work area.
  wavesmith::CenterOnDesktop(*this);
}

bool wndStartup::Reachable() const { return m_instance && m_instance->Listening(); }

void wndStartup::Restore() {
  QWidget* top = m_editor && m_editor->isVisible() ? static_cast<QWidget*>(m_editor) : this;
  if (top->isMinimized()) top->showNormal();
  top->raise();
  top->activateWindow();
}

int wndStartup::CreateEditor() {
  if (m_editor) {
    Trace("wndStartup::CreateEditor() - m_editor!=NULL");
    return 1;
  }
  Trace("wndStartup::CreateEditor() - m_editor==NULL");
  m_editor = new wndEditor(this);
  connect(m_editor, &wndEditor::Closed, this, &wndStartup::handleEditorClosed);
  std::clog << "wndStartup::CreateEditor() - m_editor -> " << static_cast<const void*>(m_editor) << std::endl;
  return 0;
}

void wndStartup::DropGrabber() {
  if (!m_grabber) return;
  m_grabber->disconnect();
  delete m_grabber;
}

void wndStartup::DestroyEditor() {
  Trace("wndStartup::DestroyEditor() - begins..");
  DropGrabber();
  if (m_editor) {
    Trace("wndStartup::DestroyEditor() - m_editor!=NULL");
    try {
      wndEditor* editor = m_editor;
      m_editor = nullptr;
      editor->disconnect();
      disconnect(editor, nullptr, this, nullptr);
      delete editor;
    } catch (const std::exception& e) {
      std::clog << "wndStartup::DestroyEditor() - " << e.what() << std::endl;
    }
  }
  Trace("wndStartup::DestroyEditor() - finishes..");
}

void wndStartup::clickedUseFile() {
  Trace("wndStartup::clickedUseFile() - begins..");
  const QString name = AskOpenFileName(
      this, TrStartup("Open audio file"), m_lastDir,
      TrStartup("MP3 Audio File (*.mp3);;Wave File (*.wav);;Voxprobe File (*.tsh; *.spx);;All files (*.*)"));
  // Also after a cancel, when the name is empty.
  m_lastDir = QFileInfo(name).path();
  if (!name.isEmpty()) {
    CreateEditor();
    // A failed load leaves the editor hidden for the next choice; the loaders report their errors.
    if (m_editor->LoadFile(name) == 0) {
      m_editor->SetTitle(QFileInfo(name).fileName());
      m_editor->show();
    }
  }
  Trace("wndStartup::clickedUseFile() - finishes..");
}

void wndStartup::clickedUseMic() {
  Trace("wndStartup::clickedUseMic() - begins..");
  // The answer does not matter: however the box is closed, recording starts.
  ShowMessage(this, MessageKind::Information, TrStartup("Wave Smith"),
              TrStartup("Press OK, when you feel ready to start recording from the mic."));
  CreateEditor();
  m_editor->show();
  m_editor->Record();
  Trace("wndStartup::clickedUseMic() - finishes..");
}

void wndStartup::clickedUseCD() {
  Trace("wndStartup::clickedUseCD() - begins..");
  CreateEditor();
  QVector<short>& samples = m_editor->wave()->samples();
  samples.clear();
  // The chooser of an earlier start goes, and with it its hold on the drive.
  DropGrabber();
  m_grabber = new CDGrabber(samples, this);
  m_grabber->show();
  connect(m_grabber, &CDGrabber::NewWaveLoaded, this, &wndStartup::handleNewWave);
  Trace("wndStartup::clickedUseCD() - finishes..");
}

void wndStartup::handleNewWave(ulong sr, unsigned short br, unsigned short ch, int sn) {
  Trace("wndStartup::handleNewWave() - begins..");
  if (m_grabber) {
    if (m_editor) m_editor->SetTitle(m_grabber->LoadedTrackName());
    m_grabber->close();
    m_grabber->disconnect();
  }
  if (m_editor) {
    m_editor->handleNewWave(sr, br, ch, sn);
    m_editor->show();
  }
  Trace("wndStartup::handleNewWave() - finishes..");
}

void wndStartup::handleEditorClosed() {
  Trace("wndStartup::handleEditorClosed() - begins..");
  DropGrabber();
  // The editor deletes itself after Closed().
  if (m_editor) disconnect(this, nullptr, m_editor, nullptr);
  if (m_editor) disconnect(m_editor, nullptr, this, nullptr);
  m_editor = nullptr;
  Trace("wndStartup::handleEditorClosed() - finishes..");
}

}  // namespace wavesmith
