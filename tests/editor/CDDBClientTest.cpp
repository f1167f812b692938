/*
 * Tests the CDDB client in four layers: the static text builders and reply parsers against canned
 * strings, full lookups against a local CddbPeer whose recorded requests and injected faults are
 * checked, lookups started by opening a CD image as drive D through CDGrabberBackend, and the
 * precedence of the host setting. Diagnostics go to stdout, so Stdout captures them and tests
 * compare them as exact text. ScopedHost points the client at the peer through the environment and
 * restores the variable afterwards. CDDBPeerTest also opens the library log so tests can assert
 * that nothing is written to it.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "editor/CDDBClient.h"
#include "editor/CDGrabberBackend.h"
#include "editor/EditorHTTPSocket.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Folders.h"
#include "platform/win/System.h"
#include "scp/Loopback.h"
#include "scp/qz/SCPLog.h"
#include "support/CdImage.h"
#include "support/TempDir.h"
#include "testbed/cddb/CddbPeer.h"

using testbed::CddbPeer;
using wavesmith::CDDBClient;
using wavesmith::CDDBMatch;
using wavesmith::CDDiscInfo;

namespace {

// A disc of n tracks with the given frame offsets, then the lead-out.
CDDiscInfo Disc(const QByteArray& id, std::initializer_list<int> offsets, int totalSeconds) {
  CDDiscInfo d;
  for (int o : offsets) {
    wavesmith::CDTrackInfo t;
    t.frameOffset = o;
    d.tracks.append(t);
  }
  // The extra default entry is why tracks.size() is one more than the offsets, why TrackTitles
  // stops one short, and why ReadReplies may index tracks[2].
  d.tracks.append(wavesmith::CDTrackInfo{});  // lead-out
  d.discId = id;
  d.totalSeconds = totalSeconds;
  return d;
}

// The two-track disc: tracks at 150 and 13500 frames, 360 seconds.
CDDiscInfo TwoTrackDisc() { return Disc("0b016602", {150, 13500}, 360); }

// Falls back to "unknown" when GetUserNameA fails, for example for a name that does not fit 1023
// bytes plus the terminator; Hello() builds the expected hello field from this value.
std::string Login() {
  char name[1024];
  uint32_t size = sizeof name;
  return win::GetUserNameA(name, &size) ? std::string(name) : std::string("unknown");
}

// Sets the host setting's variable while it lives; the earlier value comes back after it.
class ScopedHost {
 public:
  // Only records the current value and changes nothing until Set; an absent variable leaves old_
  // empty, so the destructor unsets it rather than setting it to an empty string.
  ScopedHost() {
    if (const char* v = std::getenv(CDDBClient::kHostVariable)) old_ = v;
  }
  ~ScopedHost() {
    if (old_) ::setenv(CDDBClient::kHostVariable, old_->c_str(), 1);
    else ::unsetenv(CDDBClient::kHostVariable);
  }
  // A null host unsets the variable, which the host-setting test uses for its "not set" rows.
  void Set(const char* host) {
    if (host) ::setenv(CDDBClient::kHostVariable, host, 1);
    else ::unsetenv(CDDBClient::kHostVariable);
  }

 private:
  std::optional<std::string> old_;
};

template <typename F>
std::string Stdout(F&& f) {
  // Everything f prints to stdout is returned as one string, trailing newlines included, so
  // expectations must match the diagnostics byte for byte.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

QVector<QByteArray> TrackTitles(const CDDiscInfo& d) {
  QVector<QByteArray> t;
  // The bound i + 1 < size skips the final entry, so a two-track disc yields two titles.
  for (int i = 0; i + 1 < d.tracks.size(); ++i) t.append(d.tracks[i].title);
  return t;
}

// ---- the CDDB texts ----

class CDDBTest : public testsupport::TempDirTest {};

TEST_F(CDDBTest, QueryReadAndHello) {
  CDDiscInfo disc = TwoTrackDisc();
  QByteArray query;
  // QueryCommand both returns the command and prints it after "cmd: "; the count 2 is the number
  // of tracks without the lead-out, followed by the offsets and totalSeconds.
  EXPECT_EQ(Stdout([&] { query = CDDBClient::QueryCommand(disc); }), "cmd: 'cddb query 0b016602 2 150 13500 360'\n");
  EXPECT_EQ(query, "cddb query 0b016602 2 150 13500 360");
  EXPECT_EQ(CDDBClient::ReadCommand("rock", disc), "cddb read rock 0b016602");

  // The hello stays four words whatever the login name holds.
  const struct {
    QByteArray login;
    QByteArray hello;
  } hellos[] = {
      {"tanulo", "tanulo 127.0.0.1 Wavesmith 1.0b"},
      {"John Smith", "John_Smith 127.0.0.1 Wavesmith 1.0b"},
      {"k\xc5\x91\tx", "k___x 127.0.0.1 Wavesmith 1.0b"},
  };
  // Each byte that is not allowed becomes one underscore, so "k", a two-byte UTF-8 letter and a
  // tab give "k___x", which keeps the hello at four words.
  for (const auto& h : hellos) EXPECT_EQ(CDDBClient("h", CDDBClient::kPath, h.login).HelloText(), h.hello) << h.login.constData();
  // Without a login argument, the hello takes the effective user's name from the password
  // database.
  EXPECT_EQ(CDDBClient("h", CDDBClient::kPath).HelloText(), QByteArray::fromStdString(getpwuid(geteuid())->pw_name) + " 127.0.0.1 Wavesmith 1.0b");
}

TEST_F(CDDBTest, GetUserNameAReportsTheNeededLength) {
  const std::string login = getpwuid(geteuid())->pw_name;
  char small[1];
  uint32_t size = sizeof small;
  EXPECT_FALSE(win::GetUserNameA(small, &size));
  // A buffer that is too small fails and reports the name length plus the terminator, so a
  // five-letter login gives 6; the second call with that size succeeds.
  EXPECT_EQ(size, login.size() + 1);
  std::string buf(size, 'x');
  EXPECT_TRUE(win::GetUserNameA(buf.data(), &size));
  EXPECT_EQ(std::string(buf.c_str()), login);
}

TEST_F(CDDBTest, QueryReplies) {
  const struct {
    const char* name;
    QByteArray reply;
    QVector<QByteArray> matches;  // "category|discId|title"
    bool whole;
    std::string diagnostic;
    QByteArray read;  // the read command of the first match
  } cases[] = {
      {"one exact match", "200 rock 0b016602 Artist / Album\r\n", {"rock|0b016602| Artist / Album"}, true, "",
       "cddb read rock 0b016602"},
      {"several exact matches",
       "210 Found exact matches, list follows (until terminating `.')\r\nfolk 0aaaaaaa Egy / Kett\xc5\x91\r\n"
       "rock 0b016602 Artist / Album\r\n.\r\n",
       {"folk|0aaaaaaa| Egy / Kett\xc5\x91", "rock|0b016602| Artist / Album"}, true, "", "cddb read folk 0b016602"},
      {"list lines without a title are skipped",
       "210 Found exact matches\r\nfolk 0aaaaaaa\r\nblues 0ccccccc   \r\nrock 0b016602 Artist / Album\r\n.\r\n",
       {"rock|0b016602| Artist / Album"}, true, "", "cddb read rock 0b016602"},
      {"list cut before its end", "210 Found exact matches\r\nfolk 0aaaaaaa A / B\r\nrock 0b016602 C / D",
       {"folk|0aaaaaaa| A / B", "rock|0b016602| C / D"}, false, "", "cddb read folk 0b016602"},
      {"inexact matches", "211 Found inexact matches\r\nrock 0b016602 A / B\r\n.\r\n", {}, true, "unknown return code: 211\n", ""},
      {"no match", "202 No match for disc ID 0b016602.\r\n", {}, true, "No databae entry.\n", ""},
      {"corrupt", "403 Database entry is corrupt.\r\n", {}, true, "Database entry is corrupt.\n", ""},
      {"no handshake", "409 No handshake.\r\n", {}, true, "No handshake.\n", ""},
      {"other 4xx", "431 Handshake not successful.\r\n", {}, true, "unknown return code: 431\n", ""},
      {"server refusal", "500 Command syntax error.\r\n", {}, true, "unknown return code: 500\n", ""},
      {"empty reply", "", {}, true, "unknown return code: \n", ""},
  };
  const CDDiscInfo disc = TwoTrackDisc();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<CDDBMatch> matches;
    bool whole = false;
    EXPECT_EQ(Stdout([&] { whole = CDDBClient::ParseQueryReply(c.reply, matches); }), c.diagnostic);
    // The result is false only for a 210 list with no terminating dot line, and the matches parsed
    // so far are still kept; error codes and an empty reply count as whole.
    EXPECT_EQ(whole, c.whole);
    QVector<QByteArray> got;
    for (const auto& m : matches) got.append(m.category + "|" + m.discId + "|" + m.title);
    EXPECT_EQ(got, c.matches);
    if (!matches.isEmpty()) {
      // The read command pairs the first match's category with the disc's own id rather than the
      // match's: in the several-matches case, folk's 0aaaaaaa still yields "cddb read folk
      // 0b016602".
      EXPECT_EQ(CDDBClient::ReadCommand(matches.first().category, disc), c.read);
    }
  }
}

TEST_F(CDDBTest, ReadReplies) {
  const QByteArray head = "210 rock 0b016602 CD database entry follows (until terminating `.')\r\n";
  const struct {
    const char* name;
    QByteArray reply;
    bool whole;
    std::string diagnostic;
    QByteArray title, year, genre, extd, playOrder;
    QVector<QByteArray> tracks, extt;
  } cases[] = {
      {"the whole entry",
       head + "DTITLE=Artist / Album\r\nTTITLE0=First\r\nTTITLE1=Second\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n.\r\n", true, "",
       "Artist / Album", "", "", "", "", {"First", "Second"}, {"", ""}},
      {"a value over two lines", head + "DTITLE=A very long\r\nDTITLE= title\r\n.\r\n", true, "", "A very long title", "", "", "", "",
       {"", ""}, {"", ""}},
      {"a track the disc does not have", head + "TTITLE5=Five\r\nEXTT2=x\r\nTTITLE99999999999=y\r\n.\r\n", true, "", "", "", "", "", "",
       {"", ""}, {"", ""}},
      {"comments, other keys and lines without =",
       head + "# DTITLE=Comment\r\nDISCID=0b016602\r\nno equals sign\r\nDYEAR=1998\r\nDGENRE=N\xc3\xa9pzene\r\nTTITLE=Zero\r\nEXTT1=b=c\r\n.\r\n",
       true, "", "", "1998", "N\xc3\xa9pzene", "", "", {"Zero", ""}, {"", "b=c"}},
      {"escapes and UTF-8", head + "EXTD=Els\xc5\x91\\nsor\\tbeh\xc3\xbazva \\\\ \\x\r\nTTITLE0=bad \xff byte\r\nPLAYORDER=1,0\r\n.\r\n", true, "",
       "", "", "", "Els\xc5\x91\nsor\tbeh\xc3\xbazva \\ \\x", "1,0", {"bad \xef\xbf\xbd byte", ""}, {"", ""}},
      {"line ends of a bare LF", "210 rock 0b016602 entry\nDTITLE=Artist / Album\nTTITLE1=Second\n.\n", true, "", "Artist / Album", "",
       "", "", "", {"", "Second"}, {"", ""}},
      {"entry cut before its end", head + "DTITLE=Artist / Album\r\nTTITLE0=First\r\n", false, "", "", "", "", "", "", {"", ""}, {"", ""}},
      {"not found", "401 rock 0b016602 No such CD entry in database.\r\n", true, "Specified CDDB entry not found.\n", "", "", "", "", "",
       {"", ""}, {"", ""}},
      {"server error", "402 Server error.\r\n", true, "Server error.\n", "", "", "", "", "", {"", ""}, {"", ""}},
      {"corrupt", "403 Database entry is corrupt.\r\n", true, "Database entry is corrupt.\n", "", "", "", "", "", {"", ""}, {"", ""}},
      {"no handshake", "409 No handshake.\r\n", true, "No handshake.\n", "", "", "", "", "", {"", ""}, {"", ""}},
      {"another code", "200 rock 0b016602 Artist / Album\r\n", true, "unknown return code: 200\n", "", "", "", "", "", {"", ""},
       {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh disc for each case, because ParseReadReply writes into it; in the cut-entry case
    // even the DTITLE that arrived is left out, so nothing is applied unless the reply is
    // complete.
    CDDiscInfo disc = TwoTrackDisc();
    bool whole = false;
    EXPECT_EQ(Stdout([&] { whole = CDDBClient::ParseReadReply(c.reply, disc); }), c.diagnostic);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(disc.title, c.title);
    EXPECT_EQ(disc.year, c.year);
    EXPECT_EQ(disc.genre, c.genre);
    EXPECT_EQ(disc.extendedData, c.extd);
    EXPECT_EQ(disc.playOrder, c.playOrder);
    EXPECT_EQ(TrackTitles(disc), c.tracks);
    EXPECT_EQ(disc.tracks[0].extendedData, c.extt[0]);
    EXPECT_EQ(disc.tracks[1].extendedData, c.extt[1]);
    EXPECT_TRUE(disc.tracks[2].title.isEmpty());  // the lead-out
  }
}

// ---- against the CDDB peer ----

class CDDBPeerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The peer must be running before HostPort is read; the log is opened so tests can check that
    // lookups leave it empty.
    peer_.Start();
    UseHost(peer_.HostPort());
    logPath_ = tmp_.path() / "zorvscp.log";
    ASSERT_TRUE(qz::SCPLog::Get().Open(vcl::Utf8ToWide(logPath_.string())));
  }
  void TearDown() override {
    peer_.Stop();
    qz::SCPLog::Get().Close();
  }
  void UseHost(const std::string& host) { host_.Set(host.c_str()); }
  // Runs the lookup; returns its diagnostics.
  std::string Lookup(CDDiscInfo& disc) {
    return Stdout([&] { CDDBClient::Lookup(disc); });
  }
  // The hello field as it is sent on the wire: url-encoded, with blanks as '+' and dots as %2e,
  // appended to the encoded login.
  std::string Hello() const { return qz::UrlEncode(Login()) + "+127%2e0%2e0%2e1+Wavesmith+1%2e0b"; }
  std::string LogText() const {
    std::ifstream f(logPath_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  ScopedHost host_;
  CddbPeer peer_;
  std::filesystem::path logPath_;
};

TEST_F(CDDBPeerTest, KnownDiscFillsTheTextsWithTwoRequests) {
  CDDiscInfo disc = TwoTrackDisc();
  // Only the query command is echoed; the read that follows a single match prints nothing when it
  // succeeds.
  EXPECT_EQ(Lookup(disc), "cmd: 'cddb query 0b016602 2 150 13500 360'\n");
  EXPECT_EQ(disc.title, "Artist / Album");
  EXPECT_EQ(disc.year, "2001");
  EXPECT_EQ(disc.genre, "Rock");
  EXPECT_EQ(TrackTitles(disc), (QVector<QByteArray>{"First", "Second"}));

  auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "cmd=cddb+query+0b016602+2+150+13500+360&hello=" + Hello() + "&proto=6");
  EXPECT_EQ(requests[1].body, "cmd=cddb+read+rock+0b016602&hello=" + Hello() + "&proto=6");
  for (const auto& r : requests) {
    // The head lines are compared joined by newlines, and Content-Length must equal the size of
    // the form body.
    EXPECT_EQ(r.head, "POST /~cddb/cddb.cgi HTTP/1.1\nHost: " + peer_.HostPort() +
                          "\nConnection: Close\nContent-Type: application/x-www-form-urlencoded\nContent-Length: " +
                          std::to_string(r.body.size()));
  }
  // The editor's socket and HTTP client write nothing to the library log.
  EXPECT_EQ(LogText(), "");
}

TEST_F(CDDBPeerTest, SeveralMatchesReadTheFirstAndKeepUtf8) {
  // Known in "folk" and "misc": the list names folk first.
  CDDiscInfo disc = Disc("1a02b503", {150, 20000, 40000}, 900);
  Lookup(disc);
  auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Only the first 32 bytes are compared, enough to show that the folk entry listed first is the
  // one read.
  EXPECT_EQ(requests[1].body.substr(0, 32), "cmd=cddb+read+folk+1a02b503&hell");
  EXPECT_EQ(disc.title, "Kal\xc3\xa1ka / Az \xc5\x91szi \xc3\xa9nek");
  EXPECT_EQ(TrackTitles(disc), (QVector<QByteArray>{"\xc5\x90szi dal", "T\xc5\xb1z mellett", "A hossz\xc3\xba \xc3\xbat v\xc3\xa9ge"}));
  EXPECT_EQ(disc.extendedData, "Els\xc5\x91 sor\nM\xc3\xa1sodik sor\tbeh\xc3\xbazva, \\ jel");
}

TEST_F(CDDBPeerTest, LoginNameWithABlankIsStillAcceptedByTheServer) {
  // Five words would be refused: the server answers such a hello with 500.
  EXPECT_EQ(peer_.Answer("cddb query 0b016602 2 150 13500 360", "John Smith 127.0.0.1 Wavesmith 1.0b", "6").substr(0, 4), "500 ");
  CDDBClient client(QByteArray::fromStdString(peer_.HostPort()), CDDBClient::kPath, "John Smith");
  EXPECT_EQ(client.Command("cddb query 0b016602 2 150 13500 360"), "200 rock 0b016602 Artist / Album\r\n");
  EXPECT_EQ(peer_.Requests().at(0).body,
            "cmd=cddb+query+0b016602+2+150+13500+360&hello=John%5fSmith+127%2e0%2e0%2e1+Wavesmith+1%2e0b&proto=6");
}

TEST_F(CDDBPeerTest, PeerSendsUtf8OnlyAtLevelSix) {
  // Why the client asks for level 6: below it the Hungarian double-acute letters are lost.
  const std::string hello = "tanulo 127.0.0.1 Wavesmith 1.0b", read = "cddb read folk 1a02b503";
  const struct {
    const char* proto;
    std::string title;
  } levels[] = {
      {"6", "DTITLE=Kal\xc3\xa1ka / Az \xc5\x91szi \xc3\xa9nek\r\n"},
      {"5", "DTITLE=Kal\xe1ka / Az \"oszi \xe9nek\r\n"},
      {"", "DTITLE=Kal\xe1ka / Az \"oszi \xe9nek\r\n"},
  };
  // Level 6 returns the title as UTF-8, while level 5 and an empty level return a different
  // single-byte form; level 7 is rejected outright with 501.
  for (const auto& l : levels) EXPECT_NE(peer_.Answer(read, hello, l.proto).find(l.title), std::string::npos) << l.proto;
  EXPECT_EQ(peer_.Answer(read, hello, "7"), "501 Illegal CDDB protocol level.\r\n");
}

TEST_F(CDDBPeerTest, RepliesThatAreNoAnswerLeaveTheTextsEmpty) {
  const struct {
    const char* name;
    CddbPeer::Fault fault;
    CDDiscInfo disc;
    size_t requests;  // how many the lookup sends
    std::string diagnostic;
  } cases[] = {
      {"unknown disc", CddbPeer::Fault::None, Disc("0c0c0c0c", {150, 400}, 100), 1, "No databae entry.\n"},
      {"inexact matches", CddbPeer::Fault::None, Disc("21000001", {150, 400}, 100), 1, "unknown return code: 211\n"},
      {"corrupt query", CddbPeer::Fault::None, Disc("40300001", {150, 400}, 100), 1, "Database entry is corrupt.\n"},
      {"no handshake", CddbPeer::Fault::None, Disc("40900001", {150, 400}, 100), 1, "No handshake.\n"},
      {"server error on read", CddbPeer::Fault::None, Disc("40200001", {150, 400}, 100), 2, "Server error.\n"},
      {"list cut before its end", CddbPeer::Fault::CutReply, Disc("1a02b503", {150, 20000, 40000}, 900), 1, ""},
      {"entry cut before its end", CddbPeer::Fault::CutReply, TwoTrackDisc(), 2, ""},
      {"entry over 1 MiB", CddbPeer::Fault::Oversized, TwoTrackDisc(), 2, "unknown return code: \n"},
  };
  // Each case is copied rather than referenced, because Lookup writes into c.disc.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetFault(c.fault);
    // Requests pile up across cases on the same peer, so the count is taken as a difference.
    const size_t before = peer_.Requests().size();
    std::string out = Lookup(c.disc);
    // The first line is the echoed query command; only the diagnostics after it are compared.
    EXPECT_EQ(out.substr(out.find('\n') + 1), c.diagnostic);
    // A failing query stops after one request; "server error on read" sends two, because the query
    // succeeded and the read failed.
    EXPECT_EQ(peer_.Requests().size() - before, c.requests);
    EXPECT_EQ(c.disc.title, "");
    for (const auto& t : TrackTitles(c.disc)) EXPECT_EQ(t, "");
  }
}

TEST_F(CDDBPeerTest, ChunkedRepliesAreRead) {
  peer_.SetFault(CddbPeer::Fault::Chunked);
  CDDiscInfo disc = TwoTrackDisc();
  Lookup(disc);
  EXPECT_EQ(disc.title, "Artist / Album");
  EXPECT_EQ(TrackTitles(disc), (QVector<QByteArray>{"First", "Second"}));
}

TEST_F(CDDBPeerTest, NoDiscAsksNothing) {
  CDDiscInfo none;
  // A disc with no tracks, or one with an empty discId, ends the lookup before any request is
  // sent.
  Lookup(none);
  CDDiscInfo noId = TwoTrackDisc();
  noId.discId.clear();
  Lookup(noId);
  EXPECT_TRUE(peer_.Requests().empty());
}

TEST_F(CDDBPeerTest, RefusedConnectionIsAWsaExceptionAndNoAnswer) {
  const std::string refusing = peer_.RefusingHostPort();
  {
    // It sits in its own block so the socket is destroyed before the lookups below.
    qz::EditorHTTPSocket s(refusing, CDDBClient::kPath);
    qz::HTTPFieldList fields;
    fields.Add("cmd", "x");
    try {
      s.SendRequest("POST", fields);
      ADD_FAILURE() << "no exception";
    } catch (const qz::wsaexception& e) {
      EXPECT_EQ(e.Code(), qz::wsa::kRefused);
      EXPECT_EQ(std::string(e.what()), qz::SocketErrorText(qz::wsa::kRefused));
    }
  }
  UseHost(refusing);
  CDDiscInfo disc = TwoTrackDisc();
  // Through Lookup, both a refused connection and a name that cannot be resolved end as an empty
  // return code.
  EXPECT_EQ(Lookup(disc), "cmd: 'cddb query 0b016602 2 150 13500 360'\nunknown return code: \n");
  EXPECT_EQ(disc.title, "");
  UseHost("no-such-host.invalid");
  EXPECT_EQ(Lookup(disc), "cmd: 'cddb query 0b016602 2 150 13500 360'\nunknown return code: \n");
  EXPECT_EQ(LogText(), "");
}

TEST_F(CDDBPeerTest, SilentPeerEndsTheLookupAfterThirtySeconds) {
  peer_.SetFault(CddbPeer::Fault::Silence);
  // The client's waits run on this virtual clock, so the thirty-second reply timeout passes
  // without real waiting.
  vcl::ScopedVirtualClock clock;
  CDDiscInfo disc = TwoTrackDisc();
  auto f = std::async(std::launch::async, [&] {
    CDDBClient::Lookup(disc);
  });
  ASSERT_TRUE(peer_.WaitForRequests(1, 20000));
  const uint64_t sentAt = clock->TickMs();
  // The loop polls every 2 ms and advances 500 ms only while some thread sleeps on the clock, so
  // time moves only when the lookup is blocked waiting.
  while (f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    if (clock->Sleepers() > 0) clock->Advance(500);
  f.get();
  // The virtual time from the request to the end of the lookup must reach kReplyIdleMs.
  EXPECT_GE(clock->TickMs() - sentAt, qz::HTTPSocket::kReplyIdleMs);
  EXPECT_EQ(peer_.Requests().size(), 1u);
  EXPECT_EQ(disc.title, "");
  peer_.Stop();
}

TEST_F(CDDBPeerTest, ReplyBoundIsOneMebibyteAsReceived) {
  // Head and body together: exactly at the bound is kept, one byte more is no reply.
  for (size_t extra : {0, 1}) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // The body is sized so that head plus body is kReplyLimit + extra bytes; at extra 1 the whole
    // reply is dropped and the body is empty.
    const std::string body(qz::EditorHTTPSocket::kReplyLimit - head.size() + extra, 'b');
    testsupport::LoopbackServer server([&](int fd) {
      testsupport::ReadHttpRequest(fd);
      testsupport::WriteAll(fd, head + body);
    });
    qz::EditorHTTPSocket s(server.hostPort(), CDDBClient::kPath);
    qz::HTTPFieldList fields;
    fields.Add("cmd", "x");
    EXPECT_EQ(s.SendRequest("POST", fields).body.size(), extra ? 0u : body.size()) << extra;
    // Joined each round so the server thread has finished before the next iteration starts
    // another.
    server.Join();
  }
}

// ---- the lookup when a drive is opened ----

class CDDBDriveTest : public CDDBPeerTest {
 protected:
  // The disc as drive D and a backend that lists it.
  wavesmith::CDGrabberBackend& Drive(const testsupport::CdImage& image) {
    const auto path = tmp_.path() / "disc.img";
    image.Write(path);
    // The backend is reset before the drives and rebuilt only after the new drives exist.
    backend_.reset();
    drives_.reset();  // restores the setting before the next one is made
    drives_ = std::make_unique<testsupport::ScopedCdDrives>(std::vector<std::filesystem::path>{path});
    backend_ = std::make_unique<wavesmith::CDGrabberBackend>();
    return *backend_;
  }
  // The two-track disc: tracks at 00:02:00 and 03:00:00, the lead-out at 06:00:00.
  static testsupport::CdImage TwoTrackImage() {
    testsupport::CdImage image;
    // Track lengths in minutes and seconds: with the first track at frame 150, 2:58 (13350 frames)
    // puts the second at 13500, and 3:00 more puts the lead-out at frame 27000, 360 seconds,
    // matching TwoTrackDisc.
    image.trackSectors = {testsupport::CdImage::Sectors(2, 58), testsupport::CdImage::Sectors(3, 0)};
    return image;
  }

  std::unique_ptr<testsupport::ScopedCdDrives> drives_;
  std::unique_ptr<wavesmith::CDGrabberBackend> backend_;
};

TEST_F(CDDBDriveTest, OpeningAKnownDiscFillsItsTexts) {
  auto& b = Drive(TwoTrackImage());
  b.OpenDrive('D');
  EXPECT_EQ(b.DiscInfo().title, "Artist / Album");
  EXPECT_EQ(TrackTitles(b.DiscInfo()), (QVector<QByteArray>{"First", "Second"}));
  ASSERT_EQ(peer_.Requests().size(), 2u);
  EXPECT_EQ(peer_.Requests()[0].body.substr(0, 44), "cmd=cddb+query+0b016602+2+150+13500+360&hell");
  // Opened again, it asks again: nothing is kept between lookups.
  b.OpenDrive('D');
  EXPECT_EQ(peer_.Requests().size(), 4u);
  EXPECT_EQ(b.DiscInfo().title, "Artist / Album");

  // The peer's twelve-track disc: tracks of 180 + 7 i seconds.
  testsupport::CdImage twelve;
  // 75 sectors per second, so track i lasts 180 + 7i seconds.
  for (int i = 0; i < 12; ++i) twelve.trackSectors.push_back((180 + 7 * i) * 75);
  auto& b12 = Drive(twelve);
  b12.OpenDrive('D');
  EXPECT_EQ(b12.DiscInfo().discId, "b20a3e0c");
  EXPECT_EQ(b12.DiscInfo().title, "Artist / Album");
  const QVector<QByteArray> titles = TrackTitles(b12.DiscInfo());
  ASSERT_EQ(titles.size(), 12);
  EXPECT_EQ(titles[2], "Song");
  EXPECT_EQ(titles[7], "\xc5\x90szi es\xc5\x91");
}

TEST_F(CDDBDriveTest, ADriveWithoutADiscAsksNothing) {
  testsupport::CdImage image = TwoTrackImage();
  image.noDisc = true;
  auto& b = Drive(image);
  b.OpenDrive('D');
  EXPECT_TRUE(b.DiscInfo().tracks.isEmpty());
  EXPECT_TRUE(peer_.Requests().empty());
}

TEST_F(CDDBDriveTest, AFailingPeerLeavesTheTracksAndEmptyTexts) {
  const struct {
    const char* name;
    CddbPeer::Fault fault;
    bool refused;
  } cases[] = {
      {"refused", CddbPeer::Fault::None, true},
      {"entry cut", CddbPeer::Fault::CutReply, false},
      {"entry over 1 MiB", CddbPeer::Fault::Oversized, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseHost(c.refused ? peer_.RefusingHostPort() : peer_.HostPort());
    peer_.SetFault(c.fault);
    auto& b = Drive(TwoTrackImage());
    b.OpenDrive('D');
    // When the peer fails, the track table and disc id still come from the image; only the texts
    // stay empty.
    EXPECT_EQ(b.TrackTable().size(), 2);
    // Two tracks plus the lead-out entry.
    ASSERT_EQ(b.DiscInfo().tracks.size(), 3);
    EXPECT_EQ(b.DiscInfo().discId, "0b016602");
    EXPECT_EQ(b.DiscInfo().title, "");
    EXPECT_EQ(TrackTitles(b.DiscInfo()), (QVector<QByteArray>{"", ""}));
  }
}

TEST_F(CDDBTest, HostSettingIsTheEnvironmentThenTheFileThenTheDefault) {
  const auto file = win::UserConfigFolder() / CDDBClient::kHostFileName;
  const struct {
    const char* env;   // nullptr: not set
    const char* file;  // nullptr: no file
    QByteArray host;
  } cases[] = {
      {nullptr, nullptr, CDDBClient::kDefaultHost},
      {nullptr, "cddb.example.org:8080\n", "cddb.example.org:8080"},
      {"127.0.0.1:5000", "cddb.example.org\n", "127.0.0.1:5000"},
      {"bad host\r\nX: y", "  freedb.example.org  \n", "freedb.example.org"},
      {nullptr, "evil\rHost: x\n", CDDBClient::kDefaultHost},
  };
  ScopedHost env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.constData());
    env.Set(c.env);
    // The file is removed in every case so that one case's file cannot carry over into the next.
    std::filesystem::remove(file);
    if (c.file) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << c.file;
    }
    // The environment wins unless its value holds CR or LF, in which case the trimmed file value
    // is used; a file value with CR falls back to the default.
    EXPECT_EQ(CDDBClient::HostSetting(), c.host);
  }
}

}  // namespace
