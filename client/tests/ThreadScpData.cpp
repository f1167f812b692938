/*
 * Fills the media cache for a test's items. Once started, the worker holds the cache lock for one
 * pass over the item list, pausing a second per item and fetching each missing grammar image or
 * listen-and-choose sound through TScpComm. Each reply is split into type, MD5, length and Base64
 * fields, decoded by the library, checked, and added to the cache. Stop sets Terminated and wakes
 * the pause, and the TScpStopScope makes a waiting operation give up the busy guard.
 */
#include "client/tests/ThreadScpData.h"

#include <cctype>

#include "client/foundation/BinaryTools.h"
#include "client/foundation/Tools.h"
#include "client/tests/ScpComm.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"

namespace {

// Splits off the text up to the next "|"; without one the field is empty and the text stays.
AnsiString NextField(AnsiString& text) {
  // Example: "img|ab|3|xyz" returns "img" and leaves "ab|3|xyz".
  const size_t bar = text.find('|');
  if (bar == AnsiString::npos) return AnsiString();
  AnsiString field = text.substr(0, bar);
  text.erase(0, bar + 1);
  return field;
}

bool At(const AnsiString& data, size_t from, std::string_view bytes) {
  // The size check comes first so compare never reads past the end; data that is too short simply
  // does not match.
  return data.size() >= from + bytes.size() && data.compare(from, bytes.size(), bytes) == 0;
}

}  // namespace

TThreadScpData::TThreadScpData(bool createSuspended, TScpComm* scp, TBinaryTools* cache, const TExerciseList* items,
                               std::function<void(const AnsiString&)> log)
    : scp_(scp), cache_(cache), items_(items), log_(std::move(log)) {
  // With createSuspended the caller starts the thread later.
  if (!createSuspended) Start();
}

TThreadScpData::~TThreadScpData() {
  Stop();
  // Also a thread that never ran: it is started, sees the stop and ends.
  StopAndWait(INFINITE);
}

void TThreadScpData::Stop() {
  Terminate();
  std::lock_guard<std::mutex> lock(mu_);
  stop_ = true;
  // Notified under mu_, so a Pause about to wait cannot miss the stop.
  wake_.notify_all();
}

void TThreadScpData::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns early once stop_ is set; otherwise it returns after ms on the shared clock.
  vcl::GetClock().WaitFor(wake_, lock, ms, [this] { return stop_; });
}

void TThreadScpData::Log(const AnsiString& line) {
  if (log_) log_(line);
}

void TThreadScpData::Execute() {
  const TScpStopScope stop([this] { return Terminated(); });
  // Without the cache lock the whole pass is skipped.
  if (cache_ && cache_->Lock()) {
    Pass();
    cache_->UnLock();
  }
  Running = false;
}

void TThreadScpData::Pass() {
  if (!items_) return;
  for (const auto& item : *items_) {
    if (Terminated()) return;
    // One item a second, also when it needs nothing.
    Pause(1000);
    if (Terminated()) return;
    // Items already done are skipped, though they still cost their pause.
    if (item->Done != 0) continue;
    if (const TExerciseGrammar* grammar = item->Grammar()) {
      Fetch(grammar->Media1Id, kKindGrammar);
      Fetch(grammar->Media2Id, kKindGrammar);
    } else if (const TExerciseWordTest* word = item->WordTest()) {
      // Only listen-and-choose word items fetch a sound, keyed by the word item's own id.
      if (word->Type == kListenAndChoose) Fetch(word->Id, kKindWordSound);
    }
  }
}

void TThreadScpData::Fetch(int id, int kind) {
  // A grammar media id of 0 is skipped without any call.
  if (kind == kKindGrammar && id == 0) return;
  // Media already in the cache is not fetched again.
  if (cache_->Exists(kind, id)) return;
  const AnsiString call = "ThreadScpData: Try GetBinaryData(" + std::to_string(id) +
                          (kind == kKindGrammar ? ",grammar)" : ",wordtest)");
  Log(call);
  AnsiString reply;
  int code = 0;
  const bool got = kind == kKindGrammar ? scp_->GetBinaryDataByMediaID(id, reply, code)
                                        : scp_->GetBinaryData("wordtest", id, reply, code);
  if (!got) {
    Log(call + " GET FAIL");
    return;
  }
  Log(call + " GET OK (len=" + std::to_string(reply.size()) + ")");
  AnsiString data, type;
  if (!DecodeMedia(reply, data, type)) {
    Log(call + " DECODE FAIL");
    return;
  }
  Log(call + " DECODE OK");
  // Only grammar media has its generic image type refined from its bytes.
  if (kind == kKindGrammar) type = RefineImageType(type, data);
  cache_->Add(id, kind, type, data.data(), static_cast<int32_t>(data.size()), 0);
}

bool TThreadScpData::DecodeMedia(const AnsiString& reply, AnsiString& data, AnsiString& type) {
  AnsiString rest = reply;
  // The fields come in order: type, MD5 hex, decoded length, then the Base64 text. Missing bars
  // leave fields empty and the whole text in rest.
  type = NextField(rest);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const AnsiString md5 = NextField(rest);
  const AnsiString length = NextField(rest);
  try {
    // Without a bound decoder or FreeMem nothing is decoded, and the reply fails.
    if (!scp_ || !scp_->Base64_Decode || !scp_->FreeMem) return false;
    char* decoded = nullptr;
    int32_t decodedLength = 0;
    scp_->Base64_Decode(rest.data(), static_cast<int32_t>(rest.size()), &decoded, &decodedLength);
    // A null buffer or a non-positive length gives empty data.
    data.assign(decoded && decodedLength > 0 ? decoded : "", decoded && decodedLength > 0 ? decodedLength : 0);
    if (decoded) scp_->FreeMem(decoded);
  } catch (...) {
    return false;
  }
  if (!length.empty()) {
    // A non-numeric length counts as 0 and empties the data; a length of 3 on 5 decoded bytes
    // keeps the first 3.
    const long long wanted = vcl::StrToIntDef(length, 0);
    // A length beyond the data would pad it with bytes the server never sent.
    if (wanted < 0 || wanted > static_cast<long long>(data.size())) return false;
    data.resize(static_cast<size_t>(wanted));
  }
  // An empty MD5 field skips the check; otherwise the hex digest of the trimmed data must match
  // exactly.
  return md5.empty() || md5 == TTools::MD5Hex(data);
}

AnsiString TThreadScpData::RefineImageType(const AnsiString& type, const AnsiString& data) {
  if (type != "img") return type;
  // Signatures are tried in this order. An unmatched "img" stays "img", and other types pass
  // through unchanged.
  if (At(data, 0, "BM")) return "bmp";
  if (At(data, 6, "JFIF")) return "jpg";
  if (At(data, 1, "PNG")) return "png";
  if (At(data, 0, "GIF")) return "gif";
  return type;
}
