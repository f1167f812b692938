/*
 * Starts a test peer with data a subclass may shape, points the server-command library at it
 * through environment variables, and gives each test its own copy of the library in the temporary
 * folder. SetUp must finish before a test runs, and TearDown stops the peer if one was made.
 * Host() builds the callbacks a main window would give the library: log lines and error keys go
 * into vectors guarded by one mutex, and Log() and Errors() hand out copies taken under that lock.
 */
#pragma once
// The test peer with its data, the library's settings pointing at it, and a fresh copy of
// libzorvscp.so for each test (one login per loaded library).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"
#include "client/tests/ScpComm.h"
#include "scp/ScpPeerData.h"
#include "support/TempDir.h"
#include "testbed/scp/ScpPeer.h"

namespace scpcommtest {

namespace fs = std::filesystem;

class ScpPeerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Runs before the data is written, so an override changes what the peer serves from the start.
    ConfigureData(data_);
    data_.Write(tmp_ / "peerdata");
    peer_ = std::make_unique<testbed::ScpPeer>(tmp_ / "peerdata", tmp_ / "peerstate");
    peer_->Start();
    // The peer's certificate goes into the temporary folder, and ZORVSCP_CERTIFICATE below points
    // the library at this file.
    peer_->WriteCertificate(tmp_ / "cert.pem");
    ::setenv("ZORVSCP_HOST", peer_->Host().c_str(), 1);
    ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "cert.pem").c_str(), 1);
    fs::create_directories(tmp_ / "appdata");
    // ZORVSCP_LIBRARY is the built library's path; tests load the copy in library_ and never the
    // built file.
    library_ = Copy(ZORVSCP_LIBRARY, "libzorvscp.so");
  }
  void TearDown() override {
    // peer_ stays null if SetUp failed before the peer was created, and then there is nothing to
    // stop.
    if (peer_) {
      peer_->Release();
      peer_->Stop();
    }
  }
  // Default leaves the data as constructed; subclasses override to change what the peer serves.
  virtual void ConfigureData(scptest::PeerData&) {}

  fs::path Copy(const char* built, const char* name) {
    const fs::path copy = tmp_ / name;
    // A copy left by an earlier test of the same name is replaced rather than making copy_file
    // fail.
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  // A host as the main window gives it, with the log and the error boxes recorded.
  TScpCommHost Host() {
    return TScpCommHost{
        [this](const AnsiString& line) {
          std::lock_guard<std::mutex> g(mu_);
          log_.push_back(line);
        },
        [this] { return (tmp_ / "appdata").u16string(); },
        [] { return AnsiString(scptest::kUser); },
        [] { return TTools::MD5Hex(scptest::kPassword); },
        [this](const AnsiString& key) {
          std::lock_guard<std::mutex> g(mu_);
          errors_.push_back(key);
        }};
  }
  // Returns a copy, so a caller can go through it while the library goes on appending lines.
  std::vector<AnsiString> Log() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  // Matches whole lines only; a line that merely contains the text does not count.
  bool Logged(const AnsiString& line) {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }
  std::vector<AnsiString> Errors() {
    std::lock_guard<std::mutex> g(mu_);
    return errors_;
  }

  scptest::PeerData data_;
  std::unique_ptr<testbed::ScpPeer> peer_;
  fs::path library_;
  std::mutex mu_;
  std::vector<AnsiString> log_;
  std::vector<AnsiString> errors_;
};

}  // namespace scpcommtest
