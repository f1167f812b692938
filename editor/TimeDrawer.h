#pragma once
// TimeDrawer: the strip under the wave on which the waveform view places its time labels. Each
// label is centred on its x, moved inside the strip where it would stick out.
#include <QString>
#include <QVector>
#include <QWidget>

namespace wavesmith {

class TimeDrawer : public QWidget {
  Q_OBJECT

 public:
  struct TimeLabel {
    int x = 0;
    QString text;
  };

  explicit TimeDrawer(QWidget* parent);

  const QVector<TimeLabel>& Labels() const { return m_labels; }
  // Left edge of a label w pixels wide centred on x in a strip `width` pixels wide.
  static int LabelLeft(int x, int w, int width);

 public slots:
  void clearData();
  void newData(int x, QString time);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVector<TimeLabel> m_labels;
};

}  // namespace wavesmith
