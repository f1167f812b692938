// The worked examples of docs/formats.md and docs/protocols.md are taken from the documents
// themselves: each file example is read by the class that owns the file, and the same content
// written by that class gives the same bytes; the exchange examples go through the request, reply
// and hand-over code. So the documents and the code cannot drift apart.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "client/conversation/ChatTools.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/IOTools.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/CommandFile.h"
#include "client/tests/AnswerQueue.h"
#include "core/comm/FileTransfer2.h"
#include "core/comm/qzZLib.h"
#include "platform/win/Atoms.h"
#include "platform/win/Folders.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/Registry.h"
#include "support/TempDir.h"
#include "testbed/comm/RelayPeer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The program version the examples were written with.
constexpr uint32_t kExampleVersion = PackProgramVersion(4, 2, 0, 17);

// Reads the whole document in binary, so CR bytes survive into the lines. A missing file throws
// with the document's name, and the test fails there instead of comparing against an empty
// example.
std::string Document(const std::string& file) {
  std::ifstream in(ZORV_DOCS_DIR "/" + file, std::ios::binary);
  if (!in) throw std::runtime_error("docs/" + file + " is missing");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of the fenced block "```<kind> example=<name>".
std::vector<std::string> BlockLines(const std::string& kind, const std::string& name,
                                    const std::string& file = "formats.md") {
  // Each line must equal the opening exactly, so a trailing space or a CR left by std::getline
  // stops a match. The first block with that name wins, and its lines are collected up to a line
  // that is exactly the closing fence or the end of the document.
  std::istringstream doc(Document(file));
  const std::string opening = "```" + kind + " example=" + name;
  std::string line;
  while (std::getline(doc, line))
    if (line == opening) {
      std::vector<std::string> lines;
      while (std::getline(doc, line) && line != "```") lines.push_back(line);
      return lines;
    }
  // No block with that name fails the calling test through the exception rather than yielding an
  // empty example.
  throw std::runtime_error("no example " + name + " in docs/" + file);
}

// A hex example: pairs of hex digits; "#" starts a comment, a word ending in ":" is an offset.
std::string HexExample(const std::string& name) {
  std::string bytes;
  // Each line counts only up to its '#'. For example "0010: 4d 5a # tag" gives the two bytes 0x4d
  // and 0x5a, and the offset word is skipped.
  for (const std::string& line : BlockLines("hex", name)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string w;
    while (words >> w) {
      if (w.back() == ':') continue;
      // Every byte word must be exactly two characters, so a stray word such as "4d5a" or "x"
      // throws instead of being read as one value.
      if (w.size() != 2) throw std::runtime_error("bad hex word '" + w + "' in example " + name);
      bytes += static_cast<char>(std::stoi(w, nullptr, 16));
    }
  }
  return bytes;
}

// The lines of a hex example as bytes, each with its comment.
std::vector<std::pair<std::string, std::string>> HexExampleLines(const std::string& name, const std::string& file) {
  // Unlike HexExample, this skips no offset words and checks no word length. Each line keeps its
  // own bytes, and the comment after '#' has its leading spaces removed. A line without '#' gets
  // an empty comment, which the hand-over test treats as an answer rather than a "sent:" line.
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : BlockLines("hex", name, file)) {
    const size_t hash = line.find('#');
    std::istringstream words(line.substr(0, hash));
    std::string bytes, w;
    while (words >> w) bytes += static_cast<char>(std::stoi(w, nullptr, 16));
    std::string comment = hash == std::string::npos ? std::string() : line.substr(hash + 1);
    comment.erase(0, comment.find_first_not_of(' '));
    out.emplace_back(bytes, comment);
  }
  return out;
}

// A text example: its lines, each ending in CR LF.
std::string TextExample(const std::string& name) {
  std::string text;
  // Every line ends in CR LF, the last one too, so a written file must end with CR LF to compare
  // equal.
  for (const std::string& line : BlockLines("ini", name)) text += line + "\r\n";
  return text;
}

// A "name  value" line of a text example of docs/protocols.md, with \r and \n as CR and LF.
std::string ProtocolValue(const std::string& example, const std::string& name) {
  // Only a line that starts with the name and then a space matches, so "Param" does not match a
  // line starting "ParamX". The value begins at the first non-space after the name: "Chk   ab\r\n"
  // with name "Chk" gives "ab" followed by CR LF.
  for (const std::string& line : BlockLines("text", example, "protocols.md")) {
    if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
    std::string value = line.substr(line.find_first_not_of(' ', name.size()));
    // The search restarts from the front after each replacement. It still ends, because the
    // inserted CR contains no backslash.
    for (size_t at; (at = value.find("\\r")) != std::string::npos;) value.replace(at, 2, "\r");
    for (size_t at; (at = value.find("\\n")) != std::string::npos;) value.replace(at, 2, "\n");
    return value;
  }
  throw std::runtime_error("no " + name + " in example " + example);
}

// A registry file example: its lines, each ending in LF.
std::string RegistryExample(const std::string& name) {
  std::string text;
  // Registry examples end each line in LF alone, unlike the CR LF of the ini examples.
  for (const std::string& line : BlockLines("reg", name)) text += line + "\n";
  return text;
}

// How the bytes would be written as an example (shown when they differ from the document).
std::string HexLines(const std::string& bytes) {
  // Sixteen bytes go on each line, and every line, the first included, starts with a newline. For
  // example, 17 bytes give two lines, the second holding one byte.
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Four chars hold the two hex digits and the terminator. The unsigned char cast keeps 0xff
    // from printing as a sign-extended value.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    out += (i % 16 == 0 ? "\n" : " ") + std::string(b);
  }
  return out;
}

// The extra message is built only when the comparison fails. It evaluates the actual expression a
// second time, so a file read is repeated then.
#define EXPECT_BYTES(expected, actual) EXPECT_EQ(expected, actual) << "written:" << HexLines(actual)

// The trailing slash lets callers append a file name directly, as in Folder(in) + u"7.les". The
// folder is created first, so the tools can write into it.
WideString Folder(const fs::path& p) {
  fs::create_directories(p);
  return vcl::Utf8ToWide(p.string() + "/");
}

// The tests read each example with the current program version and write with kExampleVersion.
// That way, any version the writer stores matches what the example holds.
class FormatsDocTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_LE(kExampleVersion, GetProgramVersion(u""));  // this program reads what the examples hold
  }
  // Creating an existing folder again is harmless, so a test may call this more than once for the
  // same name.
  fs::path Dir(const std::string& name) {
    fs::create_directories(tmp_ / name);
    return tmp_ / name;
  }
  // Keys reported by the tools during a test are collected here. The read halves expect none,
  // since a report means the example was not read cleanly.
  std::vector<AnsiString> reports_;
  TIOTools::Reporter Reporter() {
    // The lambda captures the fixture, and every tool built with it lives inside the test body, so
    // reports_ outlives them.
    return [this](const AnsiString& key) { reports_.push_back(key); };
  }
};

TEST_F(FormatsDocTest, DictionaryFilesReadAndWriteAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "dic.dat", HexExample("dic.dat"));
  WriteFileBytes(in / "group.dat", HexExample("group.dat"));
  WriteFileBytes(in / "group.con", HexExample("group.con"));
  WriteFileBytes(in / "data.ini", TextExample("data.ini"));

  // The reader gets the running program's version, which SetUp checked is not older than the
  // examples' version.
  TDataTools read(Folder(in), GetProgramVersion(u""), Reporter());
  ASSERT_TRUE(read.LoadAll());
  ASSERT_EQ(read.GetWordList().size(), 1u);
  const TDic& w = read.GetWordList()[0];
  EXPECT_EQ(w.Id, 1001);
  EXPECT_EQ(w.UserLangId, 2);
  EXPECT_EQ(w.Level, "A1");
  EXPECT_EQ(w.PartOfSpeech, 1);
  EXPECT_EQ(w.Modified, 1700000000);
  EXPECT_EQ(w.Dst.Id, 5001);
  EXPECT_EQ(w.Dst.Text, u"dog");
  EXPECT_EQ(w.Dst.Grammar, u"");
  ASSERT_EQ(w.Src.size(), 1u);
  EXPECT_EQ(w.Src[0].Id, 7001);
  EXPECT_EQ(w.Src[0].Text, u"kutya");
  EXPECT_EQ(read.GetLastGroupChange(), 1700000000);
  EXPECT_EQ(read.GetLastGroupLinkChange(), 1700000001);
  EXPECT_TRUE(reports_.empty());

  const fs::path out = Dir("out");
  // The writer is given kExampleVersion, so a version it writes into a file matches the one in the
  // document's example.
  TDataTools write(Folder(out), kExampleVersion, Reporter());
  TDic* word = nullptr;
  // The word is added first, since the translations attach through the returned pointer. Group 301
  // is then linked to word 1001 with the second timestamp, the one GetLastGroupLinkChange reported
  // when reading.
  ASSERT_TRUE(write.AddWord(2, "A1", 1001, 1, false, 1700000000, 0, word));
  ASSERT_TRUE(write.SetDstTranslation(word, 1, 1001, 5001, u"dog", u"", u"", u"", u"", false, 1700000000, 0));
  ASSERT_TRUE(write.AddSrcTranslation(word, 2, 1001, 7001, u"kutya", false, 1700000000, 0));
  ASSERT_TRUE(write.AddGroup(2, u"állat", 301, false, 1700000000));
  ASSERT_TRUE(write.AddGroupLink(false, 1700000001, 301, 1001));
  ASSERT_TRUE(write.SaveAll());
  EXPECT_BYTES(HexExample("dic.dat"), ReadFileBytes(out / "dic.dat"));
  EXPECT_BYTES(HexExample("group.dat"), ReadFileBytes(out / "group.dat"));
  EXPECT_BYTES(HexExample("group.con"), ReadFileBytes(out / "group.con"));
  EXPECT_EQ(TextExample("data.ini"), ReadFileBytes(out / "data.ini"));
}

TEST_F(FormatsDocTest, LessonFileReadsAndWritesAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "7.les", HexExample("7.les"));
  WriteFileBytes(in / "lesson.ini", TextExample("lesson.ini"));

  TLessonTools read(Folder(in), GetProgramVersion(u""), Reporter());
  TLesson h;
  std::vector<int64_t> items;
  // Reading is capped at kMaxItems. The example holds only the two items 5001 and 5002, well
  // within the cap.
  ASSERT_TRUE(read.ReadLesson(Folder(in) + u"7.les", &h, &items, TLessonTools::kMaxItems));
  EXPECT_EQ(h.Id, 7);
  EXPECT_EQ(h.ParentId, 0);
  EXPECT_EQ(h.SortNumber, 1);
  EXPECT_EQ(h.Name, u"Állatok 1");
  EXPECT_EQ(h.Selected, 1);
  EXPECT_EQ(items, (std::vector<int64_t>{5001, 5002}));
  EXPECT_TRUE(reports_.empty());

  const fs::path out = Dir("out");
  TLessonTools write(Folder(out), kExampleVersion, Reporter());
  TLesson lesson;
  lesson.Id = 7;
  lesson.SortNumber = 1;
  lesson.Name = u"Állatok 1";
  lesson.Selected = 1;
  const std::vector<int64_t> written{5001, 5002};
  // Only the fields the example sets are filled in. ParentId keeps its default, which the read
  // half found to be 0.
  ASSERT_TRUE(write.WriteLesson(Folder(out) + u"7.les", lesson, written));
  EXPECT_BYTES(HexExample("7.les"), ReadFileBytes(out / "7.les"));
  EXPECT_EQ(TextExample("lesson.ini"), ReadFileBytes(out / "lesson.ini"));
}

TEST_F(FormatsDocTest, HistoryFilesReadAndWriteAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "question.lst", HexExample("question.lst"));
  WriteFileBytes(in / "history.lst", HexExample("history.lst"));

  THistoryQTools questions(Folder(in), Reporter());
  THistoryQTools::TRows qrows;
  ASSERT_TRUE(questions.LoadList(qrows));
  ASSERT_EQ(qrows.size(), 1u);
  EXPECT_EQ(qrows[0].Value.Mode, 1);
  EXPECT_EQ(qrows[0].Value.State, 1);
  EXPECT_EQ(qrows[0].Value.Time, 45244.5);
  EXPECT_EQ(qrows[0].Value.Text, u"dog");

  THistoryTools conversations(Folder(in), Reporter());
  THistoryTools::TRows crows;
  ASSERT_TRUE(conversations.LoadList(crows));
  ASSERT_EQ(crows.size(), 1u);
  EXPECT_EQ(crows[0].Value.Type, THistoryTools::Chat);
  EXPECT_EQ(crows[0].Value.Time, 45244.5);
  EXPECT_EQ(crows[0].Value.Partner, 42);
  EXPECT_EQ(crows[0].Value.FullName, u"Kiss Anna");
  EXPECT_EQ(crows[0].Value.UserName, "anna");
  EXPECT_EQ(crows[0].Value.Text, u"Szia!");
  EXPECT_TRUE(reports_.empty());

  const fs::path out = Dir("out");
  // Each history tool is built on the empty out folder and appends one row. The files therefore
  // hold exactly that row, as the single-row examples do.
  ASSERT_TRUE(THistoryQTools(Folder(out), Reporter()).Append(1, 1, u"dog", 45244.5));
  ASSERT_TRUE(THistoryTools(Folder(out), Reporter()).Append(THistoryTools::Chat, 42, 45244.5, u"Kiss Anna", "anna", u"Szia!"));
  EXPECT_BYTES(HexExample("question.lst"), ReadFileBytes(out / "question.lst"));
  EXPECT_BYTES(HexExample("history.lst"), ReadFileBytes(out / "history.lst"));
}

TEST_F(FormatsDocTest, AnswerQueueReadsAndWritesAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "answer.lst", HexExample("answer.lst"));
  // Only the folder callback is given, and it points at the input folder. The other two host
  // callbacks are null.
  TAnswerQueue read(TAnswerQueueHost{[&] { return in.u16string(); }, nullptr, nullptr});
  std::vector<AnsiString> records;
  read.LoadAnswerQueue(records);
  ASSERT_EQ(records.size(), 1u);
  // The record keeps the data escaped, so the '<' of the text written below reads back as &lt;.
  EXPECT_NE(records[0].find("<data>a&lt;b</data>"), std::string::npos);

  const fs::path out = Dir("out");
  TAnswerQueue write(TAnswerQueueHost{[&] { return out.u16string(); }, nullptr, nullptr});
  ASSERT_TRUE(write.MakeAnswerXml(u"wordtest", 3, 15, 5, u"a<b"));
  EXPECT_BYTES(HexExample("answer.lst"), ReadFileBytes(out / "answer.lst"));
}

TEST_F(FormatsDocTest, ChatQueueAndArchiveReadAndWriteAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "queue.cht", HexExample("queue.cht"));
  WriteFileBytes(in / "0000000042.cht", HexExample("0000000042.cht"));
  WriteFileBytes(in / "0000000042.ini", TextExample("0000000042.ini"));

  // The constructor loads the queue file from the folder. The archive entries appear only after
  // SetPartner picks the partner whose archive file they come from.
  TChatTools read(Folder(in), "tanulo", u"", 0, 1700000000, Reporter());
  ASSERT_EQ(read.Queue.size(), 1u);
  EXPECT_EQ(read.Queue[0].MsgId, 1700000000);
  EXPECT_EQ(read.Queue[0].Kind, "NORMAL");
  EXPECT_EQ(read.Queue[0].Partner, 42);
  EXPECT_EQ(read.Queue[0].Queued, 45244.5);
  EXPECT_EQ(read.Queue[0].Text, u"Szia!");
  read.SetPartner(42);
  ASSERT_EQ(read.Archive.size(), 1u);
  EXPECT_EQ(read.Archive[0].MsgId, 1700000000);
  EXPECT_EQ(read.Archive[0].Direction, -1);
  EXPECT_EQ(read.Archive[0].Sent, 45244.5);
  EXPECT_EQ(read.Archive[0].Delivered, 45244.75);
  EXPECT_EQ(read.Archive[0].Seen, 0);
  EXPECT_EQ(read.Archive[0].Text, u"Szia!");
  std::vector<TDateTime> days;
  std::vector<WideString> texts;
  // Of the ten days allowed, one is listed, with the day comment taken from 0000000042.ini.
  ASSERT_EQ(read.ListDays(42, 10, days, texts), 1);
  EXPECT_EQ(days[0], 45244);
  EXPECT_EQ(texts[0], u"Első óra");
  EXPECT_TRUE(reports_.empty());

  const fs::path out = Dir("out");
  TChatTools write(Folder(out), "tanulo", u"", 0, 1700000000, Reporter());
  // The queue is filled directly and then saved. The archive record needs SetPartner first, in the
  // same order as the read above.
  write.Queue.push_back({1700000000, "NORMAL", 42, 45244.5, u"Szia!", 0});
  ASSERT_TRUE(write.SaveQueue());
  write.SetPartner(42);
  TChatArc record;
  record.MsgId = 1700000000;
  record.Direction = -1;
  record.Sent = 45244.5;
  record.Delivered = 45244.75;
  record.Text = u"Szia!";
  ASSERT_TRUE(write.AppendArchive(record));
  write.SetDayComment(42, u"Első óra", 45244);
  EXPECT_BYTES(HexExample("queue.cht"), ReadFileBytes(out / "queue.cht"));
  EXPECT_BYTES(HexExample("0000000042.cht"), ReadFileBytes(out / "0000000042.cht"));
  EXPECT_EQ(TextExample("0000000042.ini"), ReadFileBytes(out / "0000000042.ini"));
}

TEST_F(FormatsDocTest, MediaCacheReadsAndWritesAsDocumented) {
  const fs::path in = Dir("in");
  WriteFileBytes(in / "voice.dat", HexExample("voice.dat"));
  WriteFileBytes(in / "voice.ptr", HexExample("voice.ptr"));
  WriteFileBytes(in / "voice.ini", TextExample("voice.ini"));

  TBinaryTools read(Folder(in), "voice", GetProgramVersion(u""), Reporter());
  char* data = nullptr;
  int32_t length = 0;
  // Search hands back a buffer allocated with new[], which the caller frees with delete[] below.
  ASSERT_TRUE(read.Search(5001, data, length));
  EXPECT_EQ(std::string(data, static_cast<size_t>(length)), HexExample("voice.dat"));
  delete[] data;
  int32_t time = 0;
  ASSERT_TRUE(read.GetTime(5001, time));
  EXPECT_EQ(time, 1700000000);
  EXPECT_EQ(read.GetState(), 1);
  EXPECT_TRUE(reports_.empty());

  const fs::path out = Dir("out");
  TBinaryTools write(Folder(out), "voice", kExampleVersion, Reporter());
  // The Add is bracketed by Lock and UnLock. The state is set only after that, and the three files
  // are compared only then.
  ASSERT_TRUE(write.Lock());
  const std::string blob = HexExample("voice.dat");
  ASSERT_TRUE(write.Add(5001, blob.data(), static_cast<int32_t>(blob.size()), 1700000000));
  write.UnLock();
  write.SetState(1);
  EXPECT_BYTES(HexExample("voice.dat"), ReadFileBytes(out / "voice.dat"));
  EXPECT_BYTES(HexExample("voice.ptr"), ReadFileBytes(out / "voice.ptr"));
  EXPECT_EQ(TextExample("voice.ini"), ReadFileBytes(out / "voice.ini"));
}

TEST_F(FormatsDocTest, RegistryFileReadsAndWritesAsDocumented) {
  // The registry file lives under the user configuration folder rather than the test's temporary
  // folder. The permissions are limited to the owner before the file is read.
  const fs::path file = win::UserConfigFolder() / "registry" / "current_user.reg";
  fs::create_directories(file.parent_path());
  fs::permissions(win::UserConfigFolder(), fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
  WriteFileBytes(file, RegistryExample("current_user.reg"));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  {
    TRegistry read;
    ASSERT_TRUE(read.OpenKeyReadOnly("\\Software\\ZORV\\ZORV\\Settings"));
    // FirstStart exists with an empty value. Together with ReadString returning "", this tells an
    // empty value apart from a missing one.
    EXPECT_TRUE(read.ValueExists("FirstStart"));
    EXPECT_EQ(read.ReadString("FirstStart"), "");
    EXPECT_EQ(read.ReadInteger("Start Count"), 3);
    EXPECT_EQ(read.ReadString("Title"), "ZORV [1]");
  }

  // The example file is removed, so the writer creates the file itself and nothing is left from
  // the read.
  fs::remove(file);
  {
    // The block ends the writer's lifetime before the file is compared, so whatever TRegistry does
    // at destruction has happened by then.
    TRegistry write;
    ASSERT_TRUE(write.OpenKey("\\Software\\ZORV\\ZORV\\Settings", true));
    write.WriteString("FirstStart", "");
    write.WriteInteger("Start Count", 3);
    write.WriteString("Title", "ZORV [1]");
  }
  EXPECT_EQ(RegistryExample("current_user.reg"), ReadFileBytes(file));
}

TEST_F(FormatsDocTest, CommandFileReadsAsDocumented) {
  const fs::path file = tmp_ / "ZOR0001.ini";
  WriteFileBytes(file, TextExample("command-file"));
  // Only reading is covered here. The command file is taken as written by another program.
  const shell::TMediaUpload upload = shell::ReadCommandFile(vcl::Utf8ToWide(file.string()));
  EXPECT_EQ(upload.Filename, u"/tmp/zorv-1000/ZOR1A2B.mp3");
  EXPECT_EQ(upload.Comment, u"Első felvétel");
}

TEST_F(FormatsDocTest, ScrambledIniValueReadsAsDocumented) {
  // The example is a user INI file holding the remembered user name.
  const fs::path ini = tmp_ / "zorv.ini";
  WriteFileBytes(ini, TextExample("zorv.ini"));
  // The value read from the INI file is still scrambled. Only the unscrambled form is compared
  // with the remembered user name.
  const AnsiString value = TIniFileZORV(vcl::Utf8ToWide(ini.string())).ReadString("login", "username", "");
  EXPECT_EQ(TTools::UnscrambleIniValue(value), "tanulo");
}

class ProtocolsDocTest : public testsupport::TempDirTest {};

// docs/protocols.md: the gateway request fields and reply rows of its worked example.
TEST_F(ProtocolsDocTest, GatewayExampleMatchesTheRequestAndReplyCode) {
  AnsiString param, chk;
  // One statement yields both the parameter and its check value. The document lists both, along
  // with the MD5 of the parameter, and all three are compared.
  TTools::MakeRequestParam(ProtocolValue("gateway-request", "statement"), param, chk);
  EXPECT_EQ(param, ProtocolValue("gateway-request", "Param"));
  EXPECT_EQ(TTools::MD5Hex(param), ProtocolValue("gateway-request", "MD5(Param)"));
  EXPECT_EQ(chk, ProtocolValue("gateway-request", "Chk"));

  const std::vector<std::string> rows = BlockLines("text", "gateway-reply", "protocols.md");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size() + 2, 5u);  // the echo row and its CR LF: the 5 bytes a GET reply drops
  std::vector<AnsiString> fields;
  // The same vector is reused for both rows. The three-field expectation for the second row holds
  // only because ParseReplyRow replaces the fields rather than appending to them.
  TTools::ParseReplyRow(rows[0], fields);
  EXPECT_EQ(fields, (std::vector<AnsiString>{"!"}));
  TTools::ParseReplyRow(rows[1], fields);
  EXPECT_EQ(fields, (std::vector<AnsiString>{"1", "a \"b\"", ""}));
}

// docs/protocols.md: the frames of a second start, sent byte for byte to a running instance.
TEST_F(ProtocolsDocTest, HandOverFramesReachTheRunningInstance) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::tuple<uint32_t, intptr_t, intptr_t>> posted;
  win::InstanceServer server;
  // The callback can run on the server's own thread, so the posted messages are collected under
  // the mutex and signalled through the condition variable.
  ASSERT_TRUE(server.Listen("formzorv", "", [&](uint32_t message, intptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(mu);
    posted.emplace_back(message, wParam, lParam);
    cv.notify_all();
  }));
  const auto folder = win::RuntimeFolder();
  ASSERT_TRUE(folder);
  const std::string path = (*folder / "class-formzorv.sock").string();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The address is zero-filled and the path is asserted shorter than sun_path. That keeps a
  // terminating zero after the copied path even though memcpy copies none.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval bound{10, 0};  // generous: only a broken server waits this long
  // The receive timeout turns a silent server into a failed recv instead of a test that hangs.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

  for (const auto& [bytes, comment] : HexExampleLines("hand-over", "protocols.md")) {
    // A line whose comment starts with "sent:" is written to the server. Every other line is an
    // answer, read with MSG_WAITALL for exactly its length.
    if (comment.rfind("sent:", 0) == 0) {
      ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    } else {
      std::string answer(bytes.size(), '\0');
      ASSERT_EQ(recv(fd, answer.data(), answer.size(), MSG_WAITALL), static_cast<ssize_t>(answer.size()));
      EXPECT_EQ(answer[0], bytes[0]);  // the answer's kind; the atom is the table's next free one
      // The atom is read from answer bytes 1 and 2, low byte first. For example, 0x01 then 0xC0
      // gives 0xC001. Only its name is checked, because its number depends on the atom table.
      const auto atom = static_cast<ATOM>(static_cast<uint8_t>(answer[1]) | static_cast<uint8_t>(answer[2]) << 8);
      char16_t name[64] = {};
      ASSERT_GT(GlobalGetAtomNameW(atom, name, 64), 0u);
      EXPECT_EQ(std::u16string(name), u"/Cmd=/t/a.i");
    }
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    // The wait is bounded and its result is not asserted here. The socket is closed and the server
    // stopped before the count is checked, so a short count still shuts everything down.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return posted.size() == 2; });
  }
  close(fd);
  server.Stop();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0], std::make_tuple(uint32_t{WM_USER + 1}, intptr_t{0}, intptr_t{0}));
  EXPECT_EQ(posted[1], std::make_tuple(uint32_t{WM_USER + 2}, intptr_t{0xC001}, intptr_t{0}));
}

// The relay exchange: the relay's peer answers the example's line and streams the example's bytes,
// and the client's compressor makes the same stream of the file and inflates it back.
TEST_F(ProtocolsDocTest, TheRelayExchangeIsWhatTheRelayAndTheTransferSendAndRead) {
  const auto lines = HexExampleLines("relay", "protocols.md");
  // The three lines are the request sent to the relay, the reply line, and the compressed stream
  // that follows it.
  ASSERT_EQ(lines.size(), 3u);
  const std::string& stream = lines[2].first;
  WriteFileBytes(tmp_ / "alma.txt", "alma\n");

  testbed::RelayPeer relay(testbed::RelayPeer::Mode::Echo);
  relay.Start();
  // The echo relay is told to stream this file for id 4242 when it is asked for it.
  relay.EchoSend(4242, (tmp_ / "alma.txt").string());
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(relay.Port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval bound{10, 0};  // generous: only a broken peer waits this long
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ASSERT_EQ(send(fd, lines[0].first.data(), lines[0].first.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(lines[0].first.size()));
  std::string got(lines[1].first.size() + stream.size(), '\0');
  // The reply line and the stream are read in one MSG_WAITALL call of their combined length. Any
  // extra or missing byte therefore shows as a mismatch or a timeout.
  ASSERT_EQ(recv(fd, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, lines[1].first + stream);
  close(fd);
  relay.Stop();

  qzcore::qzZLib z;
  const std::u16string in = vcl::Utf8ToWide((tmp_ / "alma.txt").string());
  // The 5 is the size of the file, "alma\n". The block size and level are the ones FileTransfer2
  // uses, so the stream matches what a real transfer sends.
  ASSERT_EQ(z.comp_Start(in, 5, qzcore::FileTransfer2::kBlockSize, qzcore::FileTransfer2::kLevel), 0);
  const uint8_t* data = nullptr;
  int length = 0, read = 0;
  ASSERT_EQ(z.comp_NextBlock(&data, &length, &read), 1);  // Z_STREAM_END: one block
  EXPECT_BYTES(stream, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
  z.comp_Stop();
  // Inflating the documented stream, not the one just made, shows that the example itself decodes
  // back to the file's five bytes.
  ASSERT_EQ(z.decomp_Start(vcl::Utf8ToWide((tmp_ / "back.txt").string()), qzcore::FileTransfer2::kBlockSize, false), 0);
  int written = 0;
  z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()), &written);
  z.decomp_Stop();
  EXPECT_EQ(written, 5);
  EXPECT_EQ(ReadFileBytes(tmp_ / "back.txt"), "alma\n");
}

}  // namespace
