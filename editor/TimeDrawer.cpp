/*
 * Holds a list of (x, text) labels; newData adds one, clearData empties the list, and both
 * repaint. paintEvent draws every label on one baseline, kept inside the strip.
 */
#include "editor/TimeDrawer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace wavesmith {

TimeDrawer::TimeDrawer(QWidget* parent) : QWidget(parent) {
  setPalette(QPalette(QColor(225, 225, 150)));
  setAutoFillBackground(true);
}

// x 5, w 40, width 300 gives -15, raised to 0; x 290 gives 270, and 270 + 40 > 300 moves it to
// 260.
int TimeDrawer::LabelLeft(int x, int w, int width) {
  int left = x - w / 2;
  if (left < 0)
    left = 0;
  else if (left + w > width)
    left = width - w;
  return left;
}

void TimeDrawer::clearData() {
  m_labels.clear();
  update();
}

void TimeDrawer::newData(int x, QString time) {
  m_labels.append({x, std::move(time)});
  update();
}

void TimeDrawer::paintEvent(QPaintEvent*) {
  if (m_labels.isEmpty()) return;
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int baseline = metrics.height() - 1;
  for (const auto& label : m_labels) {
    const int w = metrics.horizontalAdvance(label.text);
    painter.drawText(LabelLeft(label.x, w, width()), baseline, label.text);
  }
}

}  // namespace wavesmith
