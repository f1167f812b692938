/*
 * Shows a clock of the recorded time while the waveform view records. startRecord resets the
 * count, progRecord adds each sample count and shows it as time at the format's rate. The Stop
 * button, endRecord and closing the dialog all emit stopRecord. endRecord closes the dialog, so
 * closeEvent emits it a second time.
 */
#include "editor/wndRecorder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavesmith {

namespace {
QString TrRecorder(const char* text) { return QCoreApplication::translate("wndRecorder", text); }
}  // namespace

wndRecorder::wndRecorder(const WaveFormat& format, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_format(format) {
  setWindowTitle(TrRecorder("Wave Smith"));
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(260, 130);

  m_timeLabel = new QLabel(QStringLiteral("00:00.000"), this);
  m_timeLabel->setAlignment(Qt::AlignCenter);
  QFont big = m_timeLabel->font();
  big.setPointSize(25);
  m_timeLabel->setFont(big);

  m_btnStop = new QPushButton(TrRecorder("Stop Record"), this);
  auto* info = new QLabel(TrRecorder("Press Stop button, when you are finished."), this);
  info->setAlignment(Qt::AlignCenter);
  // The dialog's width is fixed; a wider system font than the one it was laid out for wraps.
  info->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 8);
  layout->setSpacing(2);
  layout->addWidget(info);
  layout->addWidget(m_timeLabel);
  layout->addWidget(m_btnStop);

  connect(m_btnStop, &QPushButton::clicked, this, &wndRecorder::btnStop);
}

QString wndRecorder::TimeText() const { return m_timeLabel->text(); }

QString wndRecorder::ClockText(uint32_t recorded, uint32_t rate) {
  // Below 1000 the millisecond divisor rate / 1000 would be zero. For example, 70,500 samples at
  // 32000 give 2 s, and 70,500 / 32 = 2203, whose last three digits give "00:02.203".
  if (rate < 1000) return QStringLiteral("00:00.000");
  const uint32_t s = recorded / rate;
  const uint32_t ms = (recorded / (rate / 1000)) % 1000;
  return QStringLiteral("%1:%2.%3")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(ms, 3, 10, QLatin1Char('0'));
}

void wndRecorder::startRecord() {
  m_timeLabel->setText(QStringLiteral("00:00.000"));
  m_recorded = 0;
}

// The argument is a count of newly recorded samples, not a position; it is added to the total.
void wndRecorder::progRecord(int sample) {
  m_recorded += static_cast<uint32_t>(sample);
  m_timeLabel->setText(ClockText(m_recorded, m_format.rate));
}

void wndRecorder::btnStop(bool) { emit stopRecord(); }

void wndRecorder::endRecord() {
  emit stopRecord();
  close();
}

void wndRecorder::closeEvent(QCloseEvent* event) {
  emit stopRecord();
  QDialog::closeEvent(event);
}

}  // namespace wavesmith
