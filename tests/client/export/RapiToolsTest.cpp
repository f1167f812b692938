// The remote API binding against the stand-in device (librapi.so): binding all or nothing, the
// connection wait in virtual time, block copies with their progress, the framework and version
// checks, settings, folders, the sharing rule behind "in use", the installer, and paths that would
// leave the device's root.
#include <gtest/gtest.h>

#include <vector>

#include "ClockDriver.h"
#include "HandheldDevice.h"
#include "client/export/handheld/RapiTools.h"
#include "support/TempDir.h"

namespace {

using handheldtest::Device;

// Recorders put between the binding and the library.
std::vector<uint32_t> g_writes;
// Holds the library's write function that RecordWrite forwards to. It must be set from the bound
// pointer before that pointer is replaced.
rapi::PCeWriteFile g_realWrite = nullptr;
// Records the size of each block written, then lets the library do the actual write.
rapi::BOOL RecordWrite(rapi::HANDLE h, const void* data, rapi::DWORD n, rapi::DWORD* written, void* o) {
  g_writes.push_back(n);
  return g_realWrite(h, data, n, written, o);
}
int g_uninits = 0;
rapi::PCeRapiUninit g_realUninit = nullptr;
// Counts the uninitialisations, then passes the call on to the library.
rapi::HRESULT RecordUninit() {
  ++g_uninits;
  return g_realUninit();
}

class RapiToolsTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    device = std::make_unique<Device>(tmp_.path() / "device");
    device->Settings("[device]\nconnect=yes\n");
    tools.LibraryFile = ZORV_RAPI_LIBRARY;
  }
  // Init runs only if LoadDll bound every entry point.
  bool Connect() { return tools.LoadDll() && tools.Init(); }

  std::unique_ptr<Device> device;
  TRapiTools tools;
};

// Twice in a row, the lacking library fails to bind. An entry point resolved before the missing
// one is null again afterwards, and Init refuses. The complete library then binds normally.
TEST_F(RapiToolsTest, ALibraryLackingOneEntryPointIsNeverHalfBound) {
  tools.LibraryFile = ZORV_RAPI_LACKING;
  for (int call = 0; call < 2; ++call) {
    EXPECT_FALSE(tools.LoadDll());
    EXPECT_FALSE(tools.Loaded());
    EXPECT_EQ(tools.CeRapiInitEx, nullptr);  // resolved before the missing name, released again
    EXPECT_FALSE(tools.Init());
  }
  tools.LibraryFile = ZORV_RAPI_LIBRARY;
  EXPECT_TRUE(tools.LoadDll());
  EXPECT_NE(tools.CeRegEnumValue, nullptr);
}

TEST_F(RapiToolsTest, InitAnswersAtOnceOrAfterTenSecondsOfVirtualTime) {
  struct Case {
    const char* settings;  // null: no device configured
    bool connected;
    uint64_t elapsedMs;    // virtual time the wait took
  };
  const Case cases[] = {
      {"[device]\nconnect=yes\n", true, 0},
      {nullptr, false, 0},
      {"[device]\nconnect=silent\n", false, TRapiTools::kInitTimeoutMs},
  };
  vcl::ScopedVirtualClock clock;
  // The driver moves the virtual clock forward, so the ten-second wait ends without real time
  // passing.
  handheldtest::ClockDriver driver(*clock, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "none");
    // Removing device.ini gives the no-device case an unconfigured device.
    std::filesystem::remove(device->Root() / "device.ini");
    if (c.settings) device->Settings(c.settings);
    ASSERT_TRUE(tools.LoadDll());
    // The recorder is swapped in after LoadDll, because LoadDll sets the entry points again.
    g_realUninit = tools.CeRapiUninit;
    tools.CeRapiUninit = RecordUninit;
    g_uninits = 0;
    const uint64_t start = clock->TickMs();
    EXPECT_EQ(tools.Init(), c.connected);
    const uint64_t elapsed = clock->TickMs() - start;
    EXPECT_GE(elapsed, c.elapsedMs);
    // The wait may overshoot its target by less than 200 ms of virtual time.
    EXPECT_LT(elapsed, c.elapsedMs + 200);
    // A connection that did not come about is ended again.
    EXPECT_EQ(g_uninits, c.connected ? 0 : 1);
    tools.FreeDll();
  }
}

// Progress is the integer percentage of bytes written so far. For 1025 bytes, 1024 × 100 / 1025
// gives 99. For 3000 bytes, the steps give 34, 68 and 100. An empty file still makes one write of
// 0 bytes and reports 100.
TEST_F(RapiToolsTest, CopiesGoInBlocksOf1024WithTheirProgress) {
  struct Case {
    size_t size;
    std::vector<uint32_t> writes;
    std::vector<int> percents;
  };
  const Case cases[] = {
      {0, {0}, {100}},
      {1024, {1024}, {100}},
      {1025, {1024, 1}, {99, 100}},
      {3000, {1024, 1024, 952}, {34, 68, 100}},
  };
  ASSERT_TRUE(Connect());
  g_realWrite = tools.CeWriteFile;
  // The write recorder is installed after Connect, so it sees only the copies' writes.
  tools.CeWriteFile = RecordWrite;
  std::vector<int> percents;
  tools.SetPercent = [&](int p) { percents.push_back(p); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    // The contents depend on the size, so a copy left from an earlier case would not match.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7 + c.size);
    const auto local = tmp_.path() / "local.bin";
    Device::Write(local, bytes);
    g_writes.clear();
    percents.clear();
    ASSERT_TRUE(tools.CopyFileToDevice(vcl::Utf8ToWide(local.string()), u"\\copy.bin", true));
    EXPECT_EQ(g_writes, c.writes);
    EXPECT_EQ(percents, c.percents);
    EXPECT_EQ(device->Get("copy.bin"), bytes);
    // Without progress the bar is left alone.
    percents.clear();
    ASSERT_TRUE(tools.CopyFileToDevice(vcl::Utf8ToWide(local.string()), u"\\copy.bin", false));
    EXPECT_TRUE(percents.empty());
  }
  // A missing local file or device folder is a failed copy.
  EXPECT_FALSE(tools.CopyFileToDevice(vcl::Utf8ToWide((tmp_.path() / "none").string()), u"\\x.bin", true));
  EXPECT_FALSE(tools.CopyFileToDevice(vcl::Utf8ToWide((tmp_.path() / "local.bin").string()), u"\\No\\x.bin", true));
}

// Any registered version from 2.0 upward counts, in either order, and a non-version value
// alongside 3.5 does not stop it. A key with only 1.0, an empty key or no key gives false.
TEST_F(RapiToolsTest, FrameworkTwoIsFoundAmongAllRegisteredVersions) {
  struct Case {
    const char* values;  // the framework key's value lines; null: no key
    bool result;
  };
  const Case cases[] = {
      {"1.0.4292.00=1\n2.0.7045.00=1\n", true},
      {"2.0.7045.00=1\n1.0.4292.00=1\n", true},
      {"1.0.4292.00=1\n", false},
      {"Installed=1\n3.5.7283.00=1\n", true},
      {"", false},
      {nullptr, false},
  };
  ASSERT_TRUE(Connect());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values ? c.values : "no key");
    // An empty registry text leaves the framework key absent.
    device->Registry(c.values ? std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETCompactFramework]\n") +
                                    c.values
                              : std::string());
    EXPECT_EQ(tools.HasCompactFramework2(), c.result);
  }
}

// Versions that differ only in letter case are the same. A missing "Version" value counts as
// another version.
TEST_F(RapiToolsTest, VersionsCompareWithoutRegardToLetterCase) {
  struct Case {
    const char* installed;  // null: no "Version" value
    const char16_t* expected;
    bool other;
  };
  const Case cases[] = {
      {"1.2", u"1.2", false}, {"V1.2b", u"v1.2B", false}, {"1.1", u"1.2", true}, {nullptr, u"1.2", true},
  };
  ASSERT_TRUE(Connect());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed ? c.installed : "missing");
    device->Registry(std::string("[HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook]\n") +
                     (c.installed ? std::string("Version=") + c.installed + "\n" : ""));
    EXPECT_EQ(tools.IsOtherVersion(c.expected), c.other);
  }
}

TEST_F(RapiToolsTest, SettingsAndMachineStrings) {
  ASSERT_TRUE(Connect());
  WideString text = u"old";
  // Reading creates the settings key; a missing value reads as empty.
  EXPECT_FALSE(tools.ReadSetting(u"VoicePath", text));
  EXPECT_EQ(text, u"");
  EXPECT_NE(device->RegistryText().find("[HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook]"), std::string::npos);
  ASSERT_TRUE(tools.WriteSetting(u"VoicePath", u"\\Storage Card\\Hangok\\"));
  ASSERT_TRUE(tools.ReadSetting(u"VoicePath", text));
  EXPECT_EQ(text, u"\\Storage Card\\Hangok\\");
  EXPECT_NE(device->RegistryText().find("VoicePath=\\Storage Card\\Hangok\\\n"), std::string::npos);

  text = u"kept";
  EXPECT_FALSE(tools.ReadMachineString(u"SOFTWARE\\Apps\\Zorv Zorv", u"InstallDir", text));
  EXPECT_EQ(text, u"kept");
  device->Registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Zorv Zorv]\nInstallDir=\\Tárhely\\ZORV\n");
  // Key and value names match whatever their letter case.
  ASSERT_TRUE(tools.ReadMachineString(u"software\\apps\\zorv zorv", u"installdir", text));
  EXPECT_EQ(text, u"\\Tárhely\\ZORV");
}

TEST_F(RapiToolsTest, FoldersFilesAndTheRunningProgram) {
  device->Put("Program Files/ZORV/zorlook.exe", "exe");
  device->Put("Program Files/ZORV/notes.txt", "n");
  // The [in-use] section marks zorlook.exe as running on the device.
  device->Settings("[device]\nconnect=yes\n[in-use]\n\\Program Files\\ZORV\\zorlook.exe=1\n");
  ASSERT_TRUE(Connect());
  WideString temp;
  ASSERT_TRUE(tools.GetTempPath(temp));
  EXPECT_EQ(temp, u"\\Temp\\");
  EXPECT_TRUE(tools.DirectoryExists(u"\\Program Files\\ZORV"));
  // A lower-case spelling and a trailing backslash still find the folder.
  EXPECT_TRUE(tools.DirectoryExists(u"\\program files\\zorv\\"));
  EXPECT_FALSE(tools.DirectoryExists(u"\\Program Files\\ZORV\\zorlook.exe"));
  EXPECT_FALSE(tools.DirectoryExists(u"\\Storage Card"));
  EXPECT_TRUE(tools.CreateDirectory(u"\\Storage Card"));
  EXPECT_FALSE(tools.CreateDirectory(u"\\Storage Card"));
  // Only the last level is created, so a missing parent makes this fail.
  EXPECT_FALSE(tools.CreateDirectory(u"\\No\\Such"));  // the last level only
  EXPECT_TRUE(tools.DirectoryExists(u"\\Storage Card"));

  EXPECT_TRUE(tools.FileExists(u"\\Program Files\\ZORV\\zorlook.exe"));
  EXPECT_TRUE(tools.FileInUse(u"\\Program Files\\ZORV\\zorlook.exe"));
  EXPECT_FALSE(tools.FileInUse(u"\\Program Files\\ZORV\\notes.txt"));
  EXPECT_FALSE(tools.FileInUse(u"\\Program Files\\ZORV\\none.exe"));
  // A file held open for writing refuses a second writer.
  rapi::HANDLE h = tools.CeCreateFile(u"\\Program Files\\ZORV\\notes.txt", rapi::GENERIC_WRITE, 0, nullptr,
                                      rapi::OPEN_EXISTING, rapi::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, rapi::INVALID_HANDLE_VALUE);
  // While the file is held open for writing, it reads as absent and cannot be deleted. Once the
  // handle is closed, it can be deleted.
  EXPECT_FALSE(tools.FileExists(u"\\Program Files\\ZORV\\notes.txt"));
  EXPECT_FALSE(tools.CeDeleteFile(u"\\Program Files\\ZORV\\notes.txt"));
  tools.CeCloseHandle(h);
  EXPECT_TRUE(tools.CeDeleteFile(u"\\Program Files\\ZORV\\notes.txt"));
  EXPECT_FALSE(device->Has("Program Files/ZORV/notes.txt"));
}

// Each path is resolved against the device root. Any ".." that would climb above the root refuses
// both the copy and the existence check, while paths that stay inside succeed.
TEST_F(RapiToolsTest, PathsThatWouldLeaveTheRootAreRefused) {
  ASSERT_TRUE(Connect());
  const auto local = tmp_.path() / "local.bin";
  Device::Write(local, "data");
  const WideString source = vcl::Utf8ToWide(local.string());
  struct Case {
    const char16_t* path;
    bool inside;
  };
  const Case cases[] = {
      {u"\\..\\escaped.bin", false},
      {u"\\A\\..\\..\\escaped.bin", false},
      {u"..\\escaped.bin", false},
      {u"\\..", false},
      {u"\\Temp\\..\\inside.bin", true},
      {u"\\.\\inside2.bin", true},
  };
  WideString temp;
  ASSERT_TRUE(tools.GetTempPath(temp));  // the device's "\Temp" exists
  for (const Case& c : cases) {
    SCOPED_TRACE(vcl::WideToUtf8(c.path));
    EXPECT_EQ(tools.CopyFileToDevice(source, c.path, false), c.inside);
    EXPECT_EQ(tools.FileExists(c.path), c.inside);
  }
  // escaped.bin appears neither in the device root nor in the folder above it.
  EXPECT_FALSE(std::filesystem::exists(device->Root() / "escaped.bin"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "escaped.bin"));
  // "\Temp\..\inside.bin" resolves to inside.bin at the device root.
  EXPECT_EQ(device->Get("inside.bin"), "data");
  EXPECT_FALSE(tools.CreateDirectory(u"\\..\\outside"));
  EXPECT_FALSE(std::filesystem::exists(device->Root() / "outside"));
}

TEST_F(RapiToolsTest, TheInstallerRecordsItsPackageAndInstallsAfterItsDelay) {
  vcl::ScopedVirtualClock clock;
  struct Case {
    const char* installer;
    bool installs;
  };
  const Case cases[] = {
      {"delay_ms=2500\nfolder=\\Program Files\\ZORV\nInstallDir=\\Program Files\\ZORV\nVersion=1.2\n", true},
      {"install=0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installer);
    // Each case starts from a device with no files, registry or installer log.
    std::filesystem::remove_all(device->Root() / "fs");
    std::filesystem::remove(device->Root() / "registry.ini");
    std::filesystem::remove(device->Root() / "installer.log");
    device->Settings(std::string("[device]\nconnect=yes\n[installer]\n") + c.installer);
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(tools.RunCabInstaller(u"\\Temp\\zorv.cab"));
    EXPECT_EQ(device->InstallerLog(), "\\Temp\\zorv.cab\n");
    // Nothing is installed 1 ms before the 2500 ms delay. On reaching it, the first case installs
    // and the second never does.
    clock->Advance(2499);
    EXPECT_FALSE(tools.DirectoryExists(u"\\Program Files\\ZORV"));
    clock->Advance(1);
    EXPECT_EQ(tools.DirectoryExists(u"\\Program Files\\ZORV"), c.installs);
    EXPECT_EQ(tools.FileExists(u"\\Program Files\\ZORV\\zorlook.exe"), c.installs);
    WideString version, dir;
    EXPECT_EQ(tools.ReadSetting(u"Version", version), c.installs);
    EXPECT_EQ(tools.ReadMachineString(u"SOFTWARE\\Apps\\Zorv Zorv", u"InstallDir", dir), c.installs);
    // The library is released, so the next case's Connect binds it again.
    tools.FreeDll();
  }
}

}  // namespace
