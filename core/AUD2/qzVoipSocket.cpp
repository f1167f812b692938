/*
 * Runs one call's TCP link to a gateway. On connect it sends a CONNECT text line, and one
 * newline-ended text answer decides authentication. After that, every received byte is parsed as
 * framed voice records that go into the jitter buffer. The authentication fields are shared by the
 * event thread and WaitAuthentication under authMu_ and signalled through authCv_. Cancel, the end
 * of the event thread, a close and the destructor each set a refused outcome if none is set yet,
 * so a waiter always wakes. Outgoing voice frames are gathered into a record and sent as one
 * header-prefixed message.
 */
#include "core/AUD2/qzVoipSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/RecordingFormat.h"
#include "core/zorvqzcore.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

namespace {
constexpr uint32_t kMagic = 0x5A4F5256;  // "ZORV" in network order
constexpr uint8_t kVersion = 1;

// The comma counts as a separator, so "CONNECT, 1, 2" splits into three words.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
}  // namespace

// With params "a" and "b" the result is "CMD, a, b\n".
std::string qzGatewayMessage::Text() const {
  std::string out = command_;
  for (const auto& p : params_) out += ", " + p;
  return out + "\n";
}

// Quotes group text, separators included, and an empty pair "" still yields an empty word. A word
// is pushed only when a separator, quote or NUL follows it, so a trailing word without one is
// dropped; the newline that ends the answer prevents this. For example, X "a b",c\n gives X, a b,
// c.
std::vector<std::string> SplitGatewayWords(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '\0') {
      if (inWord || quoted) words.push_back(cur);
      return words;
    }
    if (c == '"') {
      if (inWord || quoted) words.push_back(cur);
      cur.clear();
      inWord = false;
      quoted = !quoted;
    } else if (quoted) {
      cur += c;
    } else if (IsSeparator(c)) {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  return words;
}

qzVoipSocket::qzVoipSocket(const std::string& host, uint16_t port, qzJitterBuffer* jitter, CallEnd* end)
    : host_(host), port_(port), jitter_(jitter), end_(end) {
  // A zero-time linger makes close reset the connection instead of draining it. TCP_NODELAY sends
  // each small voice record at once.
  const linger lg{1, 0};
  ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  const int on = 1;
  ::setsockopt(Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  CORE_LOG("qzVoipSocket::qzVoipSocket() - begin, end..");
}

qzVoipSocket::~qzVoipSocket() {
  // Set first so that DataReceived and SendData on other threads return early while Close runs.
  premature_.store(true);
  destructing_.store(true);
  try {
    Close();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> g(authMu_);
    if (outcome_ == -1) outcome_ = kExpVoipAuthRefused;
  }
  authCv_.notify_all();
}

void qzVoipSocket::Connect(uint32_t userId, uint32_t sessionId) {
  CORE_LOG("qzVoipSocket::Connect() - begin..");
  userId_ = userId;
  sessionId_ = sessionId;
  {
    std::lock_guard<std::mutex> g(authMu_);
    // Starts the answer deadline from the connect attempt rather than from a later byte.
    lastByte_ = vcl::GetClock().TickMs();
  }
  qzSocket::Connect(host_, port_);
  CORE_LOG("qzVoipSocket::Connect() - end..");
}

// The deadline slides: every arriving chunk refreshes lastByte_, so the wait times out only after
// kAnswerByteWaitMs with no bytes at all. Once an outcome is set, it is returned again on later
// calls.
int32_t qzVoipSocket::WaitAuthentication() {
  auto& clock = vcl::GetClock();
  std::unique_lock<std::mutex> lk(authMu_);
  for (;;) {
    if (outcome_ != -1) return outcome_;
    const uint64_t now = clock.TickMs();
    const uint64_t deadline = lastByte_ + kAnswerByteWaitMs;
    if (now >= deadline) {
      // Silence is the gateway's time-out; a started answer that never ended is garbage.
      outcome_ = answer_.empty() ? kExpVoipAuthTimeout : kExpVoipAuthRefused;
      CORE_LOG("qzVoipSocket::WaitAuthentication() - no answer in time (%x)", static_cast<unsigned>(outcome_));
      return outcome_;
    }
    // Snapshotting arrivals_ lets the wait wake on a new chunk, recompute the deadline from the
    // refreshed lastByte_, and wait again.
    const uint64_t seen = arrivals_;
    clock.WaitFor(authCv_, lk, static_cast<uint32_t>(deadline - now),
                  [&] { return outcome_ != -1 || arrivals_ != seen; });
  }
}

bool qzVoipSocket::IsAuthenticated() {
  std::lock_guard<std::mutex> g(authMu_);
  return authenticated_;
}

void qzVoipSocket::ConnectionOpened() {
  qzGatewayMessage msg("CONNECT");
  msg.AddParam(static_cast<int64_t>(userId_));
  msg.AddParam(static_cast<int64_t>(sessionId_));
  // A send failure here is only logged; the waiter then ends by time-out or through
  // EventThreadEnded.
  msg.AddParam(static_cast<int64_t>(0));
  const std::string text = msg.Text();
  CORE_LOG("qzVoipSocket::ConnectionOpened() - Sending connection data: %s", text.c_str());
  try {
    qzSocket::SendData(text.data(), static_cast<int>(text.size()));
  } catch (const qzException& e) {
    CORE_LOG("qzVoipSocket::ConnectionOpened() - Exception(%d): %s", e.Code(), e.Message().c_str());
  }
}

void qzVoipSocket::Cancel() {
  {
    std::lock_guard<std::mutex> g(authMu_);
    // The first outcome wins; later cancels, closes or thread ends never overwrite it.
    if (outcome_ == -1) {
      outcome_ = kExpVoipAuthRefused;
      CORE_LOG("qzVoipSocket::Cancel() - the wait for the gateway is cancelled.");
    }
  }
  authCv_.notify_all();
}

// No answer can come any more: a failed connect or a read error ended the thread.
void qzVoipSocket::EventThreadEnded() {
  {
    std::lock_guard<std::mutex> g(authMu_);
    if (outcome_ == -1) {
      outcome_ = kExpVoipAuthRefused;
      CORE_LOG("qzVoipSocket::EventThreadEnded() - no answer from the gateway (%x)", static_cast<unsigned>(outcome_));
    }
  }
  authCv_.notify_all();
}

void qzVoipSocket::ConnectionClosed() {
  {
    std::lock_guard<std::mutex> g(authMu_);
    if (outcome_ == -1) outcome_ = kExpVoipAuthRefused;
  }
  authCv_.notify_all();
  // The manager's end line or the own hang-up may have had the call's end already.
  if (end_ && !end_->Claim()) {
    CORE_LOG("qzVoipSocket::ConnectionClosed() - the call's end is told already.");
    return;
  }
  RaiseCallback(CB_INFO, "ds", CB_INFO_COMM_END, "Communication ended.");
  RaiseCallback(CB_TELMAN, "ds", CB_TELMAN_CALL_END, "Conversation ended.");
}

// Called with authMu_ held. "AUTH OK\n" splits into AUTH and OK, giving outcome 0. Any other
// answer is refused, unless its third word is TIMEOUT.
void qzVoipSocket::Decide(const std::string& answer) {
  const auto words = SplitGatewayWords(answer);
  if (words.size() >= 2 && words[1] == "OK") {
    authenticated_ = true;
    outcome_ = 0;
  } else {
    outcome_ = words.size() >= 3 && words[2] == "TIMEOUT" ? kExpVoipAuthTimeout : kExpVoipAuthRefused;
    CORE_LOG("qzVoipSocket::DataReceived() - Authentication with GW failed: %x", static_cast<unsigned>(outcome_));
  }
}

void qzVoipSocket::DataReceived(const uint8_t* data, int length) {
  if (premature_.load()) {
    CORE_LOG("qzVoipSocket::DataReceived() - Premature end..");
    return;
  }
  CORE_LOG("qzVoipSocket::DataReceived() - %u bytes received.", static_cast<unsigned>(length));
  int off = 0;
  {
    std::unique_lock<std::mutex> lk(authMu_);
    if (!authenticated_) {
      // After a refusal or a time-out, later chunks are dropped unread.
      if (outcome_ != -1) return;  // refused, or given up on: nothing more is read
      const void* lf = std::memchr(data, '\n', static_cast<size_t>(length));
      lastByte_ = vcl::GetClock().TickMs();
      ++arrivals_;
      if (!lf) {
        answer_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        lk.unlock();
        authCv_.notify_all();
        return;
      }
      // Bytes after the newline in the same chunk are already voice data. For example, a 20-byte
      // chunk with '\n' at index 7 gives off 8: 8 bytes complete the answer and 12 go to the ring.
      off = static_cast<int>(static_cast<const uint8_t*>(lf) - data) + 1;
      answer_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(off));
      Decide(answer_);
      const bool ok = authenticated_;
      lk.unlock();
      authCv_.notify_all();
      if (!ok) return;
    }
  }
  // True when the chunk ended exactly at the newline, or when the chunk was empty.
  if (off >= length) return;
  ring_.Write(data + off, length - off);  // qzExpBufferFull ends the event thread
  Decode();
}

void qzVoipSocket::Decode() {
  for (;;) {
    try {
      // Each pass starts peeking from the ring's head and consumes only a whole record. An
      // incomplete record throws out-of-range, leaves the ring untouched, and is parsed again once
      // more bytes arrive.
      ring_.ResetPeek();
      const uint32_t magic = ring_.PeekU32();
      if (magic != kMagic) {
        CORE_LOG("qzVoipSocket::DataReceived() - bad header: %x, should be: %x", magic, kMagic);
        // Dropping one byte at a time resynchronises on the next magic.
        ring_.Consume(1);
        continue;
      }
      // The version byte is skipped without a check.
      ring_.SkipPeek(1);
      const uint8_t kind = ring_.PeekU8();
      VoicePacket p;
      if (kind == 0 || kind == 1) {
        int count = 3;
        if (kind == 1) {
          count = ring_.PeekU8();
          if (count != 1 && count != 2) {
            CORE_LOG("qzVoipSocket::DataReceived() - Illegal packet, voicesize: %d", count);
            // An illegal count emits no frames, and only the header and count byte are consumed.
            count = 0;
          }
        }
        uint8_t frames[3 * kFrameSize];
        ring_.Peek(frames, count * kFrameSize);
        for (int i = 0; i < count; ++i) {
          p.Clear();
          p.length = kFrameSize;
          p.voice = 1;
          std::memcpy(p.payload, frames + i * kFrameSize, kFrameSize);
          if (jitter_) jitter_->PushMarked(p);
        }
      } else if (kind == 2) {
        const auto& silence = SilencePacket(1);
        p.length = static_cast<int8_t>(silence.size());
        p.voice = 0;
        std::memcpy(p.payload, silence.data(), silence.size());
        if (jitter_) jitter_->PushMarked(p);
      }
      // An unknown kind consumes just its header, and the next pass resynchronises from there.
      ring_.Consume(ring_.PeekedCount());
    } catch (const qzExpBufferOutOfRange&) {
      CORE_LOG("qzVoipSocket::DataReceived() - out of range, buffsize: %u", static_cast<unsigned>(ring_.Size()));
      return;
    }
  }
}

void qzVoipSocket::SendData(const VoicePacket& packet) {
  if (premature_.load()) {
    CORE_LOG("qzVoipSocket::SendData(spx) - Premature end..");
    return;
  }
  if (packet.voice) {
    const int len = packet.length;
    // Voice packets of other lengths are dropped. A full record is sent as soon as pending reaches
    // kMaxFrames.
    if (len == 38 || len == 70 || len == 90) {
      std::memcpy(record_.frames + record_.pending * len, packet.payload, static_cast<size_t>(len));
      if (++record_.pending == VoipSendRecord::kMaxFrames) SendData(record_);
    }
    return;
  }
  // A non-voice packet flushes whatever is pending: none becomes kind 2 (silence), one or two
  // become kind 1 with a count, and three become kind 0.
  SendData(record_);
}

void qzVoipSocket::SendData(VoipSendRecord& record) {
  if (premature_.load()) {
    CORE_LOG("qzVoipSocket::SendData(tip) - Premature end..");
    return;
  }
  // Layout: "ZORV", the version, the kind, a count for kind 1 only, then the frames. For example,
  // two frames with frameSize 38 give 4+1+1+1+76 = 83 bytes.
  uint8_t wire[7 + VoipSendRecord::kMaxFrames * VoicePacket::kMaxPayload];
  std::memcpy(wire, "ZORV", 4);
  wire[4] = kVersion;
  int size = 5;
  const int n = record.pending;
  if (n == 0) {
    wire[size++] = 2;
  } else if (n == 1 || n == 2) {
    wire[size++] = 1;
    wire[size++] = static_cast<uint8_t>(n);
    std::memcpy(wire + size, record.frames, static_cast<size_t>(n * record.frameSize));
    size += n * record.frameSize;
  } else if (n == 3) {
    wire[size++] = 0;
    std::memcpy(wire + size, record.frames, static_cast<size_t>(3 * record.frameSize));
    size += 3 * record.frameSize;
  }
  // Cleared before the send, so frames from a failed send are not retried.
  record.pending = 0;
  try {
    qzSocket::SendData(wire, size);
  } catch (const qzExpWinSock& e) {
    CORE_LOG("qzVoipSocket::SendData(tip) - Exception(%d): %s", e.Code(), e.Message().c_str());
  } catch (const qzException& e) {
    // Other qzExceptions are dropped silently; only kExpFatalSend is logged and rethrown to the
    // caller.
    if (e.Code() != kExpFatalSend) return;
    CORE_LOG("qzVoipSocket::SendData(tip) - Fatal Exception(%x): %s", static_cast<unsigned>(e.Code()), e.Message().c_str());
    throw;
  }
}

}  // namespace qzcore
