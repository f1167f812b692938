#pragma once
// The SQL gateway: a request's fields DbName, Cmd, Param and Chk in, the reply bytes out.
// Param is the statement text in hex; Chk is four digits of the MD5 hex of Param, taken from the
// build's ZORV_CHK_POSITIONS. The statements, one per CR LF line, run in one transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/Database.h"

namespace testbed {

struct StatementRecord {
  uint64_t request = 0;    // sequence number of the request that carried it
  std::string db;          // "maribunda" or "maribunda_bin"
  std::string cmd;         // "OpenSQL", "ExecSQL" or "OpenBLOB"
  std::string text;        // the statement as the client sent it
  bool ok = false;         // it ran without error
  bool committed = false;  // its request's transaction was committed
  std::string error;
};

struct GatewayOutcome {
  bool ok = false;
  std::string body;  // the reply; "-1" when not ok
  std::string error;
  std::vector<StatementRecord> statements;
  // OpenSQL: where in the body the rows of each statement begin (one entry per statement); its
  // rows end where the next statement's begin.
  std::vector<size_t> rowsBegin;
};

// The gateway's failure answer.
inline constexpr std::string_view kFailureAnswer = "-1";

class Gateway {
 public:
  Gateway(Database& main, Database& bin) : main_(main), bin_(bin) {}

  // A request as received; dbName absent means "maribunda".
  GatewayOutcome Handle(const std::optional<std::string>& dbName, std::string_view cmd, std::string_view param,
                        std::string_view chk, uint64_t requestSeq);
  // Runs statement lines without the request's hex and check (fixtures).
  GatewayOutcome Run(std::string_view dbName, std::string_view cmd, std::string_view statements,
                     uint64_t requestSeq = 0);

  // The check value that a request with this Param must carry.
  static std::string ExpectedChk(std::string_view param);

 private:
  Database* Select(std::string_view dbName);

  Database& main_;
  Database& bin_;
};

// One field of a reply row: between double quotes, quotes doubled, CR as 0x01 and LF as 0x02.
void AppendReplyField(std::string& out, std::string_view value);

// Replaces field `field` of row `row` (both from 0) among the reply rows in body[begin, end) with
// the reply field of `value`. False, and the body unchanged, when there is no such field.
bool ReplaceReplyField(std::string& body, size_t begin, size_t end, int row, int field, std::string_view value);

}  // namespace testbed
