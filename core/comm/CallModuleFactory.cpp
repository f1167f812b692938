// The session's default call: a qzCallModule2 with the formats and fields the session gives.
#include "core/AUD2/qzCallModule2.h"
#include "core/CoreLog.h"
#include "core/comm/SessionParts.h"

namespace qzcore {
namespace {

// Adapts qzCallModule2 to RunningCall; the owned module is destroyed with the adapter.
class CallModuleCall : public RunningCall {
 public:
  explicit CallModuleCall(std::unique_ptr<qzCallModule2> call) : call_(std::move(call)) {}
  void SetEchoSuppression(bool on) override { call_->SetEchoControl(on); }

 private:
  std::unique_ptr<qzCallModule2> call_;
};

}  // namespace

std::unique_ptr<RunningCall> MakeCallModule(const CallSetup& s) {
  // The int fields are narrowed by static_cast, and the same format is passed for both format
  // arguments; the defaults give 16000 Hz, 16 bits, 1 channel.
  const AudioFormat format(static_cast<uint32_t>(s.sampleRate), static_cast<uint16_t>(s.bitsPerSample),
                           static_cast<uint16_t>(s.channels));
  try {
    return std::make_unique<CallModuleCall>(std::make_unique<qzCallModule2>(
        format, format, s.dataFolder, s.connType, s.ownNick, static_cast<uint32_t>(s.ownId), s.partnerName,
        static_cast<uint32_t>(s.partnerId), s.gatewayIp, static_cast<uint16_t>(s.gatewayPort),
        static_cast<uint32_t>(s.callerId), static_cast<uint32_t>(s.callSessionId), s.cancel.get(), s.end));
  } catch (const std::exception& e) {
    // A constructor that throws a std::exception is logged and becomes nullptr, which callers read
    // as a call that could not be made; other exception types pass through.
    CORE_LOG("MakeCallModule() - Exception: %s", e.what());
    return nullptr;
  }
}

}  // namespace qzcore
