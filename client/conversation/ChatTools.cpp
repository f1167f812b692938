#include "client/conversation/ChatTools.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <unistd.h>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Clock.h"
#include "platform/win/PrivateFiles.h"

namespace {

// The last id handed out in this process, by any store.
std::atomic<int32_t> lastMessageId{0};

int64_t MsBetween(TDateTime later, TDateTime earlier) { return std::llround((later - earlier) * vcl::kMsPerDay); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal int32 as the sender writes it (optional sign, digits) at pos; moves pos past it.
bool ParseInt(std::string_view s, size_t& pos, int32_t& out) {
  size_t p = pos;
  bool negative = false;
  if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
  const size_t digits = p;
  int64_t v = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    v = v * 10 + (s[p++] - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (p == digits) return false;
  v = negative ? -v : v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  pos = p;
  return true;
}

// "#<kind>,<id>,<age>#" at the start of bytes; pos ends after the second "#".
bool ParseHead(std::string_view bytes, std::string_view kind, int32_t& id, int32_t& age, size_t& pos) {
  const std::string head = "#" + std::string(kind) + ",";
  if (bytes.substr(0, head.size()) != head) return false;
  size_t p = head.size();
  if (!ParseInt(bytes, p, id) || p >= bytes.size() || bytes[p] != ',') return false;
  ++p;
  if (!ParseInt(bytes, p, age) || p >= bytes.size() || bytes[p] != '#') return false;
  pos = p + 1;
  return true;
}

// A comment is one INI value: line breaks would end it early or hide the sections behind it.
WideString OneLine(WideString text) {
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return text;
}

AnsiString DaySection(TDateTime day) { return vcl::DateToStr(day); }

// A text whose bytes were not UTF-8 comes back longer when encoded again (a stray byte becomes
// U+FFFD): it is cut on a character boundary to what a record holds, so that the archive can
// always be written again.
void FitRecordText(WideString& text) {
  constexpr size_t kRoom = TIOTools::kMaxStringLength;
  if (text.size() * 3 <= kRoom) return;  // no UTF-16 unit takes more than 3 bytes
  size_t bytes = 0, n = 0;
  while (n < text.size()) {
    const bool pair = n + 1 < text.size() && text[n] >= 0xD800 && text[n] <= 0xDBFF && text[n + 1] >= 0xDC00 &&
                      text[n + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    const size_t width = vcl::WideToUtf8(std::u16string_view(text).substr(n, units)).size();
    if (bytes + width > kRoom) break;
    bytes += width;
    n += units;
  }
  text.resize(n);
}

}  // namespace

TChatTools::TChatTools(const WideString& folder, const AnsiString& userName, const WideString& fullName,
                       int32_t serviceClock, int32_t serviceTime, TReporter reporter, TTranslateFn translate)
    : Folder(folder),
      ServiceClock(serviceClock),
      ServiceTime(serviceTime),
      OwnName(fullName.empty() ? vcl::AnsiToWide(userName) : fullName),
      IO(std::make_unique<TIOTools>(reporter)),
      QueuePath(folder + u"queue.cht"),
      reporter_(std::move(reporter)),
      translate_(std::move(translate)) {
  LoadQueue();
}

WideString TChatTools::Translate(const char* key) const {
  return translate_ ? translate_(key) : vcl::AnsiToWide(key);
}

bool TChatTools::OpenFailed() {
  LastError = "ERR#TOOLSCHAT_OPENFILE";
  if (reporter_) reporter_(LastError);
  LastError.clear();
  return false;
}

AnsiString TChatTools::PartnerFileStem(int32_t partnerId) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "%010d", partnerId);
  return stem;
}

// Writes the whole file beside the old one and renames it over it, so that a failure in the
// middle leaves the old file whole.
bool TChatTools::SaveWhole(const WideString& path, const std::function<bool(FILE*)>& writeAll) {
  char* data = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&data, &size);
  bool ok = memory != nullptr;
  if (ok) {
    ok = writeAll(memory);
    ok = std::fclose(memory) == 0 && ok;
  }
  const std::string bytes = ok ? std::string(data, size) : std::string();
  std::free(data);
  if (ok && win::WriteFileAtomic(std::filesystem::path(foundation::ToFsPath(path)), bytes)) return true;
  if (reporter_) reporter_("ERR#TOOLSIO_WRITE");
  return false;
}

// ---------------------------------------------------------------- the queue

bool TChatTools::LoadQueue() {
  Queue.clear();
  if (!TTools::FileExists(QueuePath)) return true;
  FILE* file = IO->OpenFile(QueuePath, "rb");
  if (!file) return OpenFailed();
  for (;;) {
    TChatQueue q;
    if (!(IO->ReadInt(q.MsgId, file, false) && IO->ReadString(q.Kind, file, false) &&
          IO->ReadInt(q.Partner, file, false) && IO->ReadDateTime(q.Queued, file, false) &&
          IO->ReadWideString(q.Text, file, false)) ||
        !vcl::IsValidDateTime(q.Queued))
      break;  // a damaged tail goes with the next save
    // Else the queue could never be written again, and every later message would be lost with it.
    FitRecordText(q.Text);
    Queue.push_back(std::move(q));
  }
  IO->CloseFile(file);
  // Ids still queued from an earlier run are never handed out again: a receipt names its message
  // by id alone.
  int32_t last = lastMessageId.load();
  for (const TChatQueue& q : Queue)
    while (q.MsgId > last && !lastMessageId.compare_exchange_weak(last, q.MsgId)) {
    }
  return true;
}

bool TChatTools::SaveQueue() {
  return SaveWhole(QueuePath, [&](FILE* file) {
    for (const TChatQueue& q : Queue)
      if (!(IO->WriteInt(q.MsgId, file) && IO->WriteString(q.Kind, file) && IO->WriteInt(q.Partner, file) &&
            IO->WriteDateTime(q.Queued, file) && IO->WriteWideString(q.Text, file)))
        return false;
    return true;
  });
}

int32_t TChatTools::NewMessageId() {
  const uint32_t elapsed = GetTickCount() - static_cast<uint32_t>(ServiceClock);
  const int64_t clockId = int64_t{elapsed / 1000} + ServiceTime;
  const auto queued = [this](int64_t id) {
    return std::any_of(Queue.begin(), Queue.end(), [id](const TChatQueue& q) { return q.MsgId == id; });
  };
  // Never a wait: an id the clock has already given (a second message within the same second)
  // becomes the last one + 1, so ids stay unique and rising and the clock soon catches up. Ids are
  // int32 on the wire and in the files, and 0 names every message: past the largest one they start
  // again from the clock (or 1), skipping ids still queued, since a receipt names its message by id.
  int32_t last = lastMessageId.load();
  for (;;) {
    int64_t id = clockId > last ? clockId : int64_t{last} + 1;
    if (id > INT32_MAX || id < 1) id = clockId >= 1 && clockId <= INT32_MAX ? clockId : 1;
    while (queued(id)) id = id == INT32_MAX ? 1 : id + 1;
    if (lastMessageId.compare_exchange_weak(last, static_cast<int32_t>(id))) return static_cast<int32_t>(id);
  }
}

bool TChatTools::Enqueue(int32_t partnerId, const AnsiString& kind, const WideString& text) {
  const int32_t id = NewMessageId();
  const TDateTime queued = vcl::Now();
  if (kind == kNormal && !AddOutgoing(id, partnerId, queued, text)) return false;
  Queue.push_back({id, kind, partnerId, queued, text, 0});
  return SaveQueue();
}

bool TChatTools::NextToResend(int32_t& msgId, AnsiString& kind, int32_t& partnerId, WideString& text, int32_t& age) {
  const TDateTime now = vcl::Now();
  for (TChatQueue& q : Queue) {
    if (q.LastTry != 0 && MsBetween(now, q.LastTry) < kResendMs) continue;
    msgId = q.MsgId;
    kind = q.Kind;
    partnerId = q.Partner;
    text = q.Text;
    const double seconds = std::trunc((now - q.Queued) * 86400 + 0.5);
    age = static_cast<int32_t>(std::clamp(seconds, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    q.LastTry = now;
    return true;
  }
  return false;
}

bool TChatTools::MarkDelivered(int32_t msgId) {
  auto it = std::find_if(Queue.begin(), Queue.end(), [&](const TChatQueue& q) { return q.MsgId == msgId; });
  if (it == Queue.end()) return false;
  const int32_t partner = it->Partner;
  Queue.erase(it);
  SaveQueue();
  return SetDelivered(msgId, partner, vcl::Now());
}

// ---------------------------------------------------------------- the archive

void TChatTools::SetPartner(int32_t partnerId) {
  if (partnerId == Partner) return;
  Partner = partnerId;
  const WideString stem = Folder + vcl::AnsiToWide(PartnerFileStem(partnerId));
  ArchivePath = stem + u".cht";
  CommentPath = stem + u".ini";
  LoadArchive();
}

bool TChatTools::WriteRecord(const TChatArc& r, FILE* file) {
  return IO->WriteInt(r.MsgId, file) && IO->WriteInt(r.Direction, file) && IO->WriteDateTime(r.Sent, file) &&
         IO->WriteDateTime(r.Delivered, file) && IO->WriteDateTime(r.Seen, file) && IO->WriteWideString(r.Text, file);
}

// False also for a date no calendar holds: such a record is damage like a cut one.
bool TChatTools::ReadRecord(TChatArc& r, FILE* file) {
  return IO->ReadInt(r.MsgId, file, false) && IO->ReadInt(r.Direction, file, false) &&
         IO->ReadDateTime(r.Sent, file, false) && IO->ReadDateTime(r.Delivered, file, false) &&
         IO->ReadDateTime(r.Seen, file, false) && IO->ReadWideString(r.Text, file, false) &&
         vcl::IsValidDateTime(r.Sent) && vcl::IsValidDateTime(r.Delivered) && vcl::IsValidDateTime(r.Seen);
}

bool TChatTools::LoadArchive() {
  LastError.clear();
  Archive.clear();
  tailKept_ = false;
  if (!TTools::FileExists(ArchivePath)) return true;
  FILE* file = IO->OpenFile(ArchivePath, "rb");
  if (!file) return OpenFailed();
  IO->Seek(file, 0, SEEK_END);
  const long size = IO->Tell(file);
  IO->Seek(file, 0, SEEK_SET);
  long end = 0;
  for (;;) {
    TChatArc r;
    r.Offset = IO->Tell(file);
    if (!ReadRecord(r, file)) break;
    FitRecordText(r.Text);
    end = IO->Tell(file);
    Archive.push_back(std::move(r));
  }
  IO->CloseFile(file);
  // A damaged tail goes, so that what is appended later is read again; the error stays until the
  // next load, for the archive page to show beside what was read.
  if (end < size) {
    if (!SaveArchive()) tailKept_ = true;
    LastError = kReadError;
  }
  return true;
}

bool TChatTools::SaveArchive() {
  const bool ok = SaveWhole(ArchivePath, [&](FILE* file) {
    for (const TChatArc& r : Archive)
      if (!WriteRecord(r, file)) return false;
    return true;
  });
  if (ok) tailKept_ = false;
  return ok;
}

bool TChatTools::AppendArchive(TChatArc& record) {
  // Behind a damaged tail a record could never be read back: that tail goes first.
  if (tailKept_ && !SaveArchive()) return false;
  FILE* file = IO->OpenFile(ArchivePath, "r+b");
  if (!file) file = IO->OpenFile(ArchivePath, "w+b");
  if (!file) return OpenFailed();
  IO->Seek(file, 0, SEEK_END);
  record.Offset = IO->Tell(file);
  bool ok = WriteRecord(record, file);
  if (IO->CloseFile(file) != 0 && ok) {
    ok = false;
    if (reporter_) reporter_("ERR#TOOLSIO_WRITE");
  }
  // A part of a record would hide every record appended after it.
  if (!ok && record.Offset >= 0) {
    const int cut = truncate(foundation::ToFsPath(ArchivePath).c_str(), record.Offset);
    static_cast<void>(cut);
  }
  return ok;
}

bool TChatTools::RewriteRecord(const TChatArc& record, long offset) {
  TChatArc at = record;
  at.Offset = offset;
  return RewriteRecords({&at});
}

// Writes the dates of each record again at their offsets, after the id and the direction. Only the
// dates change: the text stays the bytes on disk, which encoding it again might not give back.
bool TChatTools::RewriteRecords(const std::vector<const TChatArc*>& records) {
  if (records.empty()) return true;
  FILE* file = IO->OpenFile(ArchivePath, "r+b");
  if (!file) file = IO->OpenFile(ArchivePath, "w+b");
  if (!file) return OpenFailed();
  constexpr long kDatesAt = 8;
  bool ok = true;
  for (const TChatArc* r : records) {
    ok = IO->Seek(file, r->Offset + kDatesAt, SEEK_SET) == 0 && IO->WriteDateTime(r->Sent, file) &&
         IO->WriteDateTime(r->Delivered, file) && IO->WriteDateTime(r->Seen, file);
    if (!ok) break;
  }
  if (IO->CloseFile(file) != 0 && ok) {
    ok = false;
    if (reporter_) reporter_("ERR#TOOLSIO_WRITE");
  }
  return ok;
}

bool TChatTools::AddOutgoing(int32_t msgId, int32_t partnerId, TDateTime queued, const WideString& text) {
  SetPartner(partnerId);
  TChatArc r;
  r.MsgId = msgId;
  r.Direction = -1;
  r.Sent = queued;
  r.Text = text;
  if (!AppendArchive(r)) return false;
  Archive.push_back(std::move(r));
  return true;
}

bool TChatTools::AddIncoming(int32_t msgId, int32_t partnerId, TDateTime sent, const WideString& text) {
  SetPartner(partnerId);
  TChatArc r;
  r.MsgId = msgId;
  r.Direction = 1;
  r.Sent = sent;
  r.Seen = vcl::Now();
  r.Text = text;
  if (!AppendArchive(r)) return false;
  Archive.push_back(std::move(r));
  return true;
}

bool TChatTools::SetDelivered(int32_t msgId, int32_t partnerId, TDateTime time) {
  SetPartner(partnerId);
  for (size_t i = Archive.size(); i-- > 0;) {
    TChatArc& r = Archive[i];
    if (r.Direction != -1 || r.MsgId != msgId) continue;
    r.Delivered = time;
    return RewriteRecords({&r});
  }
  return false;
}

bool TChatTools::MarkRead(int32_t msgId, int32_t partnerId, TDateTime value) {
  SetPartner(partnerId);
  std::vector<const TChatArc*> changed;
  for (size_t i = Archive.size(); i-- > 0;) {
    TChatArc& r = Archive[i];
    if (r.Direction != -1 || (msgId != 0 && r.MsgId != msgId)) continue;
    r.Seen = value;
    changed.push_back(&r);
  }
  RewriteRecords(changed);
  return !changed.empty();
}

// ---------------------------------------------------------------- days

double TChatTools::DayOf(const TChatArc& r) { return std::trunc(r.Direction == -1 ? r.Sent : r.Seen); }

int32_t TChatTools::ListDays(int32_t partnerId, int32_t room, std::vector<TDateTime>& days,
                             std::vector<WideString>& texts) {
  SetPartner(partnerId);
  days.clear();
  texts.clear();
  TIniFileZORV comments(CommentPath, true);
  if (comments.Damaged()) LastError = kReadError;
  double previous = 0;
  int32_t i = 0;
  for (const TChatArc& r : Archive) {
    if (i >= room) break;
    if (r.Direction != -1 && r.Direction != 1) continue;
    const double day = DayOf(r);
    if (day == previous) continue;
    const AnsiString section = DaySection(day);
    // A comment whose line was cut would show in part: the day shows its first text instead.
    WideString text =
        comments.IsCut(section, "comment") ? WideString(u"''") : comments.ReadWideString(section, "comment", u"''");
    if (text == u"''") text = r.Text;
    if (text == vcl::AnsiToWide(kCallNotice)) text = Translate("MSG#CHATMSG_CALL");
    TTools::StripSmileyMarkers(text);
    days.push_back(day);
    texts.push_back(std::move(text));
    previous = day;
    ++i;
  }
  return i;
}

void TChatTools::DeleteDay(int32_t partnerId, TDateTime day) {
  SetPartner(partnerId);
  TIniFileZORV(CommentPath).EraseSection(DaySection(day));
  const double whole = std::trunc(day);
  std::erase_if(Archive, [&](const TChatArc& r) { return (r.Direction == -1 || r.Direction == 1) && DayOf(r) == whole; });
  SaveArchive();
  LoadArchive();
}

void TChatTools::SetDayComment(int32_t partnerId, const WideString& text, TDateTime day) {
  SetPartner(partnerId);
  TIniFileZORV(CommentPath).WriteWideString(DaySection(day), "comment", OneLine(text));
}

// ---------------------------------------------------------------- received payloads

AnsiString TChatTools::ParseMessage(std::string_view hex, int32_t& msgId, int32_t& age, WideString& text) const {
  msgId = 0;
  age = 0;
  text.clear();
  // Pairs of hex digits; what lies beyond the longest payload and an odd last digit are dropped.
  std::string bytes;
  const size_t pairs = std::min(hex.size() / 2, kMaxPayload);
  bytes.reserve(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes += static_cast<char>(hi * 16 + lo);
  }

  int32_t id = 0, seconds = 0;
  size_t pos = 0;
  AnsiString kind;
  if (ParseHead(bytes, kNormal, id, seconds, pos) && pos < bytes.size()) {
    kind = kNormal;
    const std::string_view body = std::string_view(bytes).substr(pos);
    text = body == kCallNotice ? Translate("MSG#CHATMSG_CALL") : vcl::Utf8ToWide(body);
  } else if (ParseHead(bytes, kRead, id, seconds, pos)) {
    kind = kRead;
    text = Translate("MSG#CHATMSG_READ");
  } else {
    return {};
  }
  msgId = id;
  // The age becomes a send time: keep it between now and a year ago.
  age = std::clamp(seconds, 0, kMaxMessageAge);
  return kind;
}
