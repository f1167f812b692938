#pragma once
// SoundProcessor: converts 16-bit mono samples from one rate to another with the Speex resampler,
// a chunk at a time, reporting progress and honouring a stop request between chunks. The file
// loaders make one per load; the CD reader keeps one and clears the stop flag before each grab.
#include <QObject>
#include <QVector>
#include <atomic>

namespace wavesmith {

class SoundProcessor : public QObject {
  Q_OBJECT

 public:
  explicit SoundProcessor(QObject* parent = nullptr);

  // Appends the conversion of `in` to `out`, `chunk` input samples per step. True when all of the
  // input was converted; false when stopped (what was converted stays in `out`) or when the
  // resampler or its work block cannot be had.
  bool Resample(const QVector<short>& in, QVector<short>& out, int inRate, int outRate, int chunk);

  bool Stopped() const { return m_stop; }
  // Resample never clears the flag: a stop pressed between two runs ends the next one too.
  void ClearStop() { m_stop = false; }

 signals:
  void startedResample(int max);
  void processResample(int done);
  void finishedResample();

 public slots:
  void Stop() { m_stop = true; }

 private:
  // Set from the user-interface thread while a grab may convert on another.
  std::atomic<bool> m_stop{false};
};

}  // namespace wavesmith
