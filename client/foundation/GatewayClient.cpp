/*
 * Sends SQL statements and binary requests to the gateway through IndyTools and hands their
 * replies back to callers. Statements of up to kGetLimit characters go by GET, longer ones by
 * POST. ExecSQL and OpenSQL first check through the hooks that lessons are editable and that
 * PingStatus is not 2. Each reply is a new[] buffer that the method sending it deletes. An idle
 * timer drops the connection some time after the last GET. LoadHostSettings fills in the primary
 * hosts and remembers them in the user's ini.
 */
#include "client/foundation/GatewayClient.h"

#include "client/foundation/IniFileZORV.h"

#ifndef ZORV_SERVICE_HOST
#error "ZORV_SERVICE_HOST (the built-in service host) must be set by the build"
#endif

// The host is fixed at build time, and the build stops when it is not set.
AnsiString BuiltInServiceHost() { return ZORV_SERVICE_HOST; }

namespace {

// The reply's lines, as the list of strings splits them.
void SplitLines(const char* reply, int length, vcl::TStrings& lines) {
  // Takes exactly length bytes, so the reply needs no terminating zero.
  lines.SetText(AnsiString(reply, static_cast<size_t>(length)));
}

}  // namespace

TGatewayClient::TGatewayClient() {
  // Every secondary host and the TM host start as the built-in host; LoadHostSettings fills in the
  // primary ones.
  DbHost2 = BinHost2 = TmHost = BuiltInServiceHost();
  IndyTools.SetWaitFlags(&FlgWaitAbortable, &FlgQuit);
  TimerDisconnectIDHTTP.SetEnabled(false);
  // Starts disabled; SendGatewayRequest enables it after each GET, so an idle connection is
  // dropped kIdleDisconnectMs later.
  TimerDisconnectIDHTTP.SetInterval(kIdleDisconnectMs);
  TimerDisconnectIDHTTP.SetOnTimer([this](vcl::TObject* sender) { TimerDisconnectIDHTTPTimer(sender); });
}

TGatewayClient::~TGatewayClient() = default;

void TGatewayClient::SetGatewayHooks(TGatewayHooks hooks) { IndyTools.SetHooks(std::move(hooks)); }

bool TGatewayClient::ExecSQL(const AnsiString& statement) { return ExecSQL(statement, true, true); }

bool TGatewayClient::ExecSQL(const AnsiString& statement, bool needConnected) {
  return ExecSQL(statement, needConnected, true);
}

bool TGatewayClient::ExecSQL(const AnsiString& statement, bool needConnected, bool needPing) {
  AnsiString firstLine;
  return ExecSQLReply(statement, needConnected, needPing, firstLine);
}

bool TGatewayClient::ExecSQLReply(const AnsiString& statement, bool needConnected, bool needPing,
                                  AnsiString& firstLine) {
  // Starts as the gateway's own failure answer, so a caller reads "-1" after any failure.
  firstLine = "-1";
  const auto& hooks = *IndyTools.HookBox();
  hooks.RefreshStatus();
  if (needConnected && !FlgLessonsEditable) {
    hooks.Error("ERR#SYNC_NO_EXECSQL");
    return false;
  }
  // With needPing false the statement is sent whatever the ping status.
  if (needPing && PingStatus == 2) {
    hooks.Error("ERR#SYNC_NO_EXECSQL_NOPING");
    return false;
  }
  LogLine("SendSQL (Exec) Start");
  int length = 0;
  char* reply = nullptr;
  const bool sent = SendSQL("ExecSQL", statement, false, length, reply);
  LogLine("SendSQL (Exec) End");
  bool result = false;
  // Only the gateway's own answer counts: not an empty reply, not an HTML page.
  if (sent && TIndyTools::IsGatewayReply(reply, length)) {
    vcl::TStringList lines;
    SplitLines(reply, length, lines);
    // A reply "42\n" gives true with firstLine "42"; a first line "-1" means failure.
    result = lines.Count() > 0 && lines[0] != "-1";
    if (result) firstLine = lines[0];
  }
  // Freed on every path; delete[] of a null pointer does nothing.
  delete[] reply;
  return result;
}

bool TGatewayClient::OpenSQL(const AnsiString& statement, vcl::TStrings& rows) { return OpenSQL(statement, rows, true); }

bool TGatewayClient::OpenSQL(const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
  const auto& hooks = *IndyTools.HookBox();
  hooks.RefreshStatus();
  if (needConnected && !FlgLessonsEditable) {
    hooks.Error("ERR#SYNC_NO_SELECT");
    return false;
  }
  // OpenSQL has no needPing switch: PingStatus 2 always refuses it.
  if (PingStatus == 2) {
    hooks.Error("ERR#SYNC_NO_SELECT_NOPING");
    return false;
  }
  LogLine("SendSQL (Open) Start");
  int length = 0;
  char* reply = nullptr;
  const bool sent = SendSQL("OpenSQL", statement, false, length, reply);
  LogLine("SendSQL (Open) End");
  // A GET reply was checked before its echo row was dropped (what is left may be empty); a POST
  // reply is checked here.
  const bool byPost = static_cast<int>(statement.size()) > kGetLimit;
  // This size test must match SendGatewayRequest's choice between GET and POST.
  const bool result = sent && (!byPost || TIndyTools::IsGatewayReply(reply, length));
  // On failure rows are left untouched.
  if (result) SplitLines(reply, length, rows);
  delete[] reply;
  return result;
}

void TGatewayClient::ExecSQLAsync(const AnsiString& statement) {
  // Fire and forget: the worker frees itself when it ends, and nothing reports its result back to
  // this object.
  auto* worker = new TThreadComm(DbProtocol1, DbHost1, DbProtocol2, DbHost2, "ExecSQL", statement, nullptr,
                                 IndyTools.HookBox());
  worker->SetFreeOnTerminate(true);
  worker->Start();
}

bool TGatewayClient::SendSQL(const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
                             char*& reply) {
  return SendGatewayRequest(command, statement, showProgress, length, reply);
}

bool TGatewayClient::SendGatewayRequest(const AnsiString& command, const AnsiString& statement, bool showProgress,
                                        int& length, char*& reply) {
  // The returned function puts the cursor back and is called before returning.
  auto restoreCursor = IndyTools.HookBox()->HourglassCursor();
  bool result;
  if (static_cast<int>(statement.size()) <= kGetLimit) {
    // Disabled so the timer cannot disconnect during the GET; enabling it afterwards restarts the
    // idle countdown. The POST path leaves the timer alone.
    TimerDisconnectIDHTTP.SetEnabled(false);
    // Only the first 32 characters of the statement are logged.
    LogLine("IndyTools.GetSQL Start: " + statement.substr(0, 32));
    result = IndyTools.GetSQL(DbHost1, DbProtocol1, "maribunda", showProgress, length, reply, statement, command,
                              DbProtocol2, DbHost2);
    LogLine("IndyTools.GetSQL End");
    TimerDisconnectIDHTTP.SetEnabled(true);
  } else {
    LogLine("IndyTools.PostSQL Start: " + statement.substr(0, 32));
    result = IndyTools.PostSQL(DbHost1, DbProtocol1, "maribunda", showProgress, length, reply, statement, command,
                               DbProtocol2, DbHost2);
    LogLine("IndyTools.PostSQL End");
  }
  restoreCursor();
  return result;
}

bool TGatewayClient::SendBinRequest(const AnsiString& command, const AnsiString& statement, bool showProgress,
                                    int& length, char*& reply) {
  // Binary requests always go by GET to the binary hosts, whatever their length, and leave the
  // idle timer alone.
  auto restoreCursor = IndyTools.HookBox()->HourglassCursor();
  LogLine("IndyTools.GetSQL Start: " + statement.substr(0, 32));
  const bool result = IndyTools.GetSQL(BinHost1, BinProtocol1, "maribunda_bin", showProgress, length, reply,
                                       statement, command, BinProtocol2, BinHost2);
  LogLine("IndyTools.GetSQL End");
  restoreCursor();
  return result;
}

void TGatewayClient::TimerDisconnectIDHTTPTimer(vcl::TObject*) {
  // Disabling the timer turns each idle period into a single disconnect until the next GET enables
  // it again.
  if (!TimerDisconnectIDHTTP.Enabled()) return;
  TimerDisconnectIDHTTP.SetEnabled(false);
  LogLine("IndyTools.Disconnect()");
  IndyTools.Disconnect();
}

void TGatewayClient::LoadHostSettings(const WideString& userIniPath) {
  // GetTM is given pointers to CcdText, BinHost1 and DbHost1 and may set them.
  IndyTools.GetTM(TmHost, TmProtocol, &CcdText, nullptr, nullptr, nullptr, &BinHost1, &DbHost1, "", "");
  TIniFileZORV ini(userIniPath);
  // The hosts are saved only when both are known. An empty one is read back from the last saved
  // value instead. Example: GetTM leaves DbHost1 empty, so ZORVHOST from the ini is used, or
  // DbHost2 when the ini has no such key.
  if (!DbHost1.empty() && !BinHost1.empty()) {
    ini.WriteString("connect", "ZORVHOST", DbHost1);
    ini.WriteString("connect", "ZORVPROTOCOL", DbProtocol1);
    ini.WriteString("connect", "ZORVHOSTBIN", BinHost1);
    ini.WriteString("connect", "ZORVPROTOCOLBIN", BinProtocol1);
  }
  if (DbHost1.empty()) {
    DbHost1 = ini.ReadString("connect", "ZORVHOST", DbHost2);
    DbProtocol1 = ini.ReadString("connect", "ZORVPROTOCOL", DbProtocol2);
  }
  if (BinHost1.empty()) {
    BinHost1 = ini.ReadString("connect", "ZORVHOSTBIN", BinHost2);
    BinProtocol1 = ini.ReadString("connect", "ZORVPROTOCOLBIN", BinProtocol2);
  }
}
