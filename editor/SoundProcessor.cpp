#include "editor/SoundProcessor.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/vcl/Thread.h"

namespace wavesmith {

namespace {

constexpr int kQuality = 10;
// The most samples a QVector<short> can hold (its allocation is limited to INT_MAX bytes).
constexpr long long kMaxOutput = (INT32_MAX - 64) / 2;

struct ResamplerDeleter {
  void operator()(SpeexResamplerState* s) const { speex_resampler_destroy(s); }
};

}  // namespace

SoundProcessor::SoundProcessor(QObject* parent) : QObject(parent) {}

namespace {

// One piece of a conversion in pieces: its own input [from, to), the input before it that fills
// its filter, where its output goes, and what its thread has done so far.
struct ResamplePiece {
  long long warmFrom = 0, from = 0, to = 0;
  long long skip = 0;    // outputs of the warm-up input, which one pass made in the piece before
  long long outAt = 0;   // its first output's index in the whole output
  long long planned = -1;  // outputs it must make (-1 for the last piece: whatever the end gives)
  long long produced = 0;
  bool ok = false;
  std::atomic<long long> consumed{0};  // of its own input
};

}  // namespace

SoundProcessor::PieceOutcome SoundProcessor::ResampleInPieces(const QVector<short>& in, QVector<short>& out,
                                                              int inRate, int outRate, int chunk, int pieces,
                                                              SpeexResamplerState* first) {
  // The filter's phase repeats every inStep input samples (and outStep outputs): a piece starts on
  // such a boundary, with at least a filter's length of input before it.
  const long long common = std::gcd(inRate, outRate);
  const long long inStep = inRate / common, outStep = outRate / common;
  const long long size = in.size();
  const long long steps = size / inStep;
  const long long filterSpan = 2 * static_cast<long long>(speex_resampler_get_input_latency(first)) + 1;
  const long long warmSteps = (filterSpan + inStep - 1) / inStep + 1;
  const long long count = std::min<long long>(pieces, steps);
  const long long base = out.size();
  const long long room = size * outRate / inRate + chunk;
  if (count < 2 || base + room > kMaxOutput) return PieceOutcome::OnePass;

  std::vector<ResamplePiece> plan(static_cast<size_t>(count));
  for (long long k = 0; k < count; ++k) {
    ResamplePiece& p = plan[static_cast<size_t>(k)];
    const long long startStep = steps * k / count, endStep = steps * (k + 1) / count;
    const long long warm = std::min(startStep, warmSteps);
    p.from = startStep * inStep;
    p.to = k + 1 < count ? endStep * inStep : size;
    p.warmFrom = (startStep - warm) * inStep;
    p.skip = warm * outStep;
    p.outAt = base + startStep * outStep;
    if (k + 1 < count) p.planned = (endStep - startStep) * outStep;
  }
  try {
    out.resize(static_cast<int>(base + room));
  } catch (const std::bad_alloc&) {
    out.resize(static_cast<int>(base));
    return PieceOutcome::Failed;
  }
  short* const target = out.data();
  const short* const source = in.constData();
  const long long end = base + room;

  // A stop already asked for ends each piece after its first block, as one pass looks once per block.
  std::atomic<bool> abort{m_stop.load()};
  std::mutex mu;
  std::condition_variable moved;
  auto convert = [&](ResamplePiece& p) {
    int err = 0;
    std::unique_ptr<SpeexResamplerState, ResamplerDeleter> st(
        speex_resampler_init(1, static_cast<spx_uint32_t>(inRate), static_cast<spx_uint32_t>(outRate), kQuality, &err));
    std::unique_ptr<short[]> block(st ? new (std::nothrow) short[static_cast<size_t>(chunk)] : nullptr);
    if (!block) return;
    long long skip = p.skip, at = p.outAt;
    const long long limit = p.planned >= 0 ? p.outAt + p.planned : end;
    for (long long pos = p.warmFrom; pos < p.to;) {
      // The warm-up is fed on its own, so that the piece's count starts at its own input.
      const long long stop = pos < p.from ? p.from : p.to;
      spx_uint32_t consumed = static_cast<spx_uint32_t>(std::min<long long>(chunk, stop - pos));
      spx_uint32_t produced = static_cast<spx_uint32_t>(chunk);
      speex_resampler_process_int(st.get(), 0, source + pos, &consumed, block.get(), &produced);
      const long long dropped = std::min<long long>(skip, produced);
      skip -= dropped;
      const long long kept = produced - dropped;
      if (at + kept > limit) return;  // more than one pass makes there: leave the piece unfinished
      std::memcpy(target + at, block.get() + dropped, static_cast<size_t>(kept) * sizeof(short));
      at += kept;
      p.produced = at - p.outAt;
      if (pos >= p.from) p.consumed.fetch_add(consumed, std::memory_order_relaxed);
      pos += consumed;
      if (abort.load(std::memory_order_relaxed)) return;
    }
    p.ok = p.planned < 0 || p.produced == p.planned;
  };

  std::vector<std::thread> threads;
  int running = 0;  // under mu
  for (ResamplePiece& p : plan) {
    {
      std::lock_guard<std::mutex> g(mu);
      ++running;
    }
    try {
      threads.emplace_back([&, piece = &p] {
        convert(*piece);
        {
          std::lock_guard<std::mutex> g(mu);
          --running;
        }
        moved.notify_one();
      });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> g(mu);
      --running;
      abort = true;  // the pieces without a thread stay unfinished
      break;
    }
  }
  // Progress from this thread, at most every 50 ms, as one pass reports it; a stop ends every piece
  // at its next block.
  long long reported = 0;
  for (bool last = false; !last;) {
    {
      std::unique_lock<std::mutex> lk(mu);
      last = moved.wait_for(lk, std::chrono::milliseconds(50), [&] { return running == 0; });
    }
    long long done = 0;
    for (const ResamplePiece& p : plan) done += p.consumed.load(std::memory_order_relaxed);
    if (done > reported) {
      emit processResample(static_cast<int>(done - reported));
      reported = done;
    }
    if (m_stop) abort = true;
  }
  for (std::thread& t : threads) t.join();

  // What was converted from the start on stays.
  long long kept = base;
  bool whole = true;
  for (const ResamplePiece& p : plan) {
    if (kept != p.outAt) break;
    kept += p.produced;
    if (!p.ok) {
      whole = false;
      break;
    }
  }
  out.resize(static_cast<int>(kept));
  if (m_stop) return PieceOutcome::Stopped;
  if (!whole) return PieceOutcome::Failed;
  if (reported < size) emit processResample(static_cast<int>(size - reported));
  return PieceOutcome::Converted;
}

bool SoundProcessor::Resample(const QVector<short>& in, QVector<short>& out, int inRate, int outRate, int chunk,
                              int pieces) {
  std::clog << "SoundProcessor::Resample() - begins.." << std::endl;
  std::clog << "SoundProcessor::Resample() - in.size = " << in.size() << std::endl;
  std::clog << "SoundProcessor::Resample() - insamplerate = " << inRate << std::endl;
  std::clog << "SoundProcessor::Resample() - outsamplerate = " << outRate << std::endl;
  emit startedResample(in.size());

  // Speex refuses rates of 0 (and negative ones would wrap): no resampler, nothing converted.
  int err = 0;
  std::unique_ptr<SpeexResamplerState, ResamplerDeleter> st;
  if (inRate > 0 && outRate > 0 && chunk > 0)
    st.reset(
        speex_resampler_init(1, static_cast<spx_uint32_t>(inRate), static_cast<spx_uint32_t>(outRate), kQuality, &err));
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
  const long long want = std::min<long long>(out.size() + expected, kMaxOutput);
  try {
    if (want > out.capacity()) out.reserve(static_cast<int>(want));
  } catch (const std::bad_alloc&) {
    std::clog << "SoundProcessor::Resample(alloc failed) - finishes.." << std::endl;
    return false;
  }

  const int size = in.size();
  if (pieces == 0) pieces = size >= kPiecesFrom ? static_cast<int>(vcl::UsableCpuCount()) : 1;
  if (pieces > 1) {
    const PieceOutcome outcome = ResampleInPieces(in, out, inRate, outRate, chunk, pieces, st.get());
    if (outcome == PieceOutcome::Converted) {
      emit finishedResample();
      std::clog << "SoundProcessor::Resample() - finishes.." << std::endl;
      return true;
    }
    if (outcome != PieceOutcome::OnePass) {
      std::clog << (outcome == PieceOutcome::Stopped ? "SoundProcessor::Resample(cancelled) - finishes.."
                                                     : "SoundProcessor::Resample(alloc failed) - finishes..")
                << std::endl;
      return false;
    }
  }
  int pos = 0;
  while (pos < size) {
    spx_uint32_t consumed = static_cast<spx_uint32_t>(std::min(chunk, size - pos));
    spx_uint32_t produced = static_cast<spx_uint32_t>(chunk);
    speex_resampler_process_int(st.get(), 0, in.constData() + pos, &consumed, block.get(), &produced);
    if (produced > 0) {
      const int at = out.size();
      if (static_cast<long long>(at) + produced > kMaxOutput) {
        std::clog << "SoundProcessor::Resample(alloc failed) - finishes.." << std::endl;
        return false;
      }
      try {
        out.resize(at + static_cast<int>(produced));
      } catch (const std::bad_alloc&) {
        std::clog << "SoundProcessor::Resample(alloc failed) - finishes.." << std::endl;
        return false;
      }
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
