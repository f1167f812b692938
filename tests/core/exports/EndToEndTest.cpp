// Two hosts of libzorvqzcore.so in two driver processes, each with its own HOME and so its own
// ALSA test device (capture from its in.raw, paced in real time), logged in to the manager's peer
// in broker mode beside the voice gateway's, the relay's and the server-command service's peers:
// chat both ways, a relayed server command, a 10 MB file, and a 3 s call whose recordings hold
// each side's own tone as side 0 and the partner's as side 1.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/PLAY/SpeexDecoder.h"
#include "core/RecordingFormat.h"
#include "core/zorvqzcore.h"
#include "core/exports/DriverHome.h"
#include "core/exports/DriverProcess.h"
#include "scp/ScpPeerData.h"
#include "support/TempDir.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"
#include "testbed/scp/ScpPeer.h"

namespace coretest {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kAnna = 1001;
constexpr int32_t kBob = 2002;
constexpr int kPacket = 70;

struct Side {
  const char* nick;
  const char* password;
  int32_t id;
  int32_t session;
  int hz;  // the tone in its microphone
};
const Side kSides[2] = {{"anna", "titok-1", kAnna, 777, 440}, {"bob", "titok-2", kBob, 778, 880}};

std::string Md5Hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) std::snprintf(two, sizeof two, "%02X", d[i]), hex += two;
  return hex;
}

// Bursts of a tone (300 ms on, 100 ms off) as raw 16-bit samples at 16 kHz, so that the voice
// detection hears speech.
std::string Bursts(int hz, int ms) {
  std::string out;
  for (int i = 0; i < ms * 16; ++i) {
    const bool on = (i / 16) % 400 < 300;
    const auto v = on ? int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * double(i) / 16000))) : int16_t(0);
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// The energy of one frequency in the samples (Goertzel).
double Power(const std::vector<int16_t>& s, int hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / 16000.0);
  double a = 0, b = 0;
  for (int16_t x : s) {
    const double c = x + k * a - b;
    b = a;
    a = c;
  }
  return a * a + b * b - k * a * b;
}

// One side of a .zoa decoded: the packets of the side, in order, each one 20 ms frame.
std::vector<int16_t> DecodeSide(const std::string& zoa, int side) {
  qzcore::SpeexDecoder decoder(16000);
  std::vector<int16_t> out;
  std::vector<int16_t> frame(static_cast<size_t>(decoder.FrameSamples()));
  for (size_t at = qzcore::kZoaHeaderSize + side * kPacket; at + kPacket <= zoa.size(); at += 2 * kPacket) {
    if (decoder.Decode(reinterpret_cast<const uint8_t*>(zoa.data() + at), kPacket, frame.data()) == 0)
      out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

class EndToEndTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    scptest::PeerData data;
    data.Write(tmp_ / "scpdata");
    {
      std::ofstream users(tmp_ / "scpdata" / "users.txt", std::ios::binary | std::ios::trunc);
      for (const Side& s : kSides) users << s.nick << ":" << s.password << "\n";
    }
    scp_ = std::make_unique<testbed::ScpPeer>(tmp_ / "scpdata", tmp_ / "scpstate");
    scp_->Start();
    scp_->WriteCertificate(tmp_ / "cert.pem");

    gateway_.Start();
    relay_.Start();
    for (const Side& s : kSides) manager_.SetSession(s.id, s.session);
    manager_.SetGateway("127.0.0.1", gateway_.Port());
    manager_.SetRelay("127.0.0.1", relay_.Port());
    manager_.SetCallHook([this](const std::vector<int32_t>& users, int64_t session) {
      for (int32_t u : users) gateway_.AllowCall(static_cast<uint32_t>(u), static_cast<uint32_t>(session));
    });
    manager_.SetCommandSealer([this](int32_t user, const std::string& text) {
      return scp_->RelayedCommand(text, user == kAnna ? "anna" : "bob");
    });
    manager_.Start();

    for (int i = 0; i < 2; ++i) {
      const Side& s = kSides[i];
      const fs::path home = tmp_ / s.nick;
      std::map<std::string, std::string> env =
          PrepareDriverHome(home, Bursts(s.hz, 30000), (home / "out.raw").string());
      env["ZORVSCP_HOST"] = scp_->Host();
      env["ZORVSCP_CERTIFICATE"] = (tmp_ / "cert.pem").string();
      ASSERT_TRUE(driver_[i].Start(ZORV_CORE_DRIVER, {ZORVQZCORE_LIBRARY}, env)) << s.nick;
    }
  }
  void TearDown() override {
    manager_.Stop();
    relay_.Stop();
    gateway_.Stop();
    if (scp_) {
      scp_->Release();
      scp_->Stop();
    }
  }
  DriverProcess& Anna() { return driver_[0]; }
  DriverProcess& Bob() { return driver_[1]; }

  std::unique_ptr<testbed::ScpPeer> scp_;
  testbed::VoiceGatewayPeer gateway_{testbed::VoiceGatewayPeer::Mode::Pair};
  testbed::RelayPeer relay_{testbed::RelayPeer::Mode::Pipe};
  testbed::CommPeer manager_{testbed::CommPeer::Mode::Broker};
  DriverProcess driver_[2];
};

TEST_F(EndToEndTest, ChatACommandAFileAndACallBetweenTwoProcesses) {
  for (int i = 0; i < 2; ++i) {
    const Side& s = kSides[i];
    const std::string md5 = Md5Hex(s.password);
    ASSERT_EQ(driver_[i].Command({"init", "127.0.0.1", std::to_string(manager_.Port()), std::to_string(s.id),
                                  std::to_string(s.session), s.nick, md5, (tmp_ / s.nick / "data").string()}),
              "0")
        << s.nick;
  }

  // Chat both ways; each host answers with its own response byte.
  ASSERT_EQ(Anna().Command({"chatresult", "11"}), "0");
  ASSERT_EQ(Bob().Command({"chatresult", "13"}), "0");
  ASSERT_EQ(Anna().Command({"chat", "Anna", std::to_string(kBob), "3", "414243", "1", "41"}), "0");
  ASSERT_EQ(Bob().Command({"chat", "Bob", std::to_string(kAnna), "3", "44", "1", "42"}), "0");
  struct Chat {
    DriverProcess* from;
    DriverProcess* to;
    int32_t fromId;
    int sum;
    const char* data;
    int response;
  };
  for (const Chat& c : {Chat{&Anna(), &Bob(), kAnna, 41, "414243", 13}, Chat{&Bob(), &Anna(), kBob, 42, "44", 11}}) {
    DriverEvent message, response;
    ASSERT_TRUE(c.to->WaitEvent(
        [&](const DriverEvent& e) { return e.slot == "CB_CHAT" && e.Int("type") == 0 && e.Int("sum") == c.sum; },
        &message));
    EXPECT_EQ(message.Int("localid"), c.fromId);
    EXPECT_EQ(message.p["data"], c.data);
    ASSERT_TRUE(c.from->WaitEvent(
        [&](const DriverEvent& e) { return e.slot == "CB_CHAT" && e.Int("type") == 1 && e.Int("sum") == c.sum; },
        &response));
    EXPECT_EQ(response.Int("response"), c.response);
  }

  // A server command relayed by the manager reaches its addressee only, decrypted.
  ASSERT_TRUE(manager_.RelayCommand(kBob, "<cmd>REFRESH|partners</cmd>"));
  DriverEvent command;
  ASSERT_TRUE(Bob().WaitEvent("CB_TELMAN", "id", 49, &command));
  EXPECT_EQ(command.p["text"], "<cmd>REFRESH|partners</cmd>");

  // A 10 MB file from anna to bob through the relay.
  std::string bytes(10 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(i % 3 == 0 ? (x >> 24) : (i / 4096) & 0xFF);  // partly compressible
  }
  const fs::path source = tmp_ / "anna" / "big.bin";
  const fs::path target = tmp_ / "bob" / "big.bin";
  testsupport::WriteFileBytes(source, bytes);
  const std::string id = Anna().Command({"send", std::to_string(kAnna), "anna", std::to_string(kBob), source.string()});
  ASSERT_GT(std::atoi(id.c_str()), 1) << id;
  DriverEvent offer;
  ASSERT_TRUE(Bob().WaitEvent("CB_TRANSFER", "id", std::atoi(id.c_str()), &offer));
  EXPECT_EQ(offer.Int("type"), 0);
  EXPECT_EQ(offer.p["hash"], Md5Hex(bytes));
  EXPECT_EQ(offer.Int("filesize"), static_cast<int>(bytes.size()));
  ASSERT_EQ(Bob().Command({"accept", id, target.string()}), "0");
  for (DriverProcess* side : {&Anna(), &Bob()}) {
    DriverEvent received;
    ASSERT_TRUE(side->WaitEvent(
        [&](const DriverEvent& e) { return e.slot == "CB_TRANSFER" && e.Int("type") == CB_FILE_RECEIVED && e.Int("id") == std::atoi(id.c_str()); },
        &received, 60000));
    EXPECT_EQ(received.Int("result"), 1);
  }
  EXPECT_EQ(Md5Hex(testsupport::ReadFileBytes(target)), Md5Hex(bytes));

  // A call: anna calls, bob answers, they talk for 3 s, the manager ends it.
  ASSERT_EQ(Anna().Command({"call", std::to_string(kBob), "bob", "anna#Anna"}), "0");
  DriverEvent ring;
  ASSERT_TRUE(Bob().WaitEvent("CB_RING", "remoteid", kAnna, &ring));
  EXPECT_EQ(ring.p["remoteuser"], "anna#Anna");
  ASSERT_EQ(Bob().Command({"reply", std::to_string(kAnna), "1"}), "0");
  for (DriverProcess* side : {&Anna(), &Bob()}) ASSERT_TRUE(side->WaitEvent("CB_INFO", "id", CB_INFO_COMM_START));
  // The devices run in real time: 3 s of talk, longer on a busy machine until each recording holds
  // the 2 s the checks below need.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  auto recorded = [&](const Side& side) -> uintmax_t {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_ / side.nick / "data", ec))
      if (e.path().extension() == ".zoa") return fs::file_size(e.path(), ec);
    return 0;
  };
  const uintmax_t enough = qzcore::kZoaHeaderSize + 2 * 100 * kPacket + 8192;  // past what stdio may hold back
  for (int waited = 0; waited < 600 && (recorded(kSides[0]) < enough || recorded(kSides[1]) < enough); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  manager_.EndCall(kAnna);
  for (DriverProcess* side : {&Anna(), &Bob()}) ASSERT_TRUE(side->WaitEvent("CB_TELMAN", "id", CB_TELMAN_CALL_END));
  for (DriverProcess* side : {&Anna(), &Bob()}) EXPECT_EQ(side->Quit(), 0);  // 0: no leak either
  for (const auto& e : Anna().Events()) EXPECT_FALSE(e.slot == "CB_TELMAN" && e.Int("id") == 49);

  // Each side's recording: its own tone as side 0, the partner's as side 1.
  for (int i = 0; i < 2; ++i) {
    const Side& own = kSides[i];
    const Side& partner = kSides[1 - i];
    fs::path zoa;
    for (const auto& e : fs::directory_iterator(tmp_ / own.nick / "data"))
      if (e.path().extension() == ".zoa") zoa = e.path();
    ASSERT_FALSE(zoa.empty()) << own.nick;
    const std::string file = testsupport::ReadFileBytes(zoa);
    ASSERT_GT(file.size(), static_cast<size_t>(qzcore::kZoaHeaderSize + 2 * 100 * kPacket)) << own.nick;  // 2 s at least
    for (int side = 0; side < 2; ++side) {
      const int hz = side == 0 ? own.hz : partner.hz;
      const int other = side == 0 ? partner.hz : own.hz;
      const std::vector<int16_t> pcm = DecodeSide(file, side);
      ASSERT_FALSE(pcm.empty());
      EXPECT_GT(Power(pcm, hz), 20 * Power(pcm, other)) << own.nick << " side " << side;
    }
  }
}

}  // namespace
}  // namespace coretest
