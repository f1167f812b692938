#pragma once
// WaveForm: the view in the middle of the editor. It owns the edited wave and the selection (a
// green start line and a blue end line), draws the wave's envelope, and drives playback and
// recording through its own player and recorder dialog. The player's signals come from its sound
// thread and reach the view queued on the user-interface thread.
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "editor/EnginePtr.h"
#include "editor/WaveFormat.h"
#include "editor/WaveSummary.h"

class QAction;
class QPainter;

namespace wavesmith {

class qzPlayer;
class wndRecorder;

class WaveForm : public QWidget {
  Q_OBJECT

 public:
  explicit WaveForm(QWidget* parent = nullptr);
  ~WaveForm() override;

  // The buffer that the loaders and the recording fill; ReInitialize adopts what it holds.
  QVector<short>& samples() { return m_samples; }
  int start() const { return m_start; }
  int pointsToDraw() const { return m_points; }
  int selectionStart() const { return m_selStart; }
  int selectionEnd() const { return m_selEnd; }
  const WaveFormat& format() const { return m_format; }
  qzPlayer* player() const { return m_player.get(); }
  wndRecorder* recordWnd() const { return m_recordWnd; }

  void ReInitialize(const WaveFormat& format);
  void StartRecord();
  void ZoomBy(double factor);
  void Normalize();
  // "mm:ss.zzz" of a sample position; empty from 60 minutes on.
  QString TimeText(int sample) const;
  bool IsPlaying() const;
  bool IsPaused() const;
  // Plays length samples from start; the range is first cut to the wave.
  void Play(int start, int length, bool forced);
  // Places both lines of the selection (the loaders and the tests).
  void SetSelection(int start, int end);

  // Writes the selection to a file: by the name's ending (".spx", ".tsh", ".mp3", any letter
  // case), or in one of the three formats. 0 written, 1 not (the user has been told why).
  int SaveSelection(const QString& name);
  int SaveMP3(const QString& name);
  int SaveRaw(const QString& name);
  int SaveSpeex(const QString& name);
  // Hands the selection to the main client: an MP3 and a command file naming it in the private
  // temporary folder, and the shell's "open" on the command file. Always 0.
  int MediaUpload(const QString& name);

  // Draws the envelope by scanning every column's samples instead of from the summary (the
  // lines are the same; the benchmark and the tests compare the two).
  void SetScanEnvelope(bool scan) { m_scanEnvelope = scan; }

 signals:
  void MouseMoved(int newSamplePos, int newMsecPos, int SampleValue);
  void DisplayChanged(int startSample, int paintedSample);
  void StartChanged(int start);
  void PointsToDrawChanged(int points);
  void NewWaveLoaded(ulong samplerate, unsigned short bitrate, unsigned short channels, int samplenum);
  void changedJelolesStart(int);
  void changedJelolesEnd(int);
  void clearTimeLabels();
  void newTimeLabel(int x, QString text);
  void PlaybackPaused();
  void PlaybackUnpaused();
  void PlaybackStarted();
  void PlaybackStopped();
  void PlaybackProgress(int nextsample);

 public slots:
  void PlaySelection();
  void StopPlayback();
  void StopRecord();
  void PausePlayback();
  void UnPausePlayback();
  void setStart(int start, bool update = true);
  void setPointsToDraw(int points, bool update = true);
  void setStartAndPoints(int start, int points);

 private slots:
  void playStarted();
  void playStopped();
  void playProgress(int nextsample);
  void PlaceEnd();
  void PlaceStart();
  void ZoomIn();
  void ZoomOut();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateRecordWnd(const WaveFormat& format);
  void CreatePlayer(const WaveFormat& format, wndRecorder* receiver = nullptr);
  void DestroyRecordWnd();
  void DestroyPlayer();
  int Size() const { return m_samples.size(); }
  // A view not laid out yet counts as one pixel wide, so no geometry divides by zero.
  int Width() const { return std::max(width(), 1); }
  double Spp() const { return static_cast<double>(m_points) / Width(); }
  // The sample shown at column x, and the column of sample s.
  int SampleAt(int x) const;
  int ColumnOf(int sample) const;
  bool Near(int lineSample, const QPoint& p) const;
  void ZoomHere(double factor);
  void DrawEnvelope(QPainter& painter);
  void DrawLineMarker(QPainter& painter, int x);
  void ExtendSummary();
  // The selection's samples [first, end) cut to the wave; false, after telling the user, when it
  // holds none. inclusiveEnd takes the end line's own sample too.
  bool SelectionToSave(bool inclusiveEnd, int& first, int& end);
  void SaveError(const QString& text, bool warning = false);

  QVector<short> m_samples;
  WaveFormat m_format = WaveFormat::Working();
  int m_start = 0;
  int m_points = 10000;
  int m_lastMouseX = 0;
  int m_mouseSample = 0;
  int m_mouseMsec = 0;
  int m_selStart = -1;
  int m_selEnd = -1;
  int m_pressX = 0, m_pressY = 0;
  int m_mouseX = 0, m_mouseY = 0;
  int m_playPos = 0;
  EnginePtr<qzPlayer> m_player;
  wndRecorder* m_recordWnd = nullptr;
  bool m_dragStart = false, m_dragEnd = false;
  QAction* m_actPlaceStart = nullptr;
  QAction* m_actPlaceEnd = nullptr;
  QAction* m_actZoomInHere = nullptr;
  QAction* m_actZoomOutHere = nullptr;
  bool m_recording = false;

  // The last start and point count announced and the last play-cursor column, kept per view.
  int m_announcedStart = 0;
  int m_announcedPoints = 0;
  int m_cursorColumn = 0;
  // Min/max levels of m_samples for the envelope; while recording it grows with the buffer.
  WaveSummary m_summary;
  bool m_summaryGrows = false;
  bool m_scanEnvelope = false;
};

}  // namespace wavesmith
