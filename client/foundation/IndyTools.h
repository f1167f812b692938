#pragma once
// TIndyTools: the SQL gateway and bootstrap client. Two kept HTTP clients with fail-over between
// a first and a second host, one-at-a-time GET, POST and bootstrap requests, each run on a worker
// thread while the caller waits in a loop that handles the user-interface thread's messages.
//
// The main window holds one for its whole life. Replies are new[] buffers of length + 1 bytes with
// a NUL behind; the caller delete[]s them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Sync.h"

class TIndyTools : public TTools {
 public:
  static constexpr uint32_t kWaitLimitMs = 90000;          // before a transfer begins
  static constexpr uint32_t kWaitLimitNotAbortableMs = 30000;  // while waits may not be abandoned
  static constexpr uint32_t kBootstrapWaitLimitMs = 45000;
  static constexpr uint32_t kPollMs = 100;

  TIndyTools();
  // Disconnects the clients (cutting the exchange of a worker that still holds one) and lets the
  // workers that outlive it call nothing more.
  ~TIndyTools();
  TIndyTools(const TIndyTools&) = delete;
  TIndyTools& operator=(const TIndyTools&) = delete;

  void SetHooks(TGatewayHooks hooks);
  // The main window's FlgWaitAbortable and FlgQuit, read by the waits (also on other threads).
  void SetWaitFlags(const std::atomic<bool>* waitAbortable, const std::atomic<bool>* quit);
  // While one exists, every wait ends at the clock tick given, whether its transfer has begun or
  // not (a wait's own limits still apply): the program's end has one budget for its upload.
  class TWaitDeadline {
   public:
    TWaitDeadline(TIndyTools& tools, uint64_t tick) : tools_(tools), saved_(tools.deadline_) { tools.deadline_ = tick; }
    ~TWaitDeadline() { tools_.deadline_ = saved_; }
    TWaitDeadline(const TWaitDeadline&) = delete;
    TWaitDeadline& operator=(const TWaitDeadline&) = delete;

   private:
    TIndyTools& tools_;
    uint64_t saved_;
  };
  // The hooks as the workers share them.
  const std::shared_ptr<TGatewayHookBox>& HookBox() const { return hooks_; }
  // Where the workers leave the progress page's status and percent.
  TGatewayProgress& Progress() { return *progress_; }

  bool GetSQL(const AnsiString& host1, const AnsiString& protocol1, const AnsiString& database, bool showProgress,
              int& length, char*& reply, const AnsiString& statement, const AnsiString& command,
              const AnsiString& protocol2, const AnsiString& host2);
  bool PostSQL(const AnsiString& host1, const AnsiString& protocol1, const AnsiString& database, bool showProgress,
               int& length, char*& reply, const AnsiString& statement, const AnsiString& command,
               const AnsiString& protocol2, const AnsiString& host2);
  // Each out argument may be null: only the items asked for are read and checked. Ports are appended.
  bool GetTM(const AnsiString& host, const AnsiString& protocol, AnsiString* ccd, int* sessionId,
             std::vector<int>* ports, AnsiString* mip, AnsiString* bins, AnsiString* commip,
             const AnsiString& password, const AnsiString& user);
  // Closes the kept connections of the clients that no worker is using.
  bool Disconnect();

  uint8_t HostOrderToggle() const { return toggle_; }

  // ---- Wire format ----
  // A host may carry its own port ("name:port"); otherwise the protocol's port is written out.
  static AnsiString GatewayGetUrl(const AnsiString& protocol, const AnsiString& host, const AnsiString& database,
                                  const AnsiString& command, const AnsiString& param, const AnsiString& chk);
  static AnsiString GatewayPostUrl(const AnsiString& protocol, const AnsiString& host);
  static AnsiString GatewayPostBody(const AnsiString& database, const AnsiString& command, const AnsiString& param,
                                    const AnsiString& chk);
  static AnsiString BootstrapUrl(const AnsiString& protocol, const AnsiString& host, const AnsiString& user,
                                 const AnsiString& password);
  // The bootstrap reply's items: a key counts only at the start of an item.
  static void ReadBootstrapReply(std::string_view reply, AnsiString* ccd, int* sessionId, std::vector<int>* ports,
                                 AnsiString* mip, AnsiString* bins, AnsiString* commip);
  // The reply as it may be logged: the values of its "SID:" items left out.
  static AnsiString MaskBootstrapReply(std::string_view reply);
  // Neither empty nor an HTML page: the first line does not begin with "<".
  static bool IsGatewayReply(const char* reply, int length);

 private:
  std::shared_ptr<TIndyClient> MakeClient1() const;
  std::shared_ptr<TIndyClient> MakeClient2() const;
  bool Wait(const PRequestState& state, uint64_t startedTick, uint32_t limitMs, const char* name);
  void Log(const AnsiString& line) const { hooks_->Log(line); }

  std::shared_ptr<TGatewayHookBox> hooks_;
  std::shared_ptr<TGatewayProgress> progress_;
  uint8_t toggle_ = 0;
  std::shared_ptr<TIndyClient> client1_;
  std::shared_ptr<TIndyClient> client2_;
  vcl::TBusyFlag postBusy_, getBusy_, tmBusy_;
  const std::atomic<bool>* waitAbortable_ = nullptr;
  const std::atomic<bool>* quit_ = nullptr;
  uint64_t deadline_ = 0;  // 0: none
};
