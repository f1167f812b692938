// A host of libzorvqzcore.so for tests across processes: loads the library named by its first
// argument, binds the 21 exports by name, fills the eight callback slots and takes one command a
// line on its standard input (fields separated by tabs, or by blanks when the line has no tab).
// Every event is printed on one line with all its parameters:
//   event <TAB> CB_CHAT <TAB> type=0 <TAB> localid=1001 ...
// and every command's result as "result <TAB> <command> <TAB> <value>". Values are printed with
// "\\", "\t", "\n" and "\r" escaped. "quit" empties the slots, shuts down (type 2), unloads and ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/exports/CoreApi.h"

namespace {

coreapi::Api g_api;
// Serializes whole output lines between the main thread's results and callbacks raised on whatever
// thread the library uses, so lines never interleave.
std::mutex g_outMu;
// What OnEvent returns for chat messages; "chatresult 11" makes later messages answer 11.
int32_t g_chatResult = CRV_RECEIVED;

// Indexed by slot number; the tests match events by these exact strings.
const char* const kSlotNames[CB_SLOT_COUNT] = {"CB_INFO", "CB_TELMAN",   "CB_RING",     "CB_TRANSFER",
                                               "CB_CHAT", "CB_PLAYINFO", "CB_PROGRESS", "CB_DLLSHUTDOWN"};

// A backslash is doubled so the mapping can be undone: a value holding a backslash then t prints
// as three characters, a tab as two.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A high surrogate followed by a low one is joined first: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600, written as F0 9F 98 80.
std::string WideToUtf8(const char16_t* w) {
  std::string out;
  for (; *w; ++w) {
    uint32_t c = *w;
    if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++w - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte sets how many continuation bytes follow and which of its bits are kept: C3 A9
// gives (0x03 << 6) | 0x29 = 0xE9.
std::u16string Utf8ToWide(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = b;
    int more = 0;
    if (b >= 0xF0) c = b & 0x07, more = 3;
    else if (b >= 0xE0) c = b & 0x0F, more = 2;
    else if (b >= 0xC0) c = b & 0x1F, more = 1;
    ++i;
    for (; more > 0 && i < s.size(); --more, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Code points past 16 bits become a surrogate pair, the inverse of the join in WideToUtf8.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// Flushed per line because stdout is a pipe and so fully buffered; without it the test's reader
// would not see "ready", results or events until the buffer filled or the process ended.
void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> g(g_outMu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One instantiation per slot, so each registered function knows its slot. A chat event whose
// "type" parameter equals CB_CHAT_MESSAGE returns g_chatResult as the host's answer; every other
// event returns 0.
template <int Slot>
int32_t OnEvent(CoreParamList* list) {
  std::string line = std::string("event\t") + kSlotNames[Slot];
  bool chatMessage = false;
  // A null list prints the slot name alone.
  for (const CoreParam* p = list ? list->first : nullptr; p; p = p->next) {
    std::string value;
    if (p->type == CPT_INTEGER) value = std::to_string(p->value);
    if (p->type == CPT_STRING) value = reinterpret_cast<const char*>(p->value);
    if (p->type == CPT_WIDESTRING) value = WideToUtf8(reinterpret_cast<const char16_t*>(p->value));
    line += "\t" + std::string(p->name) + "=" + Escape(value);
    if (Slot == CB_CHAT && std::string(p->name) == "type" && p->value == CB_CHAT_MESSAGE) chatMessage = true;
  }
  PrintLine(line);
  return chatMessage ? g_chatResult : 0;
}

template <int... S>
void RegisterAll(std::integer_sequence<int, S...>) {
  (g_api.CORE_AddCallback(S, &OnEvent<S>), ...);
}

// A line with a tab splits only on tabs and keeps empty fields, so "chat\tAnna\t\t3" has an empty
// third field; otherwise runs of blanks count as one separator, so "seek   5" gives two fields.
std::vector<std::string> Split(const std::string& line) {
  const char sep = line.find('\t') != std::string::npos ? '\t' : ' ';
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep))
    if (sep == '\t' || !field.empty()) out.push_back(field);
  return out;
}

// A missing field reads as 0 or an empty string, and atoi reads non-numeric text as 0.
int Int(const std::vector<std::string>& f, size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; }
std::string Text(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

// Runs one command; false for "quit".
bool Run(const std::vector<std::string>& f) {
  // A blank line prints nothing.
  if (f.empty()) return true;
  const std::string& cmd = f[0];
  // The temporary, like Text(...).c_str(), lives to the end of the full expression, which spans
  // the export call.
  auto wide = [&](size_t i) { return Utf8ToWide(Text(f, i)); };
  int32_t r = 0;
  std::string text;
  if (cmd == "init") {
    r = g_api.CORE_InitializeDLL(Text(f, 1).c_str(), Int(f, 2), Int(f, 3), Int(f, 4), Text(f, 5).c_str(),
                                 Text(f, 6).c_str(), wide(7).c_str());
  } else if (cmd == "shutdown") {
    r = g_api.CORE_ShutDown(Int(f, 1));
  } else if (cmd == "version") {
    char buffer[64] = {};
    // "version 100" passes 64, never more than the buffer.
    r = g_api.CORE_GetVersionDLL(buffer, Int(f, 1) > 64 ? 64 : Int(f, 1));
    text = buffer;
  } else if (cmd == "valid") {
    r = g_api.CORE_isFilenameValid(wide(1).c_str());
  } else if (cmd == "call") {
    r = g_api.VOIP_Call(Int(f, 1), Text(f, 2).c_str(), Text(f, 3).c_str());
  } else if (cmd == "reply") {
    r = g_api.VOIP_ReplyCall(Int(f, 1), Int(f, 2));
  } else if (cmd == "echo") {
    r = g_api.VOIP_setEchotalanitas(Int(f, 1));
  } else if (cmd == "chat") {
    r = g_api.CHAT_Send(Text(f, 1).c_str(), Int(f, 2), Int(f, 3), Text(f, 4).c_str(), Int(f, 5), Int(f, 6));
  } else if (cmd == "chatresult") {
    g_chatResult = Int(f, 1);
  } else if (cmd == "send") {
    r = g_api.FILE_Send(Int(f, 1), Text(f, 2).c_str(), Int(f, 3), wide(4).c_str());
  } else if (cmd == "accept") {
    r = g_api.FILE_Accept(Int(f, 1), wide(2).c_str());
  } else if (cmd == "deny") {
    r = g_api.FILE_Deny(Int(f, 1));
  } else if (cmd == "store") {
    r = g_api.FILE_Store(Int(f, 1));
  } else if (cmd == "stop") {
    r = g_api.FILE_Stop(Int(f, 1));
  } else if (cmd == "play") {
    r = g_api.PLAY_StartPlayback(wide(1).c_str());
  } else if (cmd == "stopplay") {
    r = g_api.PLAY_StopPlayback();
  } else if (cmd == "seek") {
    r = g_api.PLAY_SeekPlayback(Int(f, 1));
  } else if (cmd == "side") {
    r = g_api.PLAY_SelectPlayside(Int(f, 1));
  } else if (cmd == "skipgap") {
    r = g_api.PLAY_SkipGap(Int(f, 1));
  } else if (cmd == "rec") {
    // Without a second field REC_Start gets a null pointer, not an empty string.
    r = g_api.REC_Start(wide(1).c_str(), f.size() > 2 ? f[2].c_str() : nullptr);
  } else if (cmd == "recstop") {
    r = g_api.REC_Stop();
  } else if (cmd == "quit") {
    // Slots cleared, then shutdown type 2, then unload: the same order as the fixture's TearDown.
    for (int s = 0; s < CB_SLOT_COUNT; ++s) g_api.CORE_AddCallback(s, nullptr);
    g_api.CORE_ShutDown(2);
    g_api.Close();
    // Printed after Close; DriverProcess::Quit waits for this line, then for the exit.
    PrintLine("result\tquit\t0");
    return false;
  } else {
    PrintLine("error\tunknown command " + Escape(cmd));
    return true;
  }
  // A fourth field appears only when text was set, here only by a non-empty "version" buffer.
  PrintLine("result\t" + cmd + "\t" + std::to_string(r) + (text.empty() ? "" : "\t" + Escape(text)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  const std::string error = g_api.Load(argv[1]);
  if (!error.empty()) {
    PrintLine("error\t" + Escape(error));
    return 2;
  }
  // "ready" follows only once every slot has a callback; DriverProcess::Start waits for it.
  RegisterAll(std::make_integer_sequence<int, CB_SLOT_COUNT>());
  PrintLine("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    // Drops the carriage return of a CRLF line so the last field compares and parses as typed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Run(Split(line))) return 0;
  }
  // Input closed without "quit": end as the host does at exit.
  Run({"quit"});
  return 0;
}
