#pragma once
// wndEditor: the window in which one wave is edited — the waveform view with its scroll bar and
// time ruler, the playback, zoom and save commands, and the hand-off of the selection to the main
// client. Modal to the start window, which creates it hidden, fills it and shows it.
#include <QMainWindow>
#include <QString>
#include <QVector>

struct mpg123_handle_struct;
class QAction;
class QLabel;
class QScrollBar;

namespace wavesmith {

class LoadProgress;
class SoundProcessor;
class TimeDrawer;
class WaveForm;

class wndEditor : public QMainWindow {
  Q_OBJECT

 public:
  explicit wndEditor(QWidget* parent = nullptr);
  ~wndEditor() override;

  // "Wave Smith - " + name.
  void SetTitle(const QString& name);
  // Empties the wave and records from the microphone through the recorder dialog.
  void Record();

  WaveForm* wave() const { return m_wave; }
  QScrollBar* scroll() const { return m_scroll; }
  QLabel* zoomLabel() const { return m_zoomLabel; }
  QLabel* timeLabel() const { return m_timeLabel; }
  QAction* playAction() const { return m_actPlay; }
  QAction* stopAction() const { return m_actStop; }
  const QString& lastDir() const { return m_lastDir; }

  // The settings file: the save dialog's folder, one line of 8-bit text.
  static QString SettingsFile();

  // Loads a sound file into the wave by its ending, any letter case: "mp3", "wav", and the
  // editor's own "tsh" and "spx". 0 when loaded, else the loader's result (1 for other endings).
  int LoadFile(const QString& path);
  // 0 loaded; 1 the decoder failed, the conversion was cancelled or had no memory; 2 the decoder
  // delivers something other than signed 16-bit samples.
  int LoadMP3(const QString& path);
  // 0 loaded; 1 the file cannot be opened, the conversion was cancelled or had no memory; 2 no
  // valid RIFF/WAVE header, no data, or no buffer for them.
  int LoadWAV(const QString& path);
  // The editor's own ".tsh" and ".spx" files; results as LoadWAV's. A cut or damaged file gives
  // what lies before the damage.
  int LoadOwnFile(const QString& path);

  // Tests: called with each new decoder handle before it opens a file (null to remove).
  static void SetDecoderSetupHook(void (*hook)(mpg123_handle_struct*));

 signals:
  void Closed();

 public slots:
  void handleNewWave(ulong samplerate, unsigned short bitrate, unsigned short channels, int samplenum);
  void handlePTDChange(int points);
  void handleDisplayChange(int start, int pointstodraw);
  void handleMouseMove(int newSamplePos, int newMsecPos, int SampleValue);
  void SaveSelection();
  void StartPlay();
  void StopPlay();
  void PausePlay();
  void ZoomIn();
  void ZoomOut();
  void Normalize();
  void SendZORV();
  void handlePlaybackStarted();
  void handlePlaybackStopped();
  void handlePlaybackPaused();
  void handlePlaybackUnpaused();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateToolBars();
  void CreateMenus();
  // The zoom label and the scroll bar's steps for points shown in the view's width.
  void ShowZoom(long long points);
  void SetPlayState(const char* icon, const char* iconText, const char* tip, void (wndEditor::*slot)());
  // A "Wave Smith - Error" box.
  void LoadError(const QString& text);
  // The second stage of every load: `mono` at `rate` into the wave at the working rate, then the
  // wave adopted. 0, or 1 when cancelled or out of memory.
  int ConvertLoaded(SoundProcessor& processor, QVector<short>& mono, int rate, const QString& path);

  WaveForm* m_wave = nullptr;
  TimeDrawer* m_timeDrawer = nullptr;
  QScrollBar* m_scroll = nullptr;
  QLabel* m_zoomLabel = nullptr;
  QLabel* m_timeLabel = nullptr;
  int m_sampleCount = 0;
  QAction* m_actPlay = nullptr;
  QAction* m_actStop = nullptr;
  QAction* m_actSave = nullptr;
  QAction* m_actZoomIn = nullptr;
  QAction* m_actZoomOut = nullptr;
  QAction* m_actNormalize = nullptr;
  QAction* m_actExit = nullptr;
  QAction* m_actSend = nullptr;
  QString m_lastDir;
};

}  // namespace wavesmith
