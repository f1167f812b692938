/*
 * Shows the wave as a min/max envelope with one vertical line per pixel column, green and blue
 * markers for the selection, the areas outside it dimmed, and a red play cursor. It owns the
 * sample buffer, a summary that answers per-column min/max queries, a recorder dialog and a player
 * engine. The view is m_points samples from m_start; setStart and setPointsToDraw keep it inside
 * the buffer and announce changes through signals. Clicks play parts of the wave, drags move the
 * selection lines, and the context menu zooms about the pointer or places a line there. Recording
 * hands the buffer to the player and extends the summary as data arrive; stopping re-initialises
 * the view at 32000 Hz mono and normalises.
 */
#include "editor/WaveForm.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "editor/qzPlayer.h"
#include "editor/wndRecorder.h"

namespace wavesmith {

namespace {

QString TrWaveForm(const char* text) { return QCoreApplication::translate("WaveForm", text); }

const QColor kBackground(250, 250, 200);
// The near box is 12 columns wide: a line at column 100 is near from column 94 to 105.
constexpr int kNearLeft = 6;   // a line is "near" from its column - 6 ...
constexpr int kNearRight = 5;  // ... to its column + 5
// A release within 2 pixels of the press counts as a click, not a drag.
constexpr int kClickSlack = 2;
// Normalize scales the largest magnitude to this value.
constexpr int kPeak = 30000;

}  // namespace

WaveForm::WaveForm(QWidget* parent) : QWidget(parent) {
  // Each context-menu action is created with this widget as its parent, so Qt deletes it with the
  // widget.
  struct ActionRow {
    QAction** action;
    const char* text;
    const char* tip;
    void (WaveForm::*slot)();
  } rows[] = {
      {&m_actPlaceStart, "Place selection start", "Place start of the selection here.", &WaveForm::PlaceStart},
      {&m_actPlaceEnd, "Place selection end", "Place end of the selection here.", &WaveForm::PlaceEnd},
      {&m_actZoomInHere, "Zoom in", "Zoom in here by 150%", &WaveForm::ZoomIn},
      {&m_actZoomOutHere, "Zoom out", "Zoom out from here by 50%", &WaveForm::ZoomOut},
  };
  for (const auto& row : rows) {
    *row.action = new QAction(TrWaveForm(row.text), this);
    (*row.action)->setStatusTip(TrWaveForm(row.tip));
    connect(*row.action, &QAction::triggered, this, row.slot);
  }

  QPalette pal = palette();
  pal.setColor(backgroundRole(), kBackground);
  setPalette(pal);
  setAutoFillBackground(true);
  setMouseTracking(true);
  setStatusTip(TrWaveForm("Drag the green line(start) and blue line(end) to change selection."));

  // The recorder is made first so the player's recording signals can be connected to it.
  CreateRecordWnd(m_format);
  CreatePlayer(m_format, m_recordWnd);
}

WaveForm::~WaveForm() {
  // The player's threads end first: a recorder deleted while one of them still emits to it can
  // lose the queued call Qt was posting to it.
  DestroyPlayer();
  DestroyRecordWnd();
}

void WaveForm::CreateRecordWnd(const WaveFormat& format) {
  // A second call keeps the existing dialog.
  if (m_recordWnd) return;
  m_recordWnd = new wndRecorder(format, this);
  connect(m_recordWnd, &wndRecorder::stopRecord, this, &WaveForm::StopRecord);
}

void WaveForm::CreatePlayer(const WaveFormat& format, wndRecorder* receiver) {
  if (m_player) return;
  m_player = MakeEngine<qzPlayer>(format);
  if (receiver) {
    connect(m_player.get(), &qzPlayer::recStarted, receiver, &wndRecorder::startRecord);
    connect(m_player.get(), &qzPlayer::recProgress, receiver, &wndRecorder::progRecord);
    connect(m_player.get(), &qzPlayer::recStopped, receiver, &wndRecorder::endRecord);
  }
  connect(m_player.get(), &qzPlayer::playStarted, this, &WaveForm::playStarted);
  connect(m_player.get(), &qzPlayer::playStopped, this, &WaveForm::playStopped);
  connect(m_player.get(), &qzPlayer::playProgress, this, &WaveForm::playProgress);
  // The summary follows the buffer while a recording appends to it.
  connect(m_player.get(), &qzPlayer::recProgress, this, [this](int) { ExtendSummary(); });
}

void WaveForm::DestroyRecordWnd() {
  if (!m_recordWnd) return;
  // Signals in both directions are cut before deletion.
  m_recordWnd->disconnect();
  disconnect(m_recordWnd, nullptr, this, nullptr);
  delete m_recordWnd;
  m_recordWnd = nullptr;
}

void WaveForm::DestroyPlayer() {
  if (!m_player) return;
  m_player->disconnect();
  // Disconnected first so nothing the player emits during teardown reaches this widget.
  m_player.reset();
}

void WaveForm::ExtendSummary() {
  if (!m_summaryGrows || !m_player) return;
  // The player appends to m_samples while recording, so the summary reads the buffer under the
  // player's lock.
  std::lock_guard<std::mutex> g(m_player->Lock());
  m_summary.Extend(m_samples.constData(), static_cast<size_t>(m_samples.size()));
}

void WaveForm::ReInitialize(const WaveFormat& format) {
  m_format = WaveFormat::Make(format.rate, format.bits, format.channels);
  const int size = Size();
  m_points = size;
  // The selection starts as the middle third: a size of 900 gives 300..600; 2LL keeps 2 × size
  // from overflowing int for large buffers.
  m_selStart = size / 3;
  m_selEnd = static_cast<int>((2LL * size) / 3);
  // During a recording the summary already covers the earlier samples, so it is only extended.
  if (m_summaryGrows)
    m_summary.Extend(m_samples.constData(), static_cast<size_t>(size));
  else
    m_summary.Rebuild(m_samples.constData(), static_cast<size_t>(size));
  setStartAndPoints(0, size);
  // Does nothing when a player already exists.
  CreatePlayer(format);
  update();
}

// With Spp() of 2.5 and m_start 1000, column 10 maps to sample 1025.
int WaveForm::SampleAt(int x) const { return m_start + static_cast<int>(x * Spp()); }

// The division truncates toward zero, so samples just left of m_start still fall in column 0.
int WaveForm::ColumnOf(int sample) const { return static_cast<int>((sample - m_start) / Spp()); }

bool WaveForm::Near(int lineSample, const QPoint& p) const {
  const int x = ColumnOf(lineSample);
  return QRect(x - kNearLeft, 0, kNearLeft + kNearRight + 1, height()).contains(p);
}

void WaveForm::setStart(int start, bool update) {
  if (m_samples.isEmpty()) return;
  // The start is clamped to [0, Size() - m_points]: size 10000, 2000 points and a request of 9000
  // give 8000.
  const int last = std::max(Size() - m_points, 0);
  m_start = start < 0 ? 0 : std::min(start, last);
  // Signals and repaint happen only when the start differs from the last one announced.
  if (m_start == m_announcedStart) return;
  emit DisplayChanged(m_start, m_points);
  emit StartChanged(m_start);
  m_announcedStart = m_start;
  if (update) this->update();
}

void WaveForm::setPointsToDraw(int points, bool update) {
  // At least two samples per column: a 500-pixel width means at least 1000 points.
  const int least = 2 * width();
  m_points = points < least ? least : std::min(points, Size());
  if (m_points == m_announcedPoints) return;
  // Keeps the centre: shrinking from 4000 to 2000 points moves the start right by 1000, then
  // clamps it into the buffer.
  m_start += (m_announcedPoints - m_points) / 2;
  m_start = std::max(std::min(m_start, Size() - m_points), 0);
  emit DisplayChanged(m_start, m_points);
  emit PointsToDrawChanged(m_points);
  m_announcedPoints = m_points;
  if (update) this->update();
}

void WaveForm::setStartAndPoints(int start, int points) {
  // The start is set first without a repaint, then the width is set, and both are drawn in one
  // update.
  setStart(start, false);
  setPointsToDraw(points, false);
  update();
}

void WaveForm::ZoomBy(double factor) {
  setPointsToDraw(static_cast<int>(m_points * factor), true);
  const int length = m_selEnd - m_selStart;
  // With 2000 points and a selection 500..1000, the start becomes 500 - 750 = -250, which setStart
  // raises to 0.
  if (length < m_points)
    setStart(m_selStart - (m_points - length) / 2, true);
  else
    setStart(m_selStart - 1, true);
}

void WaveForm::ZoomHere(double factor) {
  // The sample under the pointer is found before zooming; the 64-bit product avoids overflow of
  // m_mouseX × m_points.
  const int centre = m_start + static_cast<int>(static_cast<int64_t>(m_mouseX) * m_points / Width());
  setPointsToDraw(static_cast<int>(m_points * factor), true);
  setStart(centre - m_points / 2, true);
}

// A factor of 0.5 halves the samples shown, and 1.5 shows half as many again.
void WaveForm::ZoomIn() { ZoomHere(0.5); }

void WaveForm::ZoomOut() { ZoomHere(1.5); }

void WaveForm::SetSelection(int start, int end) {
  m_selStart = start;
  m_selEnd = end;
  update();
}

void WaveForm::PlaceStart() {
  const int old = m_selStart;
  // Uses the pointer column last seen by mouseMoveEvent, where the context menu was opened.
  m_selStart = SampleAt(m_mouseX);
  if (m_selStart != old) update();
  // While playing, the new range replaces the one being played.
  if (IsPlaying()) Play(m_selStart, m_selEnd - m_selStart, false);
  emit changedJelolesStart(m_selStart);
}

void WaveForm::PlaceEnd() {
  const int old = m_selEnd;
  m_selEnd = SampleAt(m_mouseX);
  if (m_selEnd != old) update();
  if (IsPlaying()) Play(m_selStart, m_selEnd - m_selStart, false);
  emit changedJelolesEnd(m_selEnd);
}

QString WaveForm::TimeText(int sample) const {
  const uint32_t rate = m_format.rate;
  // Below 1000 Hz, rate / 1000 would be 0 and the ms division would fail.
  if (rate < 1000) return {};
  const uint32_t s = static_cast<uint32_t>(sample);
  const uint32_t seconds = s / rate;
  const uint32_t minutes = seconds / 60;
  if (minutes >= 60) return {};
  // At 32000 Hz, sample 80000 gives 2 s and 80000 / 32 % 1000 = 500, so the label is "00:02.500";
  // an hour or more gives no label.
  const uint32_t ms = (s / (rate / 1000)) % 1000;
  return QStringLiteral("%1:%2.%3")
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(ms, 3, 10, QLatin1Char('0'));
}

bool WaveForm::IsPlaying() const { return m_player && m_player->IsPlaying(); }

bool WaveForm::IsPaused() const { return m_player && m_player->IsPaused(); }

void WaveForm::Normalize() {
  int peak = 0;
  // Taken as int so -32768 counts as 32768.
  for (short v : m_samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // Silence has no peak to scale to.
  if (peak > 0) {
    const double factor = static_cast<double>(kPeak) / peak;
    // A peak of 15000 gives factor 2, so -15000 becomes -30000; the summary is mapped with the
    // same function so its min/max match the buffer without a rebuild.
    auto scale = [factor](int16_t v) { return static_cast<int16_t>(factor * v); };
    for (short& v : m_samples) v = scale(v);
    m_summary.Map(scale);
  }
  update();
}

// --- playback

void WaveForm::Play(int start, int length, bool forced) {
  std::clog << "WaveForm::Play() - begins.." << std::endl;
  // The player reads the range straight from the buffer: only samples of the wave go to it.
  const int64_t size = Size();
  // The range is clipped to the buffer: start -100, length 500 and size 300 give 0..300.
  const int64_t first = std::max<int64_t>(start, 0);
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(start) + length, size);
  if (m_samples.isEmpty() || !m_player || first >= end) {
    std::clog << "WaveForm::Play(1) - finishes.." << std::endl;
    return;
  }
  short* data = m_samples.data();
  // While playing, Jump redirects the running playback instead of starting a new one.
  if (IsPlaying())
    m_player->Jump(data, static_cast<int>(first), static_cast<int>(end - first), forced);
  else
    m_player->Play(data, static_cast<int>(first), static_cast<int>(end - first));
  std::clog << "WaveForm::Play() - finishes.." << std::endl;
}

void WaveForm::PlaySelection() {
  std::clog << "WaveForm::PlaySelection() - begins.." << std::endl;
  if (IsPaused()) UnPausePlayback();
  // Eight blocks of rate / 50 samples, 160 ms: 5120 samples at 32000 Hz; shorter or reversed
  // selections only emit PlaybackStopped.
  const uint32_t least = (m_format.rate / 50) * 8;
  if (m_selStart < m_selEnd && static_cast<uint32_t>(m_selEnd - m_selStart) > least) {
    // Scrolls so the selection start is on screen.
    if (m_selStart < m_start || m_selStart > m_start + m_points) setStart(m_selStart - 1, true);
    Play(m_selStart, m_selEnd - m_selStart, false);
  } else {
    emit PlaybackStopped();
  }
  std::clog << "WaveForm::PlaySelection() - finishes.." << std::endl;
}

void WaveForm::StopPlayback() {
  if (m_player) m_player->Stop(IOOutput);
}

void WaveForm::PausePlayback() {
  if (m_player) m_player->Pause();
  emit PlaybackPaused();
}

void WaveForm::UnPausePlayback() {
  if (!IsPaused()) return;
  // Calls the qzSoundCard version of Resume explicitly.
  m_player->qzSoundCard::Resume();
  emit PlaybackUnpaused();
}

void WaveForm::playStarted() {
  std::cout << "Playback Started" << std::endl;
  emit PlaybackStarted();
}

void WaveForm::playStopped() {
  std::cout << "Playback Stopped" << std::endl;
  update();
  emit PlaybackStopped();
}

void WaveForm::playProgress(int nextsample) {
  m_playPos = nextsample;
  const int column = ColumnOf(nextsample);
  // Repaints only when the cursor reaches a new column.
  if (column != m_cursorColumn) {
    update();
    m_cursorColumn = column;
  }
  emit PlaybackProgress(nextsample);
}

// --- recording

void WaveForm::StartRecord() {
  std::clog << "WaveForm::StartRecord() - begins.." << std::endl;
  // Also keeps paintEvent from drawing while the buffer grows.
  m_recording = true;
  // The summary restarts empty and grows on each recProgress through ExtendSummary.
  m_summary.Clear();
  m_summaryGrows = true;
  m_player->Rec(m_samples);
  // Centres the dialog over this widget in the parent's coordinates.
  m_recordWnd->move(x() + (width() - m_recordWnd->width()) / 2, y() + (height() - m_recordWnd->height()) / 2);
  m_recordWnd->show();
  std::clog << "WaveForm::StartRecord() - finishes.." << std::endl;
}

void WaveForm::StopRecord() {
  // The dialog asks up to three times per recording.
  if (!m_recording) return;
  std::clog << "WaveForm::StopRecord() - begins.." << std::endl;
  m_recording = false;
  // Input stops before the buffer is adopted, at a fixed 16-bit mono 32000 Hz.
  m_player->Stop(IOInput);
  ReInitialize(WaveFormat::Make(32000, 16, 1));
  // Cleared after ReInitialize has extended the summary over the final buffer, so later
  // re-initialisations rebuild it.
  m_summaryGrows = false;
  Normalize();
  // The editor adopts the recording like a loaded wave, so its scroll bar covers it.
  emit NewWaveLoaded(m_format.rate, m_format.bits, m_format.channels, Size());
  std::clog << "WaveForm::StopRecord() - finishes.." << std::endl;
}

// --- mouse and keys

void WaveForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The start line is tested first, so it wins when both lines are near the press.
  if (Near(m_selStart, event->pos())) {
    m_dragStart = true;
    setCursor(Qt::SizeHorCursor);
  } else if (Near(m_selEnd, event->pos())) {
    m_dragEnd = true;
    setCursor(Qt::SizeHorCursor);
  }
  // The press position lets the release tell a click from a drag.
  m_pressX = event->x();
  m_pressY = event->y();
}

void WaveForm::mouseMoveEvent(QMouseEvent* event) {
  if (m_samples.isEmpty()) return;
  m_mouseX = std::clamp(event->x(), 0, width());
  m_mouseY = event->y();
  if (Near(m_selStart, event->pos())) {
    setCursor(Qt::SizeHorCursor);
    QToolTip::showText(event->globalPos(), TrWaveForm("Click here to play 4 seconds from this point"), this);
  } else if (Near(m_selEnd, event->pos())) {
    setCursor(Qt::SizeHorCursor);
    QToolTip::showText(event->globalPos(), TrWaveForm("Click here to play 4 seconds before this point"), this);
  } else if (!m_dragStart && !m_dragEnd) {
    setCursor(Qt::ArrowCursor);
    setToolTip(QString());
    QToolTip::hideText();
  }
  // The rest runs only when the pointer changed column.
  if (m_mouseX == m_lastMouseX) return;
  // A start drag repaints only after moving more than 1 pixel, the same test paintEvent uses to
  // show the dragged line.
  if (m_dragEnd || (m_dragStart && std::abs(m_mouseX - m_pressX) > 1)) update();
  m_lastMouseX = m_mouseX;
  // Column W, and columns past the wave's end, report the last sample.
  m_mouseSample = std::min(SampleAt(m_mouseX), Size() - 1);
  // Widened to 64 bits before × 1000; sample 48000 at 32000 Hz gives 1500 ms.
  m_mouseMsec = static_cast<int>(static_cast<uint64_t>(static_cast<uint32_t>(m_mouseSample)) * 1000 / m_format.rate);
  emit MouseMoved(m_mouseSample, m_mouseMsec, -static_cast<int>(m_samples[m_mouseSample]));
}

void WaveForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->x();
  const int s = SampleAt(x);
  const int size = Size();
  const int rate = static_cast<int>(m_format.rate);
  // Clicks near the start line play 4 s from it; near the end line, the 4 s before it; left of the
  // end, up to the end; otherwise, to the wave's end. At 32000 Hz with the end at 200000, the
  // second case plays 128000 samples from 72000.
  if (std::abs(x - m_pressX) <= kClickSlack) {
    m_dragStart = m_dragEnd = false;
    if (Near(m_selStart, event->pos())) {
      const int a = std::max(m_selStart, 0);
      Play(a, std::min(4 * rate, size - a), true);
    } else if (Near(m_selEnd, event->pos())) {
      const int a = std::max(m_selEnd - 4 * rate, 0);
      Play(a, std::min(4 * rate, size - a), false);
    } else if (s <= m_selEnd) {
      Play(std::max(s, 0), std::min(m_selEnd - s, size), false);
    } else {
      Play(std::max(s, 0), size - std::max(s, 0), false);
    }
  } else if (m_dragStart) {
    m_dragStart = false;
    const int old = m_selStart;
    // The start is kept at 1 or more; the end, below at most Size() - 1.
    m_selStart = std::max(s, 1);
    if (s != old) update();
    emit changedJelolesStart(m_selStart);
    if (IsPlaying()) {
      Play(m_selStart, m_selEnd - m_selStart, false);
      // A paused playback resumes on the new range.
      if (IsPaused()) UnPausePlayback();
    }
  } else if (m_dragEnd) {
    m_dragEnd = false;
    const int old = m_selEnd;
    m_selEnd = std::min(s, size - 1);
    if (s != old) update();
    emit changedJelolesEnd(m_selEnd);
    if (IsPlaying()) Play(m_selStart, m_selEnd - m_selStart, false);
  }
}

void WaveForm::keyPressEvent(QKeyEvent* event) {
  // Shift moves ten times as far.
  const int step = (event->modifiers() & Qt::ShiftModifier) ? 10000 : 1000;
  switch (event->key()) {
    case Qt::Key_Plus:
      // These keys change nothing here: they only emit the wanted width or start for a connected
      // receiver to apply; 0.9 zooms in and 1.1 zooms out.
      emit PointsToDrawChanged(static_cast<int>(m_points * 0.9));
      break;
    case Qt::Key_Minus:
      emit PointsToDrawChanged(static_cast<int>(m_points * 1.1));
      break;
    case Qt::Key_Left:
      emit StartChanged(m_start - step);
      break;
    case Qt::Key_Right:
      emit StartChanged(m_start + step);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void WaveForm::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(m_actZoomInHere);
  menu.addAction(m_actZoomOutHere);
  menu.addSeparator();
  menu.addAction(m_actPlaceStart);
  menu.addAction(m_actPlaceEnd);
  // exec blocks until an action is chosen; the zoom and place actions then use the last pointer
  // column.
  menu.exec(event->globalPos());
}

// --- painting

void WaveForm::DrawEnvelope(QPainter& painter) {
  const int W = width();
  const double spp = Spp();
  // Maps the 16-bit span onto the height; after the translate, positive samples are drawn below
  // the middle line.
  const float scale = static_cast<float>(height()) / 65535.0f;
  const int64_t size = Size();
  const short* samples = m_samples.constData();
  QVector<QLineF> lines;
  // Columns 0 through W, so W + 1 lines.
  lines.reserve(W + 1);
  for (int i = 0; i <= W; ++i) {
    // Column i covers the samples from j0 up to, but not including, j0 + spp.
    const int64_t j0 = m_start + static_cast<int64_t>(i * spp);
    const double limit = static_cast<double>(j0) + spp;
    int16_t mn = 0, mx = 0;
    if (m_scanEnvelope) {
      bool any = false;
      for (int64_t j = j0; static_cast<double>(j) < limit && j < size; ++j) {
        if (!any || samples[j] > mx) mx = samples[j];
        if (!any || samples[j] < mn) mn = samples[j];
        any = true;
      }
      // Columns past the wave's end draw nothing.
      if (!any) continue;
    } else {
      // The scan's range: every j with j < limit, never past the last sample.
      const int64_t end = std::min(static_cast<int64_t>(std::ceil(limit)), size);
      // An empty range draws nothing, as the scan would.
      if (j0 < 0 || j0 >= end) continue;
      const auto r = m_summary.MinMax(samples, static_cast<size_t>(j0), static_cast<size_t>(end));
      mn = r.min;
      mx = r.max;
    }
    // One vertical line from the column's maximum to its minimum.
    lines.append(QLineF(i, mx * scale, i, mn * scale));
  }
  painter.drawLines(lines);
}

void WaveForm::DrawLineMarker(QPainter& painter, int x) {
  const int h2 = height() / 2;
  painter.drawLine(x, -h2, x, h2);
  // A short bar and a small cross mark the top of the line.
  painter.drawLine(x - 6, -h2 + 4, x + 6, -h2 + 4);
  painter.drawLine(x - 3, -h2 + 1, x + 3, -h2 + 7);
  painter.drawLine(x - 3, -h2 + 7, x + 3, -h2 + 1);
}

void WaveForm::paintEvent(QPaintEvent*) {
  // Nothing is drawn while the buffer is being recorded into.
  if (m_samples.isEmpty() || m_recording) return;
  const int W = width(), H = height();
  // The labels are cleared and sent again on every paint, so the strip matches the view.
  emit clearTimeLabels();
  QPainter painter(this);
  painter.translate(0, H / 2);
  DrawEnvelope(painter);
  painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::DashLine));
  painter.drawLine(0, 0, W + 1, 0);
  emit newTimeLabel(0, TimeText(m_start));
  emit newTimeLabel(W, TimeText(m_start + m_points));

  int selStart = m_selStart, selEnd = m_selEnd;
  // During a drag the line follows the pointer; the selection itself changes only on release.
  const bool dragged = std::abs(m_mouseX - m_pressX) > 1;
  if (m_dragStart && dragged) selStart = SampleAt(m_mouseX);
  if (m_dragEnd && dragged) selEnd = SampleAt(m_mouseX);

  const int top = -(H / 2);
  painter.setOpacity(0.45);
  // The areas outside the selection are dimmed by painting the background over them at 45%
  // opacity.
  painter.fillRect(QRect(QPoint(0, top), QPoint(ColumnOf(selStart), top + H)), kBackground);
  painter.fillRect(QRect(QPoint(ColumnOf(selEnd), top), QPoint(W, top + H)), kBackground);
  painter.setOpacity(1.0);
  painter.setRenderHint(QPainter::Antialiasing, true);

  const int shownEnd = m_start + m_points;
  // Markers are drawn only strictly inside the view; -1 marks no line.
  if (selStart != -1 && selStart > m_start && selStart < shownEnd) {
    const int x = ColumnOf(selStart);
    painter.setPen(QPen(QColor(0, 255, 0), 2.0, Qt::SolidLine));
    DrawLineMarker(painter, x);
    emit newTimeLabel(x, TimeText(selStart));
  }
  if (selEnd != -1 && selEnd > m_start && selEnd < shownEnd) {
    const int x = ColumnOf(selEnd);
    painter.setPen(QPen(QColor(0, 0, 255), 2.5, Qt::SolidLine));
    DrawLineMarker(painter, x);
    emit newTimeLabel(x, TimeText(selEnd));
  }
  if (IsPlaying() && m_playPos > m_start && m_playPos < shownEnd) {
    const int x = ColumnOf(m_playPos);
    painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine));
    painter.drawLine(x, top, x, top + H);
  }
  emit DisplayChanged(m_start, m_points);
}

}  // namespace wavesmith
