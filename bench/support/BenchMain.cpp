// The main of every benchmark program: the program runs in folders of its own (HOME, TMPDIR and
// the XDG folders point into a temporary folder made for this process and removed at its end), so
// that a run never writes into the user's autostart folder or settings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::filesystem::path MakePrivateFolders() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zorvbench-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path root = pattern;
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"TMPDIR", "tmp"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& [name, sub] : folders) {
    const std::filesystem::path p = root / sub;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    setenv(name, p.c_str(), 1);
  }
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root = MakePrivateFolders();
  if (root.empty()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
