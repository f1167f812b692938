#pragma once
// A test peer serving its own data, and a fresh copy of libzorvscp.so pointed at it through the
// library's settings (ZORVSCP_HOST, ZORVSCP_CERTIFICATE).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "scp/ScpPeerData.h"
#include "scp/ZorvscpApi.h"
#include "support/TempDir.h"
#include "testbed/scp/PeerCrypto.h"
#include "testbed/scp/ScpPeer.h"

namespace scptest {

class ZorvscpTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    data_.Write(tmp_ / "peerdata");
    peer_ = std::make_unique<testbed::ScpPeer>(tmp_ / "peerdata", tmp_ / "peerstate");
    peer_->Start();
    peer_->WriteCertificate(tmp_ / "cert.pem");
    ::setenv("ZORVSCP_HOST", peer_->Host().c_str(), 1);
    ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "cert.pem").c_str(), 1);
    std::filesystem::create_directories(tmp_ / "appdata");
    folder_ = (tmp_ / "appdata").u16string();
    api_.Load(tmp_.path());
  }

  void TearDown() override {
    if (api_.Shutdown) api_.Shutdown();
    peer_->Stop();
    api_.Close();
  }

  Result Login(const char* user = kUser, const char* password = kPassword) {
    return api_.Call(api_.Initialize, folder_.c_str(), user, password);
  }

  // The reply the service would send, under the session key of the last login.
  std::string Sealed(const std::string& plain) const {
    std::string iv = testbed::peercrypto::RandomBytes(16);
    return testbed::peercrypto::Base64Encode(
        iv + "[/IV]" + testbed::peercrypto::EncryptZeroPadded(peer_->LastSessionKey(), iv, plain));
  }

  std::string LogText() const { return testsupport::ReadFileBytes(tmp_ / "appdata" / "zorvscp.log"); }

  PeerData data_;
  std::unique_ptr<testbed::ScpPeer> peer_;
  std::u16string folder_;
  Api api_;
};

}  // namespace scptest
