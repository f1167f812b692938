#include "editor/SoundProcessor.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>

namespace wavesmith {

namespace {

constexpr int kQuality = 10;

struct ResamplerDeleter {
  void operator()(SpeexResamplerState* s) const { speex_resampler_destroy(s); }
};

}  // namespace

SoundProcessor::SoundProcessor(QObject* parent) : QObject(parent) {}

bool SoundProcessor::Resample(const QVector<short>& in, QVector<short>& out, int inRate, int outRate, int chunk) {
  std::clog << "SoundProcessor::Resample() - begins.." << std::endl;
  std::clog << "SoundProcessor::Resample() - in.size = " << in.size() << std::endl;
  std::clog << "SoundProcessor::Resample() - insamplerate = " << inRate << std::endl;
  std::clog << "SoundProcessor::Resample() - outsamplerate = " << outRate << std::endl;
  emit startedResample(in.size());

  // Speex refuses rates of 0 (and negative ones would wrap): no resampler, nothing converted.
  int err = 0;
  std::unique_ptr<SpeexResamplerState, ResamplerDeleter> st;
  if (inRate > 0 && outRate > 0 && chunk > 0)
    st.reset(speex_resampler_init(1, static_cast<spx_uint32_t>(inRate), static_cast<spx_uint32_t>(outRate), kQuality,
                                  &err));
  std::clog << "SoundProcessor::Resample() - speex_resampler_init() ends: " << static_cast<const void*>(st.get())
            << std::endl;
  std::unique_ptr<short[]> block(st ? new (std::nothrow) short[static_cast<size_t>(chunk)] : nullptr);
  std::clog << "SoundProcessor::Resample() - tmpout: " << static_cast<const void*>(block.get()) << std::endl;
  if (!block) {
    std::clog << "SoundProcessor::Resample(alloc failed) - finishes.." << std::endl;
    return false;
  }

  // The whole output at once, so an hour of sound is not copied by repeated growth.
  const long long expected = static_cast<long long>(in.size()) * outRate / inRate + chunk;
  const long long want = std::min<long long>(out.size() + expected, std::numeric_limits<int>::max() / 2);
  if (want > out.capacity()) out.reserve(static_cast<int>(want));

  const int size = in.size();
  int pos = 0;
  while (pos < size) {
    spx_uint32_t consumed = static_cast<spx_uint32_t>(std::min(chunk, size - pos));
    spx_uint32_t produced = static_cast<spx_uint32_t>(chunk);
    speex_resampler_process_int(st.get(), 0, in.constData() + pos, &consumed, block.get(), &produced);
    if (produced > 0) {
      const int at = out.size();
      out.resize(at + static_cast<int>(produced));
      std::memcpy(out.data() + at, block.get(), produced * sizeof(short));
    }
    if (m_stop) {
      std::clog << "SoundProcessor::Resample(cancelled) - finishes.." << std::endl;
      return false;
    }
    emit processResample(static_cast<int>(consumed));
    pos += static_cast<int>(consumed);
  }
  emit finishedResample();
  std::clog << "SoundProcessor::Resample() - finishes.." << std::endl;
  return true;
}

}  // namespace wavesmith
