/*
 * Runs one voice call on the sound card engine. The constructor authenticates with the gateway
 * while a CallCancel may wake the socket, then opens and starts both devices. The capture hook
 * turns each recorded 20 ms into a speech or silence packet, sends it and records it as side 0;
 * the playback hook records the packet its header played last as side 1 and refills the header
 * through FillHeader, whose delay_ state carries over from one refill to the next.
 */
#include "core/AUD2/qzCallModule2.h"

#include <algorithm>
#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/RecordingFormat.h"
#include "core/zorvqzcore.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

// Members are built in declaration order, so jitter_ and end_ exist before the socket gets raw
// pointers to them, and the jitter buffer and pipe exist before the playout takes references.
qzCallModule2::qzCallModule2(const AudioFormat& inFormat, const AudioFormat& outFormat,
                             const WideString& recordingFolder, int connType, const std::string& ownNick,
                             uint32_t ownId, const std::string& partnerNick, uint32_t partnerId,
                             const std::string& gatewayHost, uint16_t gatewayPort, uint32_t userId,
                             uint32_t sessionId, CallCancel* cancel, std::shared_ptr<CallEnd> end)
    : inFormat_(inFormat),
      outFormat_(outFormat),
      connType_(connType),
      end_(end ? std::move(end) : std::make_shared<CallEnd>()),
      jitter_(std::make_unique<qzJitterBuffer>(kJitterPackets)),
      pipe_(std::make_unique<qzSpeexPipe>(outFormat)),
      recorder_(std::make_unique<qzCallRecorder>(recordingFolder, connType, ownNick, ownId, partnerNick, partnerId)),
      socket_(std::make_unique<qzVoipSocket>(gatewayHost, gatewayPort, jitter_.get(), end_.get())),
      playout_(std::make_unique<qzPlayout>(outFormat, *jitter_, *pipe_)),
      captured_(inFormat.BufferBytes()),
      played_(outFormat.BufferBytes()) {
  CORE_LOG("qzCallModule2::qzCallModule2() - begins...");
  delay_ = DelayState();
  delay_.lastAdjustment = vcl::GetClock().TickMs();
  ListDevices();

  CORE_LOG("qzCallModule2::qzCallModule2() - Connecting...");
  int32_t outcome = kExpVoipAuthRefused;
  {
    // The cancel's wake reaches the socket only while this wait runs, even when it throws.
    struct Registration {
      CallCancel* cancel;
      ~Registration() {
        if (cancel) cancel->Forget();
      }
    } registration{cancel};
    // When the cancel has already fired, this calls socket_->Cancel() at once, before Connect.
    if (cancel) cancel->OnCancel([this] { socket_->Cancel(); });
    try {
      socket_->Connect(userId, sessionId);
      outcome = socket_->WaitAuthentication();
    } catch (const qzException& e) {
      CORE_LOG("qzCallModule2::qzCallModule2() - Exception: %s", e.Message().c_str());
      outcome = -1;
    }
  }
  // Acceptance needs both the zero result and the socket's own authenticated state; anything else,
  // including an exception's -1, leaves the call without devices.
  if (outcome == 0 && socket_->IsAuthenticated()) {
    accepted_ = true;
    RaiseCallback(CB_INFO, "dsd", CB_INFO_COMM_START, "Starting communication", "conntype", 1);
    Setup(1, outFormat_, kPlaybackBuffers);
    Setup(0, inFormat_, kPlaybackBuffers);
    // Each playback header carries the packet of what it played last. They start as the silence
    // frame, so that the partner's side of the recording holds whole packets from its first step.
    const std::vector<uint8_t>& silence = SilencePacket(1);
    for (size_t i = 0; i < OutputHeaders().size(); ++i) {
      auto packet = std::make_shared<VoicePacket>();
      packet->length = static_cast<int8_t>(silence.size());
      std::memcpy(packet->payload, silence.data(), silence.size());
      ReplaceUserBlock(i, packet);
    }
    // The mixer is made first because the echo control keeps its pointer; the destructor drops
    // them in the opposite order.
    mixer_ = std::make_unique<qzMicMixer>();
    echo_ = std::make_unique<qzEchoControl>(mixer_.get());
    Start(2);
    CORE_LOG("qzCallModule2::qzCallModule2() - end...");
    return;
  }
  if (outcome == kExpVoipAuthTimeout)
    CORE_LOG("qzCallModule2::qzCallModule2() - Authentication timed out.");
  else if (outcome == kExpVoipAuthRefused)
    CORE_LOG("qzCallModule2::qzCallModule2() - Unknown authentication message.");
  // A refused call still gets an echo control, without a mixer, and accepted_ stays false, so the
  // destructor skips Stop.
  echo_ = std::make_unique<qzEchoControl>(nullptr);
}

qzCallModule2::~qzCallModule2() {
  CORE_LOG("qzCallModule2::~qzCallModule2() - begin..");
  // Set first so that any hook still delivered sees stopping_ and returns before touching the
  // pipe, jitter buffer or socket.
  stopping_.store(true);
  if (accepted_) Stop(2);  // a refused call has no devices
  CORE_LOG("qzCallModule2::~qzCallModule2() - end..");
  // No hook may run on the members once they start to go.
  EndEngine();
  echo_.reset();  // gives back a lowered microphone
  mixer_.reset();
  // The playout goes before the jitter buffer and pipe it refers to, and the socket before the
  // jitter buffer it holds; end_ outlives them all.
  playout_.reset();
  socket_.reset();  // premature end, closed
  recorder_.reset();  // final flush
  pipe_.reset();
  jitter_.reset();
}

void qzCallModule2::SetEchoControl(bool on) {
  if (echo_) echo_->SetEchoControl(on);
}

int qzCallModule2::ThInputOpen(const media::WaveNotice&) {
  CORE_LOG("qzCallModule2::ThInputOpen()");
  return 0;
}

int qzCallModule2::ThInputClose(const media::WaveNotice&) {
  CORE_LOG("qzCallModule2::ThInputClose() - begin, end..");
  return 0;
}

int qzCallModule2::ThOutputOpen(const media::WaveNotice&) {
  CORE_LOG("qzCallModule2::ThOutputOpen() - begin, end..");
  return 0;
}

int qzCallModule2::ThOutputClose(const media::WaveNotice&) {
  CORE_LOG("qzCallModule2::ThOutputClose() - begin, end..");
  return 0;
}

int qzCallModule2::ThInputProcess(const media::WaveNotice& n) {
  CORE_LOG("qzCallModule2::ThInputProcess() - begins..");
  if (stopping_.load() || !n.buffer) {
    CORE_LOG("qzCallModule2::ThInputProcess() - Premature end..");
    return 0;
  }
  // Sized from the output format: 16 kHz, 16-bit mono gives 32 bytes per ms, so 640 bytes.
  const size_t frameBytes = outFormat_.bytesPerMs * 20;
  SampleBuffer frame1(frameBytes), frame2(frameBytes);
  if (!captured_.Data() || !frame1.Data() || !frame2.Data()) return 0;

  captured_.Zero();
  // The copy is bounded by the recorded byte count, so a short buffer leaves its zeroed tail as
  // silence.
  std::memcpy(captured_.Data(), n.buffer->data.data(),
              std::min({captured_.Length(), n.buffer->recorded, n.buffer->data.size()}));
  // A Preprocess result of 1 marks speech; only speech adjusts the microphone level and gets
  // encoded.
  const int voice = pipe_->Preprocess(captured_) == 1 ? 1 : 0;
  if (voice && mixer_) mixer_->AdjustInput(captured_);
  std::memcpy(frame1.Data(), captured_.Data(), std::min(frame1.Length(), captured_.Length()));
  // frame1 holds the captured PCM; frame2 comes out of this step and is what the encoder reads.
  pipe_->EchoCapture(frame1, frame2);

  VoicePacket packet;
  packet.voice = voice;
  if (voice) {
    pipe_->Encode(frame2, packet);
  } else {
    // Silence goes out as the fixed silence packet for the call's connection type, with voice left
    // at 0.
    const std::vector<uint8_t>& silence = SilencePacket(connType_);
    packet.length = static_cast<int8_t>(silence.size());
    std::memcpy(packet.payload, silence.data(), silence.size());
  }

  try {
    socket_->SendData(packet);
  } catch (const qzException& e) {
    // Only a fatal send ends the call; any other send exception is swallowed and the packet is
    // still recorded.
    if (e.Code() == kExpFatalSend) {
      CORE_LOG("qzCallModule2::ThInputProcess() - Fatal socket error, stopping conversation");
      stopping_.store(true);
      Stop(2);
      socket_->Close();
      // Not when the gateway's close, the manager or the own hang-up has had the end already.
      if (end_->Claim()) RaiseCallback(CB_TELMAN, "ds", CB_TELMAN_CALL_END, "Conversation ended.");
      CORE_LOG("qzCallModule2::ThInputProcess() - Premature end..");
      return 0;
    }
  }
  recorder_->Write(0, packet);
  CORE_LOG("qzCallModule2::ThInputProcess() - end..");
  return 0;
}

int qzCallModule2::ThOutputProcess(const media::WaveNotice& n) {
  CORE_LOG("qzCallModule2::ThOutputProcess() - begin..");
  if (stopping_.load() || !n.buffer) {
    CORE_LOG("qzCallModule2::ThOutputProcess() - Premature end..");
    return 0;
  }
  WaveHeader& header = *n.buffer;
  // Recorded before the refill: the header still carries the packet it just played, which is why
  // the constructor seeds every header with silence.
  recorder_->Write(1, PacketOf(header));
  try {
    FillHeader(header);
    if (echo_) echo_->HandleEcho(header);
  } catch (const qzException& e) {
    CORE_LOG("qzCallModule2::ThOutputProcess() - Exception(%d): %s", e.Code(), e.Message().c_str());
    std::fill(header.data.begin(), header.data.end(), 0);
  }
  if (played_.Data()) {
    played_.Zero();
    std::memcpy(played_.Data(), header.data.data(), std::min(played_.Length(), header.data.size()));
    pipe_->EchoPlayback(played_);
  }
  CORE_LOG("qzCallModule2::ThOutputProcess() - end..");
  return 0;
}

void qzCallModule2::FillWithGap(WaveHeader& header) {
  // Both the PCM and the header's packet are reset, so side 1 of the recording gets a silence
  // frame for the gap; Clear leaves voice at 0.
  std::fill(header.data.begin(), header.data.end(), 0);
  VoicePacket& packet = PacketOf(header);
  const std::vector<uint8_t>& silence = SilencePacket(1);
  packet.Clear();
  packet.length = static_cast<int8_t>(silence.size());
  std::memcpy(packet.payload, silence.data(), silence.size());
  CORE_LOG("qzCallModule2::FillWithGap() - bang..");
}

void qzCallModule2::FillHeader(WaveHeader& header) {
  auto& clock = vcl::GetClock();
  DelayState& d = delay_;
  for (;;) {
    const int count = jitter_->Count();
    d.buffered = count * 20;
    CORE_LOG("qzCallModule2::FillHeader() - buffersize: %d (%d msec)\tspeed: %f", count, d.buffered,
             playout_->GetSpeed());
    CORE_LOG("qzCallModule2::FillHeader() - lastdtgnov: %ld\tDTG: %d", static_cast<long>(d.lastAdjustment),
             d.targetDelay);
    const uint64_t now = clock.TickMs();
    // Integer seconds, so the target falls only once at least 11 s have passed since the last
    // change or check, e.g. from 260 to 240 ms; it never drops below 200 ms, and the check time
    // resets even when nothing changed.
    if ((now - d.lastAdjustment) / 1000 > kDecaySeconds) {
      if (d.targetDelay > kMinTargetMs) d.targetDelay -= kTargetStepMs;
      d.lastAdjustment = now;
    }

    if (d.playing) {
      double speed = 1.0;
      // The speed steps down as the backlog grows against the target: with a 200 ms target, over
      // 2400 ms gives 0.85, over 1200 ms 0.9, over 600 ms 0.95, and anything less 1.0.
      if (d.buffered > 12 * d.targetDelay)
        speed = 0.85;
      else if (d.buffered > 6 * d.targetDelay)
        speed = 0.9;
      else if (d.buffered > 3 * d.targetDelay)
        speed = 0.95;
      playout_->SetSpeed(speed);
      try {
        if (jitter_->FrontIsVoice()) {
          playout_->Fill(header);
          break;
        }
        // A silence packet at the front ends playing; the next pass handles it in the idle branch
        // below.
        d.playing = false;
        continue;
      } catch (const qzExpBufferOutOfRange&) {
        FillWithGap(header);
        if (!d.underrunNoted) {
          d.underrunNoted = true;
          if (d.targetDelay < kMaxTargetMs) {
            d.targetDelay += kTargetStepMs;
            d.lastAdjustment = now;
          }
        }
        break;
      } catch (const qzException&) {
        FillWithGap(header);
        break;
      }
    }

    try {
      if (jitter_->FrontIsVoice()) {
        d.underrunNoted = false;
        // Idle with speech waiting: with a 200 ms target, 10 packets (200 ms) still give a gap,
        // while 11 packets start playing, and the next pass fills this same header.
        if (jitter_->Marker() > 0 || d.buffered > d.targetDelay) {
          d.playing = true;
          continue;
        }
        FillWithGap(header);
        break;
      }
      const int n = jitter_->CountLeadingSilence();
      d.underrunNoted = false;
      // Up to three silence packets (60 ms) are dropped one per header while gaps play; a longer
      // run loses three quarters at once, e.g. 8 becomes 2, and the loop looks again.
      if (n * 20 <= 60) {
        jitter_->DropFront();
        FillWithGap(header);
        CORE_LOG("GAPGAPGAP\n");
        break;
      }
      jitter_->DropLeadingSilence(n * 3 / 4);
    } catch (const qzExpBufferOutOfRange&) {
      FillWithGap(header);
      break;
    }
  }
  header.done = false;
}

}  // namespace qzcore
