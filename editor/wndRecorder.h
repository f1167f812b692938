#pragma once
// wndRecorder: the small dialog shown while the microphone records. It counts the recorded time
// and offers the one way to end the recording; the recording itself belongs to the waveform view.
#include <QDialog>
#include <QString>
#include <cstdint>

#include "editor/WaveFormat.h"

class QLabel;
class QPushButton;

namespace wavesmith {

class wndRecorder : public QDialog {
  Q_OBJECT

 public:
  wndRecorder(const WaveFormat& format, QWidget* parent);

  QString TimeText() const;
  uint32_t Recorded() const { return m_recorded; }
  // "mm:ss.zzz" of a sample count; minutes go on past 59 (the form has no hour field).
  static QString ClockText(uint32_t recorded, uint32_t rate);

 signals:
  // The user wants the recording to end; may come more than once per recording.
  void stopRecord();

 public slots:
  void startRecord();
  void progRecord(int sample);
  void endRecord();
  void btnStop(bool);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* m_timeLabel = nullptr;
  QPushButton* m_btnStop = nullptr;
  WaveFormat m_format;
  uint32_t m_recorded = 0;
};

}  // namespace wavesmith
