#include "editor/qzPlayer.h"

#include <algorithm>
#include <cstring>

namespace wavesmith {

namespace {

// Marks a buffer that holds samples of the play range.
constexpr uintptr_t kHoldsRange = 1;

}  // namespace

qzPlayer::qzPlayer(const WaveFormat& format) : m_format(format) {}

qzPlayer::~qzPlayer() {
  // Already done by EngineDeleter; the engine ends while this part still exists, and a
  // recording's objects go with the player.
  Teardown();
}

void qzPlayer::Stop(IOType _type) {
  qzSoundCard::Stop(_type);
  if (_type != IOInput) return;
  FreeBuffers(IOInput);
  std::lock_guard<std::mutex> g(m_lock);
  m_codec.reset();
  m_gainControl.reset();
}

void qzPlayer::SetRange(short* buffstart, int start, int length) {
  m_data = buffstart + start;
  m_start = start;
  m_length = static_cast<uint32_t>(length) * m_format.blockAlign;
}

void qzPlayer::Play(short* buffstart, int start, int length) {
  if (IsPaused()) {
    Resume();
    return;
  }
  // A running output is stopped and drained before the range changes (not under the lock: the
  // drain waits for the loop, whose hooks take it). A buffer that came back in between would
  // otherwise be refilled from the new range and counted, then dropped uncounted by the stop, and
  // the new playback would wait for it for ever.
  WaitForDrain(IOOutput);
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_position = 0;
    m_rangeBuffers = 0;
    SetRange(buffstart, start, length);
  }
  RangeSet();
  Setup(IOOutput, m_format, kBuffers);
  Start(IOOutput);
}

void qzPlayer::Jump(short* buffstart, int start, int length, bool forced) {
  std::lock_guard<std::mutex> g(m_lock);
  if (buffstart + start != m_data || forced) m_position = 0;
  SetRange(buffstart, start, length);
}

qzPlayer::Range qzPlayer::PlayRange() {
  std::lock_guard<std::mutex> g(m_lock);
  const uint32_t align = m_format.blockAlign ? m_format.blockAlign : 1;
  return {m_start, static_cast<int>(m_length / align), static_cast<int>(m_position / align)};
}

void qzPlayer::Pause() { qzSoundCard::Pause(); }

void qzPlayer::Rec(QVector<short>& buff) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_target = &buff;
  }
  Setup(IOInput, m_format, kBuffers);
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto* device = static_cast<media::WaveInDevice*>(Device(IOInput).handle.get());
    m_gainControl = std::make_unique<MicGainControl>(MicGainControl::kFullVolume, device);
    m_codec = std::make_unique<SpeexCodec>(m_format);
    m_codec->PreprocessCtl(SPEEX_PREPROCESS_SET_DENOISE, 1);
    m_codec->PreprocessCtl(SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -30);
  }
  Start(IOInput);
}

int qzPlayer::ThOutputProcess(ThreadMessage* msg) {
  media::WaveBuffer& buffer = *msg->buffer;
  std::lock_guard<std::mutex> g(m_lock);
  // A stop returns the buffers unplayed and none goes back: a refill now would only move the
  // position through a range that a Play waiting for this drain has just set.
  if (IsStoppingOutput()) return 0;
  if (buffer.user == kHoldsRange) --m_rangeBuffers;
  buffer.user = 0;
  if (m_position >= m_length) {
    // The whole range is out: stop once the last buffer that holds some of it has played. Until
    // then the returned buffers go back as silence.
    if (m_rangeBuffers <= 0) {
      qzSoundCard::Stop(IOOutput);
      return 0;
    }
    std::fill(buffer.data.begin(), buffer.data.end(), 0);
    return 0;
  }
  emit playProgress(m_start + static_cast<int>(m_position / m_format.blockAlign));
  const size_t size = buffer.data.size();
  const size_t part = std::min<size_t>(size, m_length - m_position);
  std::memcpy(buffer.data.data(), reinterpret_cast<const char*>(m_data) + m_position, part);
  std::fill(buffer.data.begin() + static_cast<std::ptrdiff_t>(part), buffer.data.end(), 0);
  m_position += static_cast<uint32_t>(part);
  buffer.user = kHoldsRange;
  ++m_rangeBuffers;
  return 0;
}

int qzPlayer::ThInputProcess(ThreadMessage* msg) {
  media::WaveBuffer& buffer = *msg->buffer;
  std::lock_guard<std::mutex> g(m_lock);
  auto* samples = reinterpret_cast<int16_t*>(buffer.data.data());
  const int count = static_cast<int>(buffer.recorded / m_format.blockAlign);
  bool preprocessed = true;
  if (m_codec) {
    try {
      m_codec->Preprocess(samples);
    } catch (...) {
      preprocessed = false;
    }
  }
  if (m_gainControl && preprocessed) {
    try {
      m_gainControl->Process(samples, count, false);
    } catch (...) {
    }
  }
  if (m_target) {
    for (int i = 0; i < count; ++i) m_target->append(samples[i]);
  }
  emit recProgress(count);
  return 0;
}

int qzPlayer::ThOutputOpen(ThreadMessage*) {
  emit playStarted();
  return 0;
}

int qzPlayer::ThOutputClose(ThreadMessage*) {
  emit playStopped();
  return 0;
}

int qzPlayer::ThInputOpen(ThreadMessage*) {
  emit recStarted();
  return 0;
}

int qzPlayer::ThInputClose(ThreadMessage*) {
  emit recStopped();
  return 0;
}

}  // namespace wavesmith
