/*
 * Sends one form-encoded HTTP request through the socket base class and collects the reply from
 * that class's notifications. SendRequest builds the request text with HTTPPostRequest, connects
 * and sends it, then waits on cv_. Meanwhile ConnectionOpened, DataReceived and ConnectionClosed
 * fill the reply under mu_. DataReceived stores the raw bytes either in memory, up to
 * options_.memoryLimit, or in a private temporary file. ConnectionClosed then parses the status,
 * headers and a plain or chunked body from that store, drops any incomplete reply, and publishes
 * response_. Each notification calls Touch, which restarts the idle timer that bounds the wait.
 */
#include "scp/qz/HTTPSocket.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/vcl/Clock.h"
#include "scp/qz/SCPLog.h"
#include "scp/qz/StringUtils.h"
#include "scp/qz/TempFolder.h"

namespace qz {

namespace {

// A client built without log lines writes into a log that is never opened.
SCPLog& Log(bool on) {
  static SCPLog* silent = new SCPLog;  // never destroyed: late event threads may still write
  return on ? SCPLog::Get() : *silent;
}

// Joins the fields as URL-encoded name=value pairs separated by '&', and a field with an empty
// name contributes only its value: {a:"1 2", "":"x"} gives "a=1+2&x". With masked set, each value
// first passes through SCPLog::Mask.
std::string FormBody(const std::vector<HTTPFieldList::Field>& fields, bool masked) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) body.push_back('&');
    const std::string value = masked ? SCPLog::Mask(fields[i].value) : fields[i].value;
    if (!fields[i].name.empty()) {
      body += UrlEncode(fields[i].name);
      body.push_back('=');
    }
    body += UrlEncode(value);
  }
  return body;
}

// "name:port" -> name and port; anything else is a name on the default port.
void SplitHostPort(const std::string& host, std::string& name, uint16_t& port) {
  // The defaults are set first, so every early return leaves the whole text as the name on
  // kDefaultPort.
  name = host;
  port = HTTPSocket::kDefaultPort;
  auto colon = host.find(':');
  // Exactly one colon is required, so a text with several colons, such as an IPv6 literal, is kept
  // whole.
  if (colon == std::string::npos || host.find(':', colon + 1) != std::string::npos) return;
  std::string digits = host.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return;
  unsigned long p = std::stoul(digits);
  // The digit checks keep stoul from throwing. "box:8080" gives box and 8080, while "box:0" or
  // "box:70000" stay whole on the default port.
  if (p == 0 || p > 65535) return;
  name = host.substr(0, colon);
  port = static_cast<uint16_t>(p);
}

// Reads up to the next line feed (not kept). False at the end of the file with nothing read.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  // The flag any separates an empty line from the end of the file: "\n" gives true with an empty
  // line, and a last line without a line feed is still returned.
  return any;
}

}  // namespace

// ---- HTTPFieldList ----

void HTTPFieldList::Set(const std::string& name, const std::string& value) {
  // Replaces the value of the first field with that name in place, keeping its position; only a
  // new name is appended, while Add always appends and so allows repeated names.
  for (auto& f : items_) {
    if (f.name == name) {
      f.value = value;
      return;
    }
  }
  items_.push_back({name, value});
}

void HTTPFieldList::Add(const std::string& name, const std::string& value) { items_.push_back({name, value}); }

bool HTTPFieldList::Has(const std::string& name) const {
  for (const auto& f : items_)
    if (f.name == name) return true;
  return false;
}

std::string HTTPFieldList::Get(const std::string& name) const {
  // The first field of that name wins. An absent name and an empty value both give an empty
  // string; Has tells them apart.
  for (const auto& f : items_)
    if (f.name == name) return f.value;
  return std::string();
}

std::string HTTPFieldList::Format(int index, const std::string& separator) const {
  if (index < 0 || index >= Count()) return std::string();
  const auto& f = items_[static_cast<size_t>(index)];
  return f.name + separator + f.value;
}

size_t HTTPFieldList::JoinedLength(const std::string& separator) const {
  if (items_.empty()) return 0;
  size_t total = 0;
  // Each item counts its name, its value and two separators, and one separator is taken off at the
  // end: a=1 and bb=22 with ": " give 6 + 8 - 2 = 12.
  for (const auto& f : items_) total += f.name.size() + f.value.size() + 2 * separator.size();
  return total - separator.size();
}

void HTTPFieldList::Dump() const {
  for (const auto& f : items_) std::cout << f.name << " -> " << f.value << "\n";
  std::cout << "-----------------\n" << "Total: " << items_.size() << std::endl;
}

// ---- request ----

std::string UrlEncode(const void* data, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  // Three characters per byte is the longest an encoding can be.
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = p[i];
    // Only ASCII letters and digits pass unchanged, and a blank becomes '+'. Every other byte,
    // including '-', '.', '_' and '~', is written as '%' and two lower-case hex digits, so "a b/c"
    // gives "a+b%2fc".
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

HTTPPostRequest::HTTPPostRequest(std::string host, std::string path) : host_(std::move(host)), path_(std::move(path)) {}

void HTTPPostRequest::AddHeader(const std::string& name, const std::string& value) { headers_.push_back({name, value}); }

void HTTPPostRequest::AddField(const std::string& name, const std::string& value) { fields_.push_back({name, value}); }

void HTTPPostRequest::SetBody(const void* data, size_t length) {
  body_.assign(static_cast<const char*>(data), length);
}

std::string HTTPPostRequest::Build(bool formMode) const {
  // Form mode encodes the field list; otherwise the raw body given to SetBody is URL-encoded as
  // one value.
  std::string body = formMode ? FormBody(fields_, false) : UrlEncode(body_);
  std::string text;
  text.reserve(2048 + body.size());
  text += method_ + " " + path_ + " HTTP/1.1\n";
  text += "Host: " + host_ + "\n";
  for (const auto& h : headers_) text += h.name + ": " + h.value + "\n";
  // Only a POST announces the form content type and a Content-Length, which counts the encoded
  // body.
  if (method_ == "POST") {
    text += "Content-Type: application/x-www-form-urlencoded\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\n";
  }
  text += "\n";
  text += body;
  return text;
}

// ---- response ----

void HTTPResponse::Reset() {
  version.clear();
  status.clear();
  reason.clear();
  headers.Clear();
  body.clear();
}

void HTTPResponse::ParseLine(const std::string& line) {
  if (line.empty()) return;
  // The first non-empty line is taken as the status line; once status is set, every later line is
  // read as a header.
  if (status.empty()) {
    std::string words[3];
    size_t i = 0;
    // Three whitespace-separated words are taken and the rest is not kept, so "HTTP/1.1 404 Not
    // Found" gives version "HTTP/1.1", status "404" and reason "Not".
    for (int w = 0; w < 3; ++w) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      size_t b = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      words[w] = line.substr(b, i - b);
    }
    version = words[0];
    status = words[1];
    reason = words[2];
    return;
  }
  auto colon = line.find(':');
  // Lines without a colon are ignored. Because Set is used, a repeated header replaces the earlier
  // value.
  if (colon == std::string::npos) return;
  // The character after the colon (normally a blank) is skipped whatever it is.
  headers.Set(line.substr(0, colon), colon + 2 <= line.size() ? line.substr(colon + 2) : std::string());
}

// ---- socket ----

HTTPSocket::HTTPSocket(std::string host, std::string path, HTTPOptions options)
    : Socket(SocketOptions{options.log}), host_(std::move(host)), path_(std::move(path)), options_(options) {}

HTTPSocket::~HTTPSocket() {
  // The notifications use this object's members: end them while the members still live.
  Shutdown();
  // After Shutdown has stopped the notifications that write to it, this closes and deletes any
  // temporary reply file still open.
  DropBodyFile();
}

void HTTPSocket::DropBodyFile() {
  // The stream is closed before memory_ is freed, because in memory mode bodyFile_ may be an
  // fmemopen stream over memory_.
  if (bodyFile_) {
    std::fclose(bodyFile_);
    bodyFile_ = nullptr;
  }
  if (!bodyFileName_.empty()) {
    ::unlink(bodyFileName_.c_str());
    bodyFileName_.clear();
  }
  // Swapping with an empty string releases the buffer's storage, which clear would keep.
  std::string().swap(memory_);
}

void HTTPSocket::Touch() {
  std::lock_guard<std::mutex> g(mu_);
  // Each notification restarts the idle period that SendRequest waits on.
  lastActivity_ = vcl::GetClock().TickMs();
  cv_.notify_all();
}

HTTPResponse HTTPSocket::SendRequest(const std::string& method, const HTTPFieldList& fields,
                                     const HTTPFieldList& extraHeaders) {
  HTTPPostRequest request(host_, path_);
  request.SetMethod(method);
  for (const auto& h : extraHeaders.Items()) request.AddHeader(h.name, h.value);
  // Asking the server to close makes the end of the connection mark the end of the reply, which is
  // parsed only in ConnectionClosed.
  request.AddHeader("Connection", "Close");
  for (const auto& f : fields.Items()) request.AddField(f.name, f.value);
  {
    // The reply is reset under the lock before connecting, so the wait below starts from an empty
    // reply and a stale replied_ cannot end it.
    std::lock_guard<std::mutex> g(mu_);
    response_.Reset();
    bodyCount_ = 0;
    replied_ = false;
  }
  std::string text = request.Build(true);
  std::string name;
  uint16_t port;
  // host_ may carry ":port"; otherwise kDefaultPort is used.
  SplitHostPort(host_, name, port);
  try {
    Connect(name, port);
    // The log gets the head as sent and the body with its secrets masked and cut short.
    std::string head = text.substr(0, text.size() - FormBody(fields.Items(), false).size());  // text ends with the body
    Log(options_.log).BeginLine().Write("HTTPSocket::SendRequest() - Command used: '").Write(head)
        .Write(SCPLog::Bounded(FormBody(fields.Items(), true))).Write("'").EndLine();
    SendData(text);
  } catch (const ExpWinSock& e) {
    Log(options_.log).BeginLine().Write("HTTPSocket::SendRequest() - Exception(").Write(e.Code()).Write("): ").Write(e.Message()).EndLine();
    // Socket failures are logged and rethrown to the caller, and no wait follows.
    throw;
  }
  auto& clock = vcl::GetClock();
  std::unique_lock<std::mutex> l(mu_);
  lastActivity_ = clock.TickMs();
  // The wait ends when a reply is published or when no notification has come for kReplyIdleMs. The
  // predicate also wakes on new activity, so the remaining time is recomputed from the new
  // lastActivity_ and steady data keeps the wait going.
  while (!replied_) {
    uint64_t idle = clock.TickMs() - lastActivity_;
    if (idle >= kReplyIdleMs) break;
    uint64_t seen = lastActivity_;
    clock.WaitFor(cv_, l, static_cast<uint32_t>(kReplyIdleMs - idle),
                  [&] { return replied_ || lastActivity_ != seen; });
  }
  // The flag is cleared for the next request. After a timeout, the copy returned is the reply
  // reset above, unless a notification has set it since.
  replied_ = false;
  return response_;
}

void HTTPSocket::ConnectionOpened() {
  // Each connection starts with no write failure recorded.
  bodyFileFailed_ = false;
  // A nonzero memoryLimit selects the in-memory store, and no file is made.
  if (options_.memoryLimit) {
    memory_.clear();
    memoryFull_ = false;
    Touch();
    return;
  }
  std::string folder = PrivateTempFolder();
  if (!folder.empty()) {
    std::string templ = folder + "/scpXXXXXX";
    // mkstemp fills in the XXXXXX and creates the file under a unique name, open for reading and
    // writing; templ then holds that name.
    int fd = ::mkstemp(templ.data());
    if (fd >= 0) {
      // The mode "w+b" lets ConnectionClosed read back, through the same stream, what DataReceived
      // wrote.
      bodyFile_ = ::fdopen(fd, "w+b");
      if (bodyFile_)
        bodyFileName_ = templ;
      else {
        ::close(fd);
        ::unlink(templ.c_str());
      }
    }
  }
  // Without a file, the received data is not kept and ConnectionClosed publishes an empty
  // response.
  if (!bodyFile_) Log(options_.log).BeginLine().Write("HTTPSocket::ConnectionOpened() - can't create the reply file..").EndLine();
  Touch();
}

void HTTPSocket::DataReceived(const char* data, int32_t length) {
  if (options_.memoryLimit) {
    if (length > 0 && !memoryFull_) {
      // The limit bounds the whole reply: with a limit of 1000 and 900 bytes held, a read of 150
      // makes 1050, and the reply is dropped.
      if (memory_.size() + static_cast<size_t>(length) <= options_.memoryLimit) {
        memory_.append(data, static_cast<size_t>(length));
      } else {
        // Too long to keep: no reply, and the caller need not wait for the rest.
        memoryFull_ = true;
        std::string().swap(memory_);
        Log(options_.log).BeginLine().Write("HTTPSocket::DataReceived() - the reply is too long, dropped..").EndLine();
        std::lock_guard<std::mutex> g(mu_);
        // Publishing an empty reply here releases SendRequest at once. Because memoryFull_ is now
        // set, later data is ignored until the next ConnectionOpened.
        response_ = HTTPResponse();
        replied_ = true;
        cv_.notify_all();
        return;
      }
    }
    Touch();
    return;
  }
  // After the first failed write, nothing more is written, and the recorded failure drops the
  // reply in ConnectionClosed.
  if (bodyFile_ && length > 0 && !bodyFileFailed_ &&
      std::fwrite(data, 1, static_cast<size_t>(length), bodyFile_) != static_cast<size_t>(length)) {
    bodyFileFailed_ = true;
    Log(options_.log).BeginLine().Write("HTTPSocket::DataReceived() - can't write the reply file..").EndLine();
  }
  Touch();
}

void HTTPSocket::ConnectionClosed() {
  HTTPResponse r;
  uint32_t count = 0;
  // A reply kept in memory is read through a stream over it, as the file would be.
  if (options_.memoryLimit && !memoryFull_ && !memory_.empty()) bodyFile_ = ::fmemopen(memory_.data(), memory_.size(), "rb");
  if (bodyFile_) {
    // A failed flush means buffered reply bytes never reached the file, which counts as a write
    // failure.
    if (std::fflush(bodyFile_) != 0 && !bodyFileFailed_) {
      bodyFileFailed_ = true;
      Log(options_.log).BeginLine().Write("HTTPSocket::ConnectionClosed() - can't write the reply file..").EndLine();
    }
    // Set when the reply's own framing shows its end: the closing chunk, or the announced length.
    bool framedWhole = false;
    bool cut = false;
    // The size is taken before reading, so each chunk read can be bounded by what the store still
    // holds.
    std::fseek(bodyFile_, 0, SEEK_END);
    long fileSize = std::ftell(bodyFile_);
    std::rewind(bodyFile_);
    std::string line;
    while (ReadLine(bodyFile_, line)) {
      if (!line.empty()) line.pop_back();  // the carriage return
      r.ParseLine(line);
      Log(options_.log).BeginLine().Write("HTTPSocket::ConnectionClosed() - Header-Line: ").Write(line).EndLine();
      // The blank line after the headers ends the head, and the body starts at the next byte.
      if (line.empty()) break;
    }
    if (r.headers.Get("Transfer-Encoding") == "chunked") {
      // Only the zero-size chunk ends the body; a size line that is no size, or a chunk that
      // stops early, leaves it cut.
      cut = true;
      while (ReadLine(bodyFile_, line)) {
        if (!line.empty()) line.pop_back();
        size_t digits = 0;
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        // More than eight hex digits would not fit in 32 bits, so such a line ends the body as
        // cut.
        if (digits == 0 || digits > 8) break;
        int32_t size = HexToInt(line);
        if (size == 0) {
          cut = false;
          framedWhole = true;
          break;
        }
        if (size < 0) break;
        // Never more than the file still holds, whatever the size line claims.
        long left = fileSize - std::ftell(bodyFile_);
        // Example: a 100-byte store read up to position 90, with a size line of 20 (32 bytes).
        // Only 10 bytes are read, got is less than 32, and the reply stays cut.
        size_t want = static_cast<size_t>(std::min<long>(size, left > 0 ? left : 0));
        std::string chunk(want, '\0');
        size_t got = want ? std::fread(chunk.data(), 1, want, bodyFile_) : 0;
        chunk.resize(got);
        r.AppendBody(chunk);
        if (got < static_cast<size_t>(size)) break;
        char crlf[2];
        // The two bytes after each chunk's data, its line break, are read past.
        if (std::fread(crlf, 1, 2, bodyFile_) < 2) break;
      }
    } else {
      std::string block(kReadBlock, '\0');
      size_t n;
      while ((n = std::fread(block.data(), 1, kReadBlock, bodyFile_)) > 0) {
        r.AppendBody(std::string_view(block.data(), n));
        // count grows only on this path, so a chunked reply publishes a bodyCount_ of 0.
        count += static_cast<uint32_t>(n);
        Log(options_.log).BeginLine().Write("HTTPSocket::ConnectionClosed() - Read so far: ").Write(count).EndLine();
      }
      // The end of the connection ends the body; an announced length is only a lower bound.
      if (r.headers.Has("Content-Length")) {
        long long announced = 0;
        const std::string value = r.headers.Get("Content-Length");
        // Up to 18 digits always fits in a long long, so stoll cannot throw; a value that is no
        // number is ignored.
        bool number = !value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string::npos;
        if (number) announced = std::stoll(value);
        // With a Content-Length of 500, a body of 480 bytes is cut, while 500 or more counts as
        // whole.
        if (number && r.body.size() < static_cast<unsigned long long>(announced)) cut = true;
        else if (number) framedWhole = true;
      }
    }
    // A failed receive cuts the reply unless its framing already proved it whole.
    if (ReceiveFailed() && !framedWhole) cut = true;
    if (std::ferror(bodyFile_)) bodyFileFailed_ = true;
    // The store is released before the result is published, on every path through this block.
    DropBodyFile();
    if (cut || bodyFileFailed_) {
      Log(options_.log).BeginLine().Write("HTTPSocket::ConnectionClosed() - the reply is not whole, dropped..").EndLine();
      // An incomplete reply or a store failure publishes an empty response rather than a partial
      // one.
      r = HTTPResponse();
      count = 0;
    }
    // The body once, masked and cut short: secrets may be split across reads and chunks.
    Log(options_.log).EndLine();
    Log(options_.log).BeginLine().Write("DATARECEIVED begin").EndLine();
    Log(options_.log).WriteBody(r.body).EndLine();
    Log(options_.log).BeginLine().Write("DATARECEIVED end").EndLine();
  }
  std::lock_guard<std::mutex> g(mu_);
  // These are published together under the lock and then announced, so the waiting SendRequest
  // sees response_, bodyCount_ and replied_ as one update.
  response_ = std::move(r);
  bodyCount_ = count;
  replied_ = true;
  cv_.notify_all();
}

}  // namespace qz
