#pragma once
// TGatewayClient: the main window's side of the SQL gateway. It holds the host settings, the flags
// the gateway's gates and waits read, the gateway client and the idle-disconnect timer, and offers
// the SQL wrappers every page calls. The main window takes it over as a base, so that the wrappers
// and fields keep their names (FormZORV->ExecSQL, FormZORV->DbHost1, FormZORV->FlgQuit).
//
// Everything here runs on the user-interface thread, except that PingStatus is written by the ping
// thread and FlgQuit and FlgWaitAbortable are read by waits on other threads.
#include <atomic>

#include "client/foundation/IndyTools.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Timer.h"

class TGatewayClient {
 public:
  static constexpr int kGetLimit = 1000;  // longer statements go by POST
  static constexpr uint32_t kIdleDisconnectMs = 12000;

  TGatewayClient();
  virtual ~TGatewayClient();
  TGatewayClient(const TGatewayClient&) = delete;
  TGatewayClient& operator=(const TGatewayClient&) = delete;

  // Log, translation, error window, status bar, controls and cursor of the main window.
  void SetGatewayHooks(TGatewayHooks hooks);

  // ---- Host settings: first and second host of the DB and BIN pairs, and the bootstrap page ----
  AnsiString DbHost1, DbHost2;
  AnsiString DbProtocol1 = "https", DbProtocol2 = "https";
  AnsiString BinHost1, BinHost2;
  AnsiString BinProtocol1 = "http", BinProtocol2 = "https";
  AnsiString TmHost;
  AnsiString TmProtocol = "https";
  AnsiString CcdText;  // the bootstrap page's "CCD" value

  // ---- Flags of the main window read here ----
  bool FlgLessonsEditable = false;       // the full synchronisation has finished
  std::atomic<int> PingStatus{1};        // 1 answered, 2 failed
  std::atomic<bool> FlgQuit{false};
  std::atomic<bool> FlgWaitAbortable{true};

  TIndyTools IndyTools;
  vcl::TTimer TimerDisconnectIDHTTP;

  // ---- SQL wrappers ----
  bool ExecSQL(const AnsiString& statement);
  bool ExecSQL(const AnsiString& statement, bool needConnected);
  bool ExecSQL(const AnsiString& statement, bool needConnected, bool needPing);
  // The gated ExecSQL; firstLine gets the gateway's first reply line, the count of changed rows
  // ("-1" on any failure).
  bool ExecSQLReply(const AnsiString& statement, bool needConnected, bool needPing, AnsiString& firstLine);
  // rows is replaced by the reply's lines.
  bool OpenSQL(const AnsiString& statement, vcl::TStrings& rows);
  bool OpenSQL(const AnsiString& statement, vcl::TStrings& rows, bool needConnected);
  // Fire and forget: no result, no message, no reply.
  void ExecSQLAsync(const AnsiString& statement);
  // Without the gate. On success the reply (length + 1 bytes, NUL behind) belongs to the caller.
  bool SendSQL(const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
               char*& reply);
  bool SendGatewayRequest(const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
                          char*& reply);
  bool SendBinRequest(const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
                      char*& reply);
  void TimerDisconnectIDHTTPTimer(vcl::TObject* Sender);

  // At the first showing: the bootstrap page names DbHost1 and BinHost1 (and CcdText), which are
  // kept in section "connect" of the per-user INI file; without them the kept ones, else the
  // second hosts, are used.
  void LoadHostSettings(const WideString& userIniPath);

 private:
  void LogLine(const AnsiString& line) const { IndyTools.HookBox()->Log(line); }
};

// The built-in service host: the second host of both pairs and the bootstrap host, until the
// program's settings name another.
AnsiString BuiltInServiceHost();
