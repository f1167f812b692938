#pragma once
// wndStartup: the start window. It asks how editing begins (an audio CD, an audio file or the
// microphone), owns at most one editor window and hands it the wave. Its title "Wave smith" is
// how the main client finds a running editor, through the platform's window lookup.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "editor/CDGrabber.h"

class QLabel;
class QPushButton;

namespace win {
class InstanceServer;
}

namespace wavesmith {

class wndEditor;

class wndStartup : public QMainWindow {
  Q_OBJECT

 public:
  // The class name under which the start window claims its title for lookups.
  static constexpr const char* kWindowClass = "WavesmithStartup";

  explicit wndStartup(QWidget* parent = nullptr);
  ~wndStartup() override;

  // 0 when a new (hidden) editor was made, 1 when one is there already.
  int CreateEditor();
  void DestroyEditor();
  // Moves the window to the middle of the whole desktop.
  void CenterOnDesktop();
  // Raises and activates the editor while one shows, else the start window.
  void Restore();

  wndEditor* editor() const { return m_editor; }
  CDGrabber* grabber() const { return m_grabber; }
  const QString& lastDir() const { return m_lastDir; }
  // True while this window holds its title for other processes' lookups.
  bool Reachable() const;

 public slots:
  void clickedUseCD();
  void clickedUseFile();
  void clickedUseMic();
  void handleNewWave(ulong sr, unsigned short br, unsigned short ch, int sn);
  void handleEditorClosed();

 private:
  void SetupForm();

  // The chooser loads into the editor's samples, so it never outlives the editor.
  void DropGrabber();

  wndEditor* m_editor = nullptr;
  QPointer<CDGrabber> m_grabber;
  QString m_lastDir = QStringLiteral(".");
  std::unique_ptr<win::InstanceServer> m_instance;
};

// The program's look: the Plastique style, Fusion where that plugin is missing, and the Windows
// dialog font. Returns the style's name.
QString ApplyProgramStyle();

}  // namespace wavesmith
