#pragma once
// qzPlayer: the editor's play and record object. Its hooks fill playback buffers from a range of
// samples in the caller's memory and append recorded samples (noise-reduced, then gain-controlled)
// to the caller's vector. The slots run on the user-interface thread; the signals are emitted on
// the sound thread, so Qt queues them to their receivers.
#include <QVector>
#include <memory>
#include <mutex>

#include "editor/MicGainControl.h"
#include "editor/SpeexCodec.h"
#include "editor/qzSoundCard.h"

namespace wavesmith {

class qzPlayer : public qzSoundCard {
  Q_OBJECT

 public:
  static constexpr int kBuffers = 8;

  explicit qzPlayer(const WaveFormat& format);
  ~qzPlayer() override;

  // Held by the hooks for one buffer: the owner holds it to read the recording's vector while a
  // recording runs.
  std::mutex& Lock() { return m_lock; }
  // The play range as the hooks see it, in samples: its first sample's index in the caller's
  // buffer, its length, and how much of it has gone to the device.
  struct Range {
    int start = 0;
    int length = 0;
    int position = 0;
  };
  Range PlayRange();

 signals:
  void playStarted();
  void playStopped();
  void playProgress(int nextsample);
  void recStarted();
  void recStopped();
  void recProgress(int);

 public slots:
  // Output when no type is given. Stopping the input also frees its buffers once drained and
  // releases the recording's codec and gain control.
  void Stop(IOType _type = IOOutput);
  // Plays length samples from buffstart + start after 160 ms of silence; while paused only resumes.
  void Play(short* buffstart, int start, int length);
  // Changes the range under a running playback; the position stays unless the first sample
  // moves or forced is true.
  void Jump(short* buffstart, int start, int length, bool forced = false);
  void Pause();
  // Records into buff (appending) until Stop(IOInput).
  void Rec(QVector<short>& buff);

 protected:
  int ThInputOpen(ThreadMessage* msg) override;
  int ThInputProcess(ThreadMessage* msg) override;
  int ThInputClose(ThreadMessage* msg) override;
  int ThOutputOpen(ThreadMessage* msg) override;
  int ThOutputProcess(ThreadMessage* msg) override;
  int ThOutputClose(ThreadMessage* msg) override;

 protected:
  // Called by Play once the new range is set, before the output is set up (tests hold the
  // user-interface thread here).
  virtual void RangeSet() {}

 private:
  void SetRange(short* buffstart, int start, int length);

  WaveFormat m_format;
  const short* m_data = nullptr;
  uint32_t m_length = 0;    // bytes
  uint32_t m_position = 0;  // bytes handed to the device
  int m_start = 0;          // samples
  QVector<short>* m_target = nullptr;
  std::unique_ptr<MicGainControl> m_gainControl;
  std::unique_ptr<SpeexCodec> m_codec;
  // Buffers on the device that hold samples of the range: the output stops when the last is back.
  int m_rangeBuffers = 0;
  std::mutex m_lock;
};

}  // namespace wavesmith
