// The host and the core in one folder, as they ship beside the program: the main client's binding
// loads libzorvscp.so from there, the core finds the same file by its soname, and the
// server-command service sees one login for both.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "client/foundation/Tools.h"
#include "client/tests/ScpComm.h"
#include "core/exports/CoreLibFixture.h"
#include "scp/ScpPeerData.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/scp/ScpPeer.h"

namespace coretest {
namespace {

constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;

class SharedLoginTest : public CoreLibTest {
 protected:
  void SetUp() override {
    scptest::PeerData data;
    CoreLibTest::SetUp();
    data.Write(tmp_ / "peerdata");
    scp_ = std::make_unique<testbed::ScpPeer>(tmp_ / "peerdata", tmp_ / "peerstate");
    scp_->Start();
    scp_->WriteCertificate(tmp_ / "cert.pem");
    ::setenv("ZORVSCP_HOST", scp_->Host().c_str(), 1);
    ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "cert.pem").c_str(), 1);
    manager_.SetMode(testbed::CommPeer::Mode::Echo);
    manager_.SetSession(kUser, kSession);
    manager_.Start();
  }
  void TearDown() override {
    CoreLibTest::TearDown();
    manager_.Stop();
    scp_->Release();
    scp_->Stop();
  }
  std::unique_ptr<testbed::ScpPeer> scp_;
  testbed::CommPeer manager_;
};

TEST_F(SharedLoginTest, TheCoreAndTheMainClientsBindingShareOneLogin) {
  const std::string md5 = TTools::MD5Hex(scptest::kPassword);
  const std::u16string folder = (tmp_ / "appdata").u16string();
  ASSERT_EQ(api_.CORE_InitializeDLL("127.0.0.1", manager_.Port(), kUser, kSession, scptest::kUser, md5.c_str(),
                                    folder.c_str()),
            0);
  ASSERT_EQ(scp_->Count("HELLO"), 1);

  TScpCommHost host{[](const AnsiString&) {}, [folder] { return WideString(folder); },
                    [] { return AnsiString(scptest::kUser); }, [md5] { return AnsiString(md5); },
                    [](const AnsiString&) {}};
  TScpComm scp(host, (lib_ / "libzorvscp.so").string());
  WideString list;
  AnsiString error;
  int code = -1;
  ASSERT_TRUE(scp.GetTestList(list, error, code)) << error;
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(list.empty());
  // One copy of the library in the process, and one login at the service.
  void* loaded = ::dlopen((lib_ / "libzorvscp.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded) ::dlclose(loaded);
  EXPECT_EQ(scp_->Count("HELLO"), 1);
}

}  // namespace
}  // namespace coretest
