#pragma once
// qzSpeexPipe: the Speex pieces of the voice path for one format: the preprocessor (noise
// suppression, voice activity, residual echo suppression) with the echo canceller attached, and
// an encoder and a decoder by sample rate. Configured at construction from speex.conf.
// Used by one thread at a time.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <speex/speex.h>
#include <speex/speex_bits.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/SampleBuffer.h"
#include "core/AUD2/VoicePacket.h"

namespace qzcore {

// Key prefix ("pre", "enc", "dec", "echo") -> request name without the Speex prefix -> number.
using SpeexRequestTable = std::map<std::string, int>;
const std::map<std::string, SpeexRequestTable>& SpeexRequestTables();

// The folder of speex.conf: ZORVQZCORE_SPEEX_FOLDER when set, else the program's folder.
std::filesystem::path SpeexConfFolder();
// Reads key=value lines into conf; the number of pairs accepted. A file that cannot be opened
// gives the twelve defaults (12) and a log line.
int LoadSpeexConf(const std::filesystem::path& file, std::map<std::string, std::string>& conf);

class qzSpeexPipe {
 public:
  // A configuration request as it was issued (diagnosis and tests).
  struct Applied {
    std::string prefix;
    std::string name;
    int value;
  };

  explicit qzSpeexPipe(const AudioFormat& format);
  ~qzSpeexPipe();
  qzSpeexPipe(const qzSpeexPipe&) = delete;
  qzSpeexPipe& operator=(const qzSpeexPipe&) = delete;

  // In place; 1 when the frame holds speech.
  int Preprocess(SampleBuffer& frame);
  void EchoCapture(const SampleBuffer& in, SampleBuffer& out);
  void EchoPlayback(const SampleBuffer& played);
  // The packet's length (at most 90); 0 without an encoder.
  int Encode(SampleBuffer& frame, VoicePacket& packet);
  // 0, or -1 (end of stream), -2 (corrupt) or -3 (packet too short) with the frame zeroed.
  int Decode(const VoicePacket& packet, SampleBuffer& frame);

  bool HasCodec() const { return encoder_ != nullptr; }
  int FrameSamples() const { return static_cast<int>(format_.samplesPerSec / 50); }
  int EchoFilterLength() const { return echoFilterLength_; }
  const std::vector<Applied>& AppliedRequests() const { return applied_; }
  // Reads a Speex value back (GET_ requests), for diagnosis; false without that state.
  bool Query(const std::string& prefix, int request, int& value);

 private:
  void Configure(std::map<std::string, std::string> conf);

  AudioFormat format_;
  SpeexPreprocessState* preprocess_ = nullptr;
  SpeexEchoState* echo_ = nullptr;
  SpeexBits encBits_;
  void* encoder_ = nullptr;
  SpeexBits decBits_;
  void* decoder_ = nullptr;
  int codecFrame_ = 0;  // samples the codec reads and writes per frame
  int echoFilterLength_ = 0;
  std::vector<Applied> applied_;
};

}  // namespace qzcore
