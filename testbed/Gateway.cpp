/*
 * Turns a gateway request into reply bytes. Handle checks Chk against the MD5 of Param and decodes
 * Param from hex, then hands the statement text to Run. Run picks the database, splits the text
 * into CR LF lines and runs them in one transaction, holding the database's lock with its clock
 * pinned. OpenSQL rows become quoted, comma-separated fields, one CR LF line per row. ExecSQL
 * answers the changed-row count, and OpenBLOB the first column of the first row. On failure the
 * body stays the failure answer, and the statement records show which lines ran.
 */
#include "testbed/Gateway.h"

#include <openssl/evp.h>

#include <algorithm>

#include "testbed/MysqlDialect.h"

namespace testbed {

namespace {

// The asserts keep exactly four positions, each inside the 32 hex digits, so ExpectedChk's
// indexing stays in range.
constexpr int kChkPositions[] = {ZORV_CHK_POSITIONS};
static_assert(sizeof(kChkPositions) / sizeof(kChkPositions[0]) == 4, "ZORV_CHK_POSITIONS names four positions");
constexpr bool PositionsInDigest() {
  for (int p : kChkPositions)
    if (p < 0 || p > 31) return false;
  return true;
}
static_assert(PositionsInDigest(), "ZORV_CHK_POSITIONS are positions 0..31 of the MD5 hex");

// Lower-case hex, two digits per byte: 32 digits for MD5.
std::string Md5Hex(std::string_view s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < n; ++k) {
    out += hex[d[k] >> 4];
    out += hex[d[k] & 15];
  }
  return out;
}


// Example: "4142" gives "AB". Odd length or a non-hex digit fails, possibly leaving some bytes
// already in out. Empty input succeeds with empty out.
bool DecodeHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  out.reserve(hex.size() / 2);
  for (size_t k = 0; k < hex.size(); k += 2) {
    int hi = HexValue(hex[k]), lo = HexValue(hex[k + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}


// Only CR LF splits; a lone LF stays inside its line. Example: "A\r\n;\r\nB" gives {"A","B"},
// because blank lines are dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!IsBlank(line)) lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

enum class Command { OpenSQL, ExecSQL, OpenBLOB };

}  // namespace

// Example: say "hi" becomes "say ""hi""". A null cell has empty bytes, so it replies "" just like
// empty text.
void AppendReplyField(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    if (c == '"')
      out += "\"\"";
    else if (c == '\r')
      out += '\x01';
    else if (c == '\n')
      out += '\x02';
    else
      out += c;
  }
  out += '"';
}

bool ReplaceReplyField(std::string& body, size_t begin, size_t end, int row, int field, std::string_view value) {
  end = std::min(end, body.size());
  // Rows end with CR LF; a field's text holds neither (they travel as 0x01 and 0x02).
  size_t p = begin;
  for (int r = 0; r < row; ++r) {
    const size_t eol = body.find("\r\n", p);
    // A row end past the range's end counts as no such row.
    if (eol == std::string::npos || eol + 2 > end) return false;
    p = eol + 2;
  }
  const size_t rowEnd = std::min(body.find("\r\n", p), end);
  // Each field is quoted, with quotes doubled inside, and fields are separated by commas.
  for (int f = 0;; ++f) {
    if (p >= rowEnd || body[p] != '"') return false;
    size_t q = p + 1;
    while (q < rowEnd && !(body[q] == '"' && (q + 1 >= rowEnd || body[q + 1] != '"'))) q += body[q] == '"' ? 2 : 1;
    if (q >= rowEnd) return false;
    if (f == field) {
      std::string replacement;
      AppendReplyField(replacement, value);
      body.replace(p, q + 1 - p, replacement);
      return true;
    }
    p = q + 1;
    // Skips the separating comma to reach the next field's opening quote.
    if (p < rowEnd && body[p] == ',') ++p;
  }
}

std::string Gateway::ExpectedChk(std::string_view param) {
  std::string digest = Md5Hex(param);
  std::string chk;
  // The digits are taken in the order the positions are listed.
  for (int p : kChkPositions) chk += digest[static_cast<size_t>(p)];
  return chk;
}

Database* Gateway::Select(std::string_view dbName) {
  if (dbName == "maribunda") return &main_;
  if (dbName == "maribunda_bin") return &bin_;
  // Any other name gives null, which Run answers as an unknown DbName.
  return nullptr;
}

GatewayOutcome Gateway::Handle(const std::optional<std::string>& dbName, std::string_view cmd, std::string_view param,
                               std::string_view chk, uint64_t requestSeq) {
  GatewayOutcome out;
  out.body = kFailureAnswer;
  // The digest covers Param's text exactly as sent, so hex letters in upper case give a different
  // Chk than the same bytes in lower case.
  if (chk != ExpectedChk(param)) {
    out.error = "wrong Chk";
    return out;
  }
  std::string statements;
  if (!DecodeHex(param, statements)) {
    out.error = "Param is not hex";
    return out;
  }
  return Run(dbName ? std::string_view(*dbName) : std::string_view("maribunda"), cmd, statements, requestSeq);
}

GatewayOutcome Gateway::Run(std::string_view dbName, std::string_view cmdName, std::string_view statements,
                            uint64_t requestSeq) {
  GatewayOutcome out;
  out.body = kFailureAnswer;
  Database* db = Select(dbName);
  if (!db) {
    out.error = "unknown DbName";
    return out;
  }
  Command cmd;
  if (cmdName == "OpenSQL")
    cmd = Command::OpenSQL;
  else if (cmdName == "ExecSQL")
    cmd = Command::ExecSQL;
  else if (cmdName == "OpenBLOB")
    cmd = Command::OpenBLOB;
  else {
    out.error = "unknown Cmd";
    return out;
  }
  std::vector<std::string_view> lines = SplitLines(statements);
  if (lines.empty()) {
    out.error = "no statement";
    return out;
  }

  // Held until return, through commit or rollback, so requests on one database don't interleave.
  auto lock = db->Lock();
  db->Clock().pinned = -1;
  // The pin is cleared and then set to the clock's reading. It is cleared again on every path out.
  db->Clock().pinned = db->Clock().Now();
  std::string rows, blob;
  bool haveBlob = false;
  int64_t changes = 0;
  // OpenSQL gathers every row of every statement into one body. OpenBLOB keeps only the first
  // row's first column across all statements, and ExecSQL drops rows.
  RowSink sink = [&](const std::vector<Cell>& row) {
    if (cmd == Command::OpenSQL) {
      for (size_t c = 0; c < row.size(); ++c) {
        if (c) rows += ',';
        AppendReplyField(rows, row[c].bytes);
      }
      rows += "\r\n";
    } else if (cmd == Command::OpenBLOB && !haveBlob && !row.empty()) {
      haveBlob = true;
      blob.assign(row[0].bytes);
    }
  };
  bool failed = false;
  try {
    db->Begin();
  } catch (const std::exception& e) {
    db->Rollback();
    db->Clock().pinned = -1;
    out.error = e.what();
    return out;
  }
  for (std::string_view line : lines) {
    // Each record is made before its statement runs, so a failing statement is recorded too.
    StatementRecord rec{requestSeq, std::string(dbName), std::string(cmdName), std::string(line), false, false, {}};
    // Example: if the first statement wrote two rows of 10 bytes, the second statement's entry is
    // 20.
    out.rowsBegin.push_back(rows.size());
    try {
      db->Run(line, &sink, changes);
      rec.ok = true;
    } catch (const std::exception& e) {
      rec.error = e.what();
      out.error = e.what();
      failed = true;
    }
    out.statements.push_back(std::move(rec));
    // Stops at the first failing line; the lines after it get no record.
    if (failed) break;
  }
  if (!failed) {
    try {
      db->Commit();
    } catch (const std::exception& e) {
      out.error = e.what();
      failed = true;
    }
  }
  if (failed) db->Rollback();
  db->Clock().pinned = -1;
  if (failed) return out;

  // Records are marked committed only once the commit succeeded.
  for (auto& rec : out.statements) rec.committed = true;
  if (cmd == Command::OpenSQL) {
    out.body = std::move(rows);
  } else if (cmd == Command::ExecSQL) {
    // The sum of the rows changed by all the lines.
    out.body = std::to_string(changes);
  } else {
    // The transaction is already committed here. A request with no row answers the failure body
    // while its records show committed.
    if (!haveBlob) {
      out.error = "no row";
      return out;
    }
    out.body = std::move(blob);
  }
  out.ok = true;
  return out;
}

}  // namespace testbed
