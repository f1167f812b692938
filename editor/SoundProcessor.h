#pragma once
// SoundProcessor: converts 16-bit mono samples from one rate to another with the Speex resampler,
// a chunk at a time, reporting progress and honouring a stop request between chunks. The file
// loaders make one per load; the CD reader keeps one and clears the stop flag before each grab.
#include <QObject>
#include <QVector>
#include <atomic>

struct SpeexResamplerState_;
typedef struct SpeexResamplerState_ SpeexResamplerState;

namespace wavesmith {

class SoundProcessor : public QObject {
  Q_OBJECT

 public:
  explicit SoundProcessor(QObject* parent = nullptr);

  // Appends the conversion of `in` to `out`, `chunk` input samples per step. True when all of the
  // input was converted; false when stopped (what was converted from the start on stays in `out`)
  // or when the resampler or its work block cannot be had.
  //
  // A long input is converted in pieces on all cores, each piece on a resampler of its own that
  // starts at a point where the filter's phase is where one pass would have it, fed enough input
  // before the piece for its filter to hold what one pass would hold: the output equals one pass
  // sample for sample. Progress still counts every input sample once; the signals come from the
  // calling thread. `pieces` sets their number (1: one pass; 0: the cores' number for an input of
  // kPiecesFrom samples or more, else one pass).
  bool Resample(const QVector<short>& in, QVector<short>& out, int inRate, int outRate, int chunk, int pieces = 0);
  static constexpr int kPiecesFrom = 1 << 20;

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
  enum class PieceOutcome { Converted, Stopped, Failed, OnePass };
  PieceOutcome ResampleInPieces(const QVector<short>& in, QVector<short>& out, int inRate, int outRate, int chunk,
                                int pieces, SpeexResamplerState* first);

  // Set from the user-interface thread while a grab may convert on another.
  std::atomic<bool> m_stop{false};
};

}  // namespace wavesmith
