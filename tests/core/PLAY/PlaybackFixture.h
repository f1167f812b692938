#pragma once
// What the player's and the recorder's tests share: the ALSA test device (ALSA's null PCM under
// its file plugin, in the test's own ~/.asoundrc: playback written to out.raw, capture read
// from in.raw) on the virtual clock, a journal of the CB_PLAYINFO and CB_PROGRESS events, tones
// encoded with the voice path's codec pipe, and the recordings built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzSpeexPipe.h"
#include "core/Callbacks.h"
#include "core/CoreLogFixture.h"
#include "core/RecordingFormat.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "support/AlsaTestDevice.h"

namespace playtest {

using Samples = std::vector<int16_t>;
constexpr size_t kBlock = 640;  // 20 ms at 16000 Hz, mono

inline Samples Tone(double hz, int ms, int peak = 8000, size_t from = 0) {
  Samples s(size_t(ms) * 16);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(std::lround(peak * std::sin(2 * M_PI * hz * double(i + from) / 16000)));
  return s;
}

// The packets of 16 kHz samples, encoded with a fresh pipe (as the recorder does).
inline std::vector<std::vector<uint8_t>> Encode(const Samples& s) {
  qzcore::qzSpeexPipe pipe(qzcore::AudioFormat(16000, 16, 1));
  std::vector<std::vector<uint8_t>> out;
  qzcore::SampleBuffer frame(kBlock);
  qzcore::VoicePacket p;
  for (size_t at = 0; at < s.size(); at += 320) {
    frame.Zero();
    std::memcpy(frame.Data(), s.data() + at, std::min<size_t>(320, s.size() - at) * 2);
    pipe.Encode(frame, p);
    out.emplace_back(p.payload, p.payload + p.PayloadLength());
  }
  return out;
}

// Energy of one frequency in 16 kHz samples (Goertzel), per sample.
inline double Power(const int16_t* s, size_t n, double hz) {
  const double w = 2 * M_PI * hz / 16000, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = s[i] + c * a - b;
    b = a;
    a = v;
  }
  return (a * a + b * b - c * a * b) / double(n * n);
}

struct Event {
  int slot = 0;
  std::thread::id thread;  // the thread that raised it
  std::map<std::string, std::string> text;
  std::map<std::string, intptr_t> num;
  int Int(const std::string& k) const { return num.count(k) ? int(num.at(k)) : -1; }
};

// The events of the player's slots, from whatever thread raised them.
class Journal {
 public:
  static Journal& Get() {
    static Journal j;
    return j;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    events_.clear();
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }
  std::vector<Event> PlayInfo(int id) {
    std::vector<Event> out;
    for (const Event& e : Events())
      if (e.slot == CB_PLAYINFO && e.Int("id") == id) out.push_back(e);
    return out;
  }
  std::vector<int> Progress() {
    std::vector<int> out;
    for (const Event& e : Events())
      if (e.slot == CB_PROGRESS) out.push_back(e.Int("progress"));
    return out;
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(mu_);
    return events_.size();
  }
  // Waits (real time, short) for the journal to grow past n.
  bool WaitBeyond(size_t n, int ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return events_.size() > n; });
  }
  void Add(int slot, CoreParamList* list) {
    Event e;
    e.slot = slot;
    e.thread = std::this_thread::get_id();
    for (const CoreParam* p = list->first; p; p = p->next) {
      if (p->type == CPT_INTEGER) e.num[p->name] = p->value;
      if (p->type == CPT_STRING) e.text[p->name] = reinterpret_cast<const char*>(p->value);
      if (p->type == CPT_WIDESTRING) e.text[p->name] = vcl::WideToUtf8(reinterpret_cast<const char16_t*>(p->value));
    }
    {
      std::lock_guard<std::mutex> g(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

inline int32_t OnPlayInfo(CoreParamList* l) { return Journal::Get().Add(CB_PLAYINFO, l), 0; }
inline int32_t OnProgress(CoreParamList* l) { return Journal::Get().Add(CB_PROGRESS, l), 0; }

class PlaybackTest : public coretest::CoreLogTest {
 protected:
  void SetUp() override {
    CoreLogTest::SetUp();  // HOME is in the test's folder
    in_ = tmp_.path() / "in.raw";
    out_ = tmp_.path() / "out.raw";
    device_.emplace(in_, out_);
    Journal::Get().Clear();
    qzcore::AddCallback(CB_PLAYINFO, &OnPlayInfo);
    qzcore::AddCallback(CB_PROGRESS, &OnProgress);
  }
  void TearDown() override {
    qzcore::AddCallback(CB_PLAYINFO, nullptr);
    qzcore::AddCallback(CB_PROGRESS, nullptr);
    device_.reset();
    CoreLogTest::TearDown();
  }

  // Moves virtual time in 20 ms steps until done() holds; each step waits briefly for the
  // threads to answer it. Only the content is checked, never the timing, so a slow machine
  // merely takes more steps.
  template <typename Pred>
  bool RunUntil(Pred done, int steps = 5000) {
    for (int i = 0; i < steps && !done(); ++i) {
      const size_t n = Journal::Get().Size();
      clock_->Advance(20);
      Journal::Get().WaitBeyond(n, 20);
    }
    return done();
  }
  bool RunToEnd() {
    return RunUntil([] { return !Journal::Get().PlayInfo(CB_PLAY_FINISHED).empty(); });
  }
  // What the device played, as samples.
  Samples Played() {
    std::error_code ec;
    if (!std::filesystem::exists(out_, ec)) return {};
    const std::string b = testsupport::ReadFileBytes(out_);
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }
  std::u16string Wide(const std::filesystem::path& p) { return vcl::Utf8ToWide(p.string()); }

  // A .zoa of connection type 1 from its steps: each step a packet of side 0 and one of side 1.
  std::filesystem::path WriteZoa(const std::string& name, const std::vector<std::vector<uint8_t>>& side0,
                                 const std::vector<std::vector<uint8_t>>& side1, qzcore::ZoaHeader h = {}) {
    const auto header = qzcore::EncodeZoaHeader(h);
    std::string bytes(header.begin(), header.end());
    for (size_t i = 0; i < side0.size(); ++i) {
      bytes.append(side0[i].begin(), side0[i].end());
      bytes.append(side1[i].begin(), side1[i].end());
    }
    const auto path = tmp_.path() / name;
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
  std::filesystem::path WriteZov(const std::string& name, const std::vector<std::vector<uint8_t>>& packets,
                                 const qzcore::ZovHeader& h = {}) {
    const auto header = qzcore::EncodeZovHeader(h);
    std::string bytes(header.begin(), header.end());
    for (const auto& p : packets) bytes.append(p.begin(), p.end());
    const auto path = tmp_.path() / name;
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }

  vcl::ScopedVirtualClock clock_;
  std::filesystem::path in_, out_;
  std::optional<testsupport::ScopedAlsaTestDevice> device_;
};

}  // namespace playtest
