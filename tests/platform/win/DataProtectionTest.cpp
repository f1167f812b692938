/*
 * Checks CryptProtectData and CryptUnprotectData against a per-user key file in the configuration
 * folder. Sealing must round-trip any bytes, give the expected size and differ on each call. Any
 * change to the sealed bytes must be refused. The key is refused if others can reach it, threads
 * racing to create it must end up with a single key, and the folder must not be writable by
 * others.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Folders.h"
#include "platform/win/Registry.h"

namespace fs = std::filesystem;
using wintest::WinTest;

namespace {

std::string Protect(std::string_view plain) {
  std::string out;
  // EXPECT is used rather than ASSERT because ASSERT cannot return from a function that returns a
  // value. On failure the caller gets whatever out holds.
  EXPECT_TRUE(CryptProtectData(plain, out));
  return out;
}

}  // namespace

TEST_F(WinTest, ProtectedDataRoundTrips) {
  // The values cover empty input, text, nine bytes with embedded zeros and 0xff (the explicit
  // length keeps the trailing zero) and a 100000-byte body.
  const std::string values[] = {"", "5f4dcc3b5aa765d61d8327deb882cf99", std::string("\0\x01\xff zero\0", 9),
                                std::string(100000, 'x')};
  for (const std::string& v : values) {
    std::string sealed = Protect(v);
    // The sealed form is one version byte, a 12-byte nonce, the body and a 16-byte tag, so empty
    // input gives 29 bytes and the large one 100029.
    EXPECT_EQ(sealed.size(), v.size() + 1 + 12 + 16);
    // This only has force for the hex value, whose prefix must not appear in the sealed form.
    EXPECT_EQ(sealed.find("5f4dcc3b"), std::string::npos);  // not readable as it stands
    std::string back;
    EXPECT_TRUE(CryptUnprotectData(sealed, back));
    EXPECT_EQ(back, v);
  }
  // A fresh nonce every time: the same text never seals the same way.
  EXPECT_NE(Protect("secret"), Protect("secret"));

  struct stat st{};
  ASSERT_EQ(lstat(win::DataKeyFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The key file must be a regular file, not a link, readable and writable by the owner only, and
  // hold exactly 32 bytes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(win::DataKeyFile(), tmp_ / "home/.config/zorv/data.key");
}

TEST_F(WinTest, ChangedCutOrForeignDataDoesNotUnprotect) {
  std::string sealed = Protect("5f4dcc3b5aa765d61d8327deb882cf99");
  // Seeding out with text lets each failure show that it clears the output.
  std::string out = "left over";
  // Every single flipped bit position class: version, nonce, body and tag bytes.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string bad = sealed;
    // Flipping the low bit of each byte in turn touches every part of the layout.
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(CryptUnprotectData(bad, out)) << "byte " << i;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(CryptUnprotectData(sealed.substr(0, sealed.size() - 1), out));
  // 20 bytes is shorter than the 29-byte minimum of version, nonce and tag.
  EXPECT_FALSE(CryptUnprotectData(sealed.substr(0, 20), out));
  EXPECT_FALSE(CryptUnprotectData(sealed + "x", out));
  EXPECT_FALSE(CryptUnprotectData("", out));

  // Another user's key (another configuration folder) cannot read it.
  setenv("XDG_CONFIG_HOME", (tmp_ / "other").c_str(), 1);
  EXPECT_FALSE(CryptUnprotectData(sealed, out));  // no key there at all
  // Sealing here creates a key in the other folder, so the next check meets a key that is present
  // but wrong.
  std::string theirs = Protect("x");
  EXPECT_FALSE(CryptUnprotectData(sealed, out));  // a key, but not the one
  setenv("XDG_CONFIG_HOME", (tmp_ / "home/.config").c_str(), 1);
  EXPECT_TRUE(CryptUnprotectData(sealed, out));
  // Data sealed with the other folder's key fails under the original key.
  EXPECT_FALSE(CryptUnprotectData(theirs, out));
}

TEST_F(WinTest, KeyFileOpenToOthersIsNotUsed) {
  std::string sealed = Protect("abc");
  // A key file readable by others is refused for both sealing and unsealing.
  chmod(win::DataKeyFile().c_str(), 0644);
  std::string out;
  EXPECT_FALSE(CryptUnprotectData(sealed, out));
  EXPECT_FALSE(CryptProtectData("abc", out));
  // Restoring 0600 makes the same key usable again, so the refusal left it intact.
  chmod(win::DataKeyFile().c_str(), 0600);
  EXPECT_TRUE(CryptUnprotectData(sealed, out));
  EXPECT_EQ(out, "abc");
}

TEST_F(WinTest, KeyMadeByRacingThreadsIsOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { CryptProtectData("value " + std::to_string(i), sealed[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    std::string out;
    EXPECT_TRUE(CryptUnprotectData(sealed[i], out)) << i;
    EXPECT_EQ(out, "value " + std::to_string(i));
  }
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(win::DataKeyFile().parent_path())) left.push_back(e.path().filename());
  // Only the key itself may remain in the folder, with no temporary files from the racing
  // creators.
  EXPECT_EQ(left, std::vector<std::string>{"data.key"});
}

TEST_F(WinTest, ConfigurationFolderMayBeReadableButNotWritableByOthers) {
  {
    // The scope closes the registry before the folder's mode is checked.
    TRegistry reg;  // the registry comes first at start-up and makes the folder
    ASSERT_TRUE(reg.OpenKey("Software\\ZORV\\ZORV\\Settings", true));
    reg.WriteString("FirstStart", "");
  }
  struct stat st{};
  ASSERT_EQ(stat(win::UserConfigFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string sealed = Protect("abc"), out;

  // A folder that others can read but not write still lets the key be read and created again.
  chmod(win::UserConfigFolder().c_str(), 0755);  // as a user's own tools may leave it
  EXPECT_TRUE(CryptUnprotectData(sealed, out));
  fs::remove(win::DataKeyFile());
  EXPECT_TRUE(CryptProtectData("abc", out));

  chmod(win::UserConfigFolder().c_str(), 0777);  // anybody could swap the key: not made there
  fs::remove(win::DataKeyFile());
  // With a world-writable folder, no key is created, and sealing fails.
  EXPECT_FALSE(CryptProtectData("abc", out));
  EXPECT_FALSE(fs::exists(win::DataKeyFile()));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\ZORV\\ZORV\\Settings", false));
  // Registry writes into the same folder are refused too, by throwing ERegistryException.
  EXPECT_THROW(reg.WriteString("FlgMinimize", ""), ERegistryException);
}
