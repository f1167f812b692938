/*
 * Builds the gateway's request fields, encodes and parses its reply rows, writes MySQL string
 * literals, inflates gzip data and makes HTTP requests through libcurl. Form hex-encodes a
 * statement with Param, then signs that hex with Chk, which takes chosen digits of its MD5. Row
 * and EncodeField write reply rows that ParseRows reads back. Client's Get and Post both go
 * through Perform, which sets up the single reused handle again for each request and resets the
 * header flag before the transfer.
 */
#include "WireTools.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace wire {

namespace {
// The positions come from the build; Chk reads them from a 32-character digest with at(), so an
// index of 32 or more throws std::out_of_range.
constexpr int kChkPositions[] = {ZORV_CHK_POSITIONS};
}

std::string Param(std::string_view statement) {
  std::string out;
  char buf[3];
  for (unsigned char c : statement) {
    // The buffer holds two digits and the NUL, so each byte becomes exactly two digits: "A" gives
    // "41", and an empty statement gives "".
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // MD5 sets n to 16, so the result is 32 lower-case hex digits.
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned int k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, "%02x", d[k]);
    out += buf;
  }
  return out;
}

std::string Chk(std::string_view param) {
  std::string digest = Md5Hex(param);
  std::string chk;
  for (int p : kChkPositions) chk += digest.at(static_cast<size_t>(p));
  return chk;
}

std::string Form(std::string_view db, std::string_view cmd, std::string_view statement) {
  std::string p = Param(statement);
  // An empty db leaves out the DbName field, so the form starts at Cmd.
  std::string form = db.empty() ? std::string() : "DbName=" + std::string(db) + "&";
  return form + "Cmd=" + std::string(cmd) + "&Param=" + p + "&Chk=" + Chk(p);
}

std::string EncodeField(std::string_view value) {
  std::string out = "\"";
  // Quotes are doubled, and CR and LF become \x01 and \x02, so a row's CR LF ending never shows up
  // inside a field: a"b encodes as "a""b".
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
  return out + "\"";
}

std::string Row(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) out += (k ? "," : "") + EncodeField(fields[k]);
  return out + "\r\n";
}

std::vector<std::vector<std::string>> ParseRows(std::string_view reply) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < reply.size()) {
    size_t end = reply.find("\r\n", start);
    std::string_view line = reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A reply without a final CR LF still gives its last line as a row, and a final CR LF adds no
    // empty row after it.
    start = end == std::string_view::npos ? reply.size() : end + 2;
    std::vector<std::string> fields;
    // A "-1" line or one starting with '<' is still pushed, as a row with no fields.
    if (line != "-1" && !(line.size() && line[0] == '<')) {
      std::string cur;
      bool inside = false;
      auto finish = [&]() -> bool {
        // A field must be wrapped in quotes; otherwise parsing stops for the line and keeps only
        // the fields already read.
        if (cur.size() < 2 || cur.front() != '"' || cur.back() != '"') return false;
        std::string v, body = cur.substr(1, cur.size() - 2);
        for (size_t i = 0; i < body.size(); ++i) {
          // Skips the first quote of a doubled pair, so only one quote is kept.
          if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
          v += body[i] == '\x01' ? '\r' : (body[i] == '\x02' ? '\n' : body[i]);
        }
        fields.push_back(v);
        cur.clear();
        return true;
      };
      bool stopped = false;
      for (char c : line) {
        // A doubled quote flips inside twice, so a comma after "" within a field does not split
        // it.
        if (c == '"') inside = !inside;
        if (c == ',' && !inside) {
          if (!finish()) {
            stopped = true;
            break;
          }
          continue;
        }
        cur += c;
      }
      // Finishes the last field, which has no comma after it.
      if (!stopped && !cur.empty()) finish();
    }
    rows.push_back(fields);
  }
  return rows;
}

std::string Literal(std::string_view bytes) {
  std::string out = "'";
  for (char c : bytes) {
    switch (c) {
      // The quote is doubled and not escaped; the other special bytes get a backslash escape.
      case '\'': out += "''"; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c;
    }
  }
  return out + "'";
}

bool Gunzip(std::string_view data, std::string& out) {
  z_stream zs{};
  // 16 + MAX_WBITS accepts the gzip wrapper only, not raw or zlib data.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  out.clear();
  char buf[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // On an error the loop stops, and out keeps whatever was inflated before it.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  // Data that is cut short, or that has bytes after the stream ends, gives false.
  bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole;
}

namespace {

// Returning the full count tells libcurl that every byte was taken; any other count would end the
// transfer with an error.
size_t OnBody(char* p, size_t size, size_t n, void* user) {
  static_cast<Reply*>(user)->body.append(p, size * n);
  return size * n;
}

struct HeaderSink {
  Reply* reply;
  std::atomic<bool>* done;
};

size_t OnHeader(char* p, size_t size, size_t n, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  std::string line(p, size * n);
  // The blank line after the headers sets the flag that HeadersDone exposes.
  if (line == "\r\n") {
    sink->done->store(true);
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    // When a header repeats, the last value wins; the status line has no colon, so it is skipped.
    sink->reply->headers[name] = value;
  }
  return size * n;
}

}  // namespace

Client::Client() : curl_(curl_easy_init()) {
  if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

Client::~Client() { curl_easy_cleanup(curl_); }

void Client::TrustCa(const std::filesystem::path& pem) { curl_easy_setopt(curl_, CURLOPT_CAINFO, pem.c_str()); }

Reply Client::Get(const std::string& url, const std::vector<std::string>& headers) {
  return Perform(url, nullptr, headers);
}

Reply Client::Post(const std::string& url, const std::string& body, const std::vector<std::string>& headers) {
  return Perform(url, &body, headers);
}

Reply Client::Perform(const std::string& url, const std::string* body, const std::vector<std::string>& headers) {
  Reply r;
  // Cleared for each request, because the flag lives in the client and not in the reply.
  headersDone_ = false;
  HeaderSink sink{&r, &headersDone_};
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &sink);
  // Keeps libcurl from using signals for its timeouts, so the timeouts also work off the main
  // thread.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  // A generous bound, so that a hung service fails the test instead of hanging it.
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
  if (body) {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must stay alive until the perform call below
    // returns.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    // Needed because the handle is reused: without it, a GET made after a POST would still send a
    // POST.
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }
  r.code = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &r.connects);
  // The handle must drop the list before it is freed, or the next request on the handle would use
  // freed memory.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return r;
}

}  // namespace wire
