#include "client/foundation/LoggerUpload.h"

#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

#include "client/foundation/HttpThreads.h"
#include "platform/vcl/Clock.h"

namespace {

// The gateway's answer to ExecSQL: its first line, and "-1" means the statements were refused.
bool Stored(const char* reply, int length) {
  if (!TIndyTools::IsGatewayReply(reply, length)) return false;
  int end = 0;
  while (end < length && reply[end] != '\r' && reply[end] != '\n') ++end;
  return end > 0 && AnsiString(reply, static_cast<size_t>(end)) != "-1";
}

// The one field of an OpenSQL reply's first row as a positive whole number; 0 otherwise.
int64_t FirstNumber(const char* reply, int length) {
  int end = 0;
  while (end < length && reply[end] != '\r' && reply[end] != '\n') ++end;
  const std::string_view row(reply, static_cast<size_t>(end));
  if (row.size() < 3 || row.front() != '"' || row.back() != '"') return 0;
  const std::string_view digits = row.substr(1, row.size() - 2);
  int64_t value = 0;
  const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && at == digits.data() + digits.size() && value > 0 ? value : 0;
}

}  // namespace

TActionLog::TUploader LoggerUpload(TGatewayClient& gateway) {
  TActionLog::TUploader uploader;
  uploader.ServiceSecond = [&gateway](uint32_t limitMs) -> int64_t {
    // The time the statement's own now() would read; without the gates' error windows, as the
    // upload itself goes.
    TIndyTools::TWaitDeadline deadline(gateway.IndyTools, vcl::GetClock().TickMs() + limitMs);
    int length = 0;
    char* reply = nullptr;
    const bool sent = gateway.SendSQL("OpenSQL", "SELECT unix_timestamp(now())", false, length, reply);
    const int64_t second = sent && reply ? FirstNumber(reply, length) : 0;
    delete[] reply;
    return second;
  };
  uploader.Now = [&gateway](const AnsiString& statements, uint32_t limitMs) -> bool {
    TIndyTools::TWaitDeadline deadline(gateway.IndyTools, vcl::GetClock().TickMs() + limitMs);
    return gateway.ExecSQL(statements, false);
  };
  uploader.Background = [&gateway](const AnsiString& statements) -> std::function<bool()> {
    // The host settings belong to the user-interface thread: the work gets a copy.
    return [protocol1 = gateway.DbProtocol1, host1 = gateway.DbHost1, protocol2 = gateway.DbProtocol2,
            host2 = gateway.DbHost2, hooks = gateway.IndyTools.HookBox(), statements]() -> bool {
      auto state = std::make_shared<TRequestState>();
      auto* worker = new TThreadComm(protocol1, host1, protocol2, host2, "ExecSQL", statements, state, hooks);
      worker->SetFreeOnTerminate(true);
      worker->Start();
      // The request ends by itself: every exchange has its connect and idle time-outs.
      {
        std::unique_lock lock(state->mu);
        state->cv.wait(lock, [&] { return state->done.load(std::memory_order_acquire); });
      }
      char* reply = nullptr;
      int length = 0;
      const bool stored = state->ok.load(std::memory_order_acquire) && state->TakeReply(reply, length) &&
                          Stored(reply, length);
      delete[] reply;
      return stored;
    };
  };
  return uploader;
}
