/*
 * Builds, for one audio format, the Speex preprocessor, the echo canceller and, at a supported
 * rate, an encoder and decoder. It then tunes them from a key=value file read once at
 * construction. File keys have the form "prefix NAME" and are resolved through tables built from
 * the Speex request macros. The echo filter length is taken out first because it sizes the
 * canceller; every other SET_ request goes to its state as an integer and is recorded. The frame
 * methods pass SampleBuffers straight to Speex, and Encode and Decode do nothing when the codec is
 * missing or the buffer is shorter than the codec frame.
 */
#include "core/AUD2/qzSpeexPipe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/CoreLog.h"
#include "platform/win/Folders.h"

namespace qzcore {

namespace {

// Each macro pairs a request's spelled name with its Speex constant, so the file key "pre
// SET_DENOISE" resolves to SPEEX_PREPROCESS_SET_DENOISE.
#define PRE(n) {#n, SPEEX_PREPROCESS_##n}
#define SPX(n) {#n, SPEEX_##n}
#define ECHO(n) {#n, SPEEX_ECHO_##n}

// SET_ and GET_ names are both listed: Configure skips the GET_ ones, while Query takes request
// numbers directly. "enc" and "dec" share the SPEEX_ prefix, so one name gives the same number in
// both tables.
const std::map<std::string, SpeexRequestTable> kTables = {
    {"pre",
     {PRE(SET_DENOISE), PRE(GET_DENOISE), PRE(SET_AGC), PRE(GET_AGC), PRE(SET_VAD), PRE(GET_VAD),
      PRE(SET_AGC_LEVEL), PRE(GET_AGC_LEVEL), PRE(SET_DEREVERB), PRE(GET_DEREVERB), PRE(SET_DEREVERB_LEVEL),
      PRE(GET_DEREVERB_LEVEL), PRE(SET_DEREVERB_DECAY), PRE(GET_DEREVERB_DECAY), PRE(SET_PROB_START),
      PRE(GET_PROB_START), PRE(SET_PROB_CONTINUE), PRE(GET_PROB_CONTINUE), PRE(SET_NOISE_SUPPRESS),
      PRE(GET_NOISE_SUPPRESS), PRE(SET_ECHO_SUPPRESS), PRE(GET_ECHO_SUPPRESS), PRE(SET_ECHO_SUPPRESS_ACTIVE),
      PRE(GET_ECHO_SUPPRESS_ACTIVE), PRE(SET_ECHO_STATE), PRE(GET_ECHO_STATE), PRE(SET_AGC_INCREMENT),
      PRE(GET_AGC_INCREMENT), PRE(SET_AGC_DECREMENT), PRE(GET_AGC_DECREMENT), PRE(SET_AGC_MAX_GAIN),
      PRE(GET_AGC_MAX_GAIN), PRE(GET_AGC_LOUDNESS), PRE(GET_AGC_GAIN), PRE(GET_PSD_SIZE), PRE(GET_PSD),
      PRE(GET_NOISE_PSD_SIZE), PRE(GET_NOISE_PSD), PRE(GET_PROB), PRE(SET_AGC_TARGET), PRE(GET_AGC_TARGET)}},
    {"enc",
     {SPX(GET_FRAME_SIZE), SPX(SET_QUALITY), SPX(SET_MODE), SPX(GET_MODE), SPX(SET_LOW_MODE), SPX(GET_LOW_MODE),
      SPX(SET_HIGH_MODE), SPX(GET_HIGH_MODE), SPX(SET_VBR), SPX(GET_VBR), SPX(SET_VBR_QUALITY),
      SPX(GET_VBR_QUALITY), SPX(SET_COMPLEXITY), SPX(GET_COMPLEXITY), SPX(SET_BITRATE), SPX(GET_BITRATE),
      SPX(SET_HANDLER), SPX(SET_USER_HANDLER), SPX(SET_SAMPLING_RATE), SPX(GET_SAMPLING_RATE), SPX(RESET_STATE),
      SPX(GET_RELATIVE_QUALITY), SPX(SET_VAD), SPX(GET_VAD), SPX(SET_ABR), SPX(GET_ABR), SPX(SET_DTX),
      SPX(GET_DTX), SPX(SET_SUBMODE_ENCODING), SPX(GET_SUBMODE_ENCODING), SPX(GET_LOOKAHEAD),
      SPX(SET_PLC_TUNING), SPX(GET_PLC_TUNING), SPX(SET_VBR_MAX_BITRATE), SPX(GET_VBR_MAX_BITRATE),
      SPX(SET_HIGHPASS), SPX(GET_HIGHPASS), SPX(GET_ACTIVITY)}},
    {"dec",
     {SPX(SET_ENH), SPX(GET_ENH), SPX(GET_FRAME_SIZE), SPX(SET_LOW_MODE), SPX(GET_LOW_MODE), SPX(SET_HIGH_MODE),
      SPX(GET_HIGH_MODE), SPX(GET_BITRATE), SPX(SET_HANDLER), SPX(SET_USER_HANDLER), SPX(SET_SAMPLING_RATE),
      SPX(GET_SAMPLING_RATE), SPX(RESET_STATE), SPX(GET_RELATIVE_QUALITY), SPX(SET_SUBMODE_ENCODING),
      SPX(GET_SUBMODE_ENCODING), SPX(GET_LOOKAHEAD), SPX(SET_HIGHPASS), SPX(GET_HIGHPASS), SPX(GET_ACTIVITY)}},
    {"echo",
     {ECHO(GET_FRAME_SIZE), ECHO(SET_SAMPLING_RATE), ECHO(GET_SAMPLING_RATE), ECHO(GET_IMPULSE_RESPONSE_SIZE),
      ECHO(GET_IMPULSE_RESPONSE)}},
};

#undef PRE
#undef SPX
#undef ECHO

const char* const kEchoFilterLength = "ECHO_FILTER_LENGTH";
constexpr int kDefaultEchoFilterLength = 1200;

// Used only when the file cannot be opened. A file that opens but lacks a key gets no default for
// it, except the echo filter length, which the constructor defaults itself.
const std::pair<const char*, const char*> kDefaults[] = {
    {"ECHO_FILTER_LENGTH", "1200"},      {"pre SET_ECHO_SUPPRESS_ACTIVE", "-25"},
    {"pre SET_ECHO_SUPPRESS", "-40"},    {"enc SET_QUALITY", "8"},
    {"enc SET_SAMPLING_RATE", "16000"}, {"dec SET_SAMPLING_RATE", "16000"},
    {"dec SET_ENH", "0"},                {"pre SET_DENOISE", "1"},
    {"pre SET_NOISE_SUPPRESS", "-30"},   {"pre SET_VAD", "1"},
    {"pre SET_PROB_CONTINUE", "95"},     {"pre SET_PROB_START", "93"},
};

// Requests whose argument is a pointer to something other than an integer (a callback, a
// state, a float): an integer from the file would hand Speex a bogus pointer or value.
bool TakesNoInteger(const std::string& name) {
  return name == "SET_HANDLER" || name == "SET_USER_HANDLER" || name == "SET_ECHO_STATE" || name == "SET_AGC_LEVEL";
}

// Blanks include '\r', so CRLF files read the same as LF files; an all-blank line becomes empty.
std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// No end check: text that does not start with a number gives 0, and trailing text is ignored, so
// "8 kbps" gives 8.
int ToInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// Speex mode by sample rate; -1: no codec at this rate.
int ModeFor(uint32_t rate) {
  // Any other rate leaves encoder_ and decoder_ null and codecFrame_ at 0, so Encode and Decode
  // become no-ops.
  switch (rate) {
    case 8000: return SPEEX_MODEID_NB;
    case 16000:
    case 22050: return SPEEX_MODEID_WB;
    case 32000:
    case 44100: return SPEEX_MODEID_UWB;
    default: return -1;
  }
}

}  // namespace

const std::map<std::string, SpeexRequestTable>& SpeexRequestTables() { return kTables; }

std::filesystem::path SpeexConfFolder() {
  // An empty variable counts as unset.
  if (const char* folder = std::getenv("ZORVQZCORE_SPEEX_FOLDER"); folder && *folder) return folder;
  return win::ProgramFolder();
}

int LoadSpeexConf(const std::filesystem::path& file, std::map<std::string, std::string>& conf) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    CORE_LOG("loadConf - Cannot open: %s, using defaults", file.string().c_str());
    // Default values overwrite any keys already in conf; the count returned is always the size of
    // the table.
    for (const auto& [key, value] : kDefaults) conf[key] = value;
    return static_cast<int>(std::size(kDefaults));
  }
  int accepted = 0;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = Trim(raw);
    // "!exit" ends reading, so everything after it is ignored.
    if (line.empty() || line[0] == '#') continue;
    if (line == "!exit") break;
    // The split is at the first '=', so a value may itself contain '='. For example, "enc
    // SET_QUALITY = 8" gives key "enc SET_QUALITY" and value "8". A repeated key keeps its last
    // value but is counted each time, so the count can exceed the number of distinct keys.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    conf[key] = value;
    ++accepted;
  }
  return accepted;
}

qzSpeexPipe::qzSpeexPipe(const AudioFormat& format) : format_(format) {
  // 20 ms frames: 16000 Hz gives 320 samples. The preprocessor is built even when no codec exists
  // for the rate.
  const int frame = FrameSamples();
  preprocess_ = speex_preprocess_state_init(frame, static_cast<int>(format_.samplesPerSec));
  if (int mode = ModeFor(format_.samplesPerSec); mode >= 0) {
    encoder_ = speex_encoder_init(speex_lib_get_mode(mode));
    decoder_ = speex_decoder_init(speex_lib_get_mode(mode));
    // The codec frame comes from the mode rather than from FrameSamples, so the two need not
    // match: 22050 Hz gives a 441-sample pipe frame with a wideband codec.
    speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &codecFrame_);
  }
  // Both bit buffers are set up even without a codec, which is why the destructor frees them
  // unconditionally.
  speex_bits_init(&encBits_);
  speex_bits_init(&decBits_);

  std::map<std::string, std::string> conf;
  int loaded = LoadSpeexConf(SpeexConfFolder() / "speex.conf", conf);
  CORE_LOG("qzSpeexPipe::qzSpeexPipe() - load_speexopts() = %d", loaded);

  // A file without the key would make a canceller of 0 samples, which cancels nothing.
  auto it = conf.find(kEchoFilterLength);
  echoFilterLength_ = it == conf.end() ? kDefaultEchoFilterLength : ToInt(it->second);
  // Removed so Configure sees only prefixed requests.
  if (it != conf.end()) conf.erase(it);
  // The length is in samples: 1200 at 16000 Hz covers 75 ms of echo tail. Attaching the canceller
  // to the preprocessor lets the residual echo suppression settings act on it.
  echo_ = speex_echo_state_init(frame, echoFilterLength_);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  Configure(std::move(conf));
}

// std::map iterates in key order, so requests are applied alphabetically ("dec …", "enc …", "echo
// …", "pre …"), not in file order. Unknown prefixes or names are skipped without a log line.
void qzSpeexPipe::Configure(std::map<std::string, std::string> conf) {
  for (const auto& [key, text] : conf) {
    size_t blank = key.find(' ');
    if (blank == std::string::npos) continue;
    std::string prefix = key.substr(0, blank);
    std::string name = key.substr(blank + 1);
    auto table = kTables.find(prefix);
    if (table == kTables.end()) continue;
    auto request = table->second.find(name);
    // rfind with position 0 is a starts-with test. GET_ requests are skipped because they would
    // write a result into the parsed value rather than set anything.
    if (request == table->second.end() || name.rfind("GET_", 0) == 0) continue;
    if (TakesNoInteger(name)) {
      CORE_LOG("qzSpeexPipe::qzSpeexPipe() - refused: %s (takes no integer)", key.c_str());
      continue;
    }
    int value = ToInt(text);
    int number = request->second;
    if (prefix == "pre") {
      speex_preprocess_ctl(preprocess_, number, &value);
    } else if (prefix == "echo") {
      speex_echo_ctl(echo_, number, &value);
    } else if (prefix == "enc") {
      // enc and dec requests made without a codec are dropped and not recorded in applied_.
      if (!encoder_) continue;
      speex_encoder_ctl(encoder_, number, &value);
    } else {
      if (!decoder_) continue;
      speex_decoder_ctl(decoder_, number, &value);
    }
    // Records the parsed text value. The ctl return codes are ignored, so an entry here does not
    // mean Speex accepted the request.
    applied_.push_back({prefix, name, ToInt(text)});
  }
}

qzSpeexPipe::~qzSpeexPipe() {
  speex_bits_destroy(&decBits_);
  if (decoder_) speex_decoder_destroy(decoder_);
  speex_bits_destroy(&encBits_);
  if (encoder_) speex_encoder_destroy(encoder_);
  speex_echo_state_destroy(echo_);
  speex_preprocess_state_destroy(preprocess_);
}

int qzSpeexPipe::Preprocess(SampleBuffer& frame) { return speex_preprocess_run(preprocess_, frame.Samples()); }

// The canceller pairs these captured frames with the frames given to EchoPlayback, so each played
// frame has to go through EchoPlayback for echo to be removed from what is captured.
void qzSpeexPipe::EchoCapture(const SampleBuffer& in, SampleBuffer& out) {
  speex_echo_capture(echo_, in.Samples(), out.Samples());
}

void qzSpeexPipe::EchoPlayback(const SampleBuffer& played) { speex_echo_playback(echo_, played.Samples()); }

int qzSpeexPipe::Encode(SampleBuffer& frame, VoicePacket& packet) {
  if (!encoder_ || frame.SampleCount() < static_cast<size_t>(codecFrame_)) {
    packet.length = 0;
    return 0;
  }
  speex_encode_int(encoder_, frame.Samples(), &encBits_);
  // The terminator is added before writing, and the bits are reset afterwards so the next frame
  // starts empty. A length of at most 90 fits the int8_t field.
  speex_bits_insert_terminator(&encBits_);
  int n = speex_bits_write(&encBits_, reinterpret_cast<char*>(packet.payload), VoicePacket::kMaxPayload);
  packet.length = static_cast<int8_t>(n);
  speex_bits_reset(&encBits_);
  return n;
}

int qzSpeexPipe::Decode(const VoicePacket& packet, SampleBuffer& frame) {
  int result = -1;
  // Without a decoder, or when the buffer is too short, result stays -1, so the frame is zeroed
  // and -1 is returned.
  if (decoder_ && frame.SampleCount() >= static_cast<size_t>(codecFrame_)) {
    // speex_bits_read_from copies the bytes; it takes a non-const pointer only by its signature.
    speex_bits_read_from(&decBits_, const_cast<char*>(reinterpret_cast<const char*>(packet.payload)),
                         packet.PayloadLength());
    result = speex_decode_int(decoder_, &decBits_, frame.Samples());
    // A negative remaining count means the decoder read past the packet's bits, which is reported
    // as -3.
    if (result == 0 && speex_bits_remaining(&decBits_) < 0) result = -3;
  }
  if (result < 0) frame.Zero();
  return result < 0 ? result : 0;
}

// The request number is not checked to be a GET_ request. false means either the state is missing
// or Speex returned an error.
bool qzSpeexPipe::Query(const std::string& prefix, int request, int& value) {
  if (prefix == "pre") return speex_preprocess_ctl(preprocess_, request, &value) == 0;
  if (prefix == "echo") return speex_echo_ctl(echo_, request, &value) == 0;
  if (prefix == "enc" && encoder_) return speex_encoder_ctl(encoder_, request, &value) == 0;
  if (prefix == "dec" && decoder_) return speex_decoder_ctl(decoder_, request, &value) == 0;
  return false;
}

}  // namespace qzcore
