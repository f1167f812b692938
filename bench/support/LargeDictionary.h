#pragma once
// The reference service's large generated dictionary, seeded into a temporary folder and loaded
// into a dictionary store the way the synchronisation adds the words: the learned-language
// (English) translations with their pronunciation, the own-language ones beside them.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/lessons/store/DataTools.h"
#include "testbed/Seeder.h"

namespace benchsupport {

// Seeds words into a fresh folder below TMPDIR (the caller removes it) and loads them; the store's
// generator is seeded, so runs draw alike. withExplanations also loads the English explanations.
inline std::unique_ptr<TDataTools> LoadLargeDictionary(std::filesystem::path& folder, const char* name, int words,
                                                       bool withExplanations) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  folder = mkdtemp(pattern.data());
  testbed::SqliteDatabase main("main", folder / "main.db"), bin("bin", folder / "bin.db");
  testbed::CreateSchema(main, bin);
  testbed::LargeSeed size;
  size.words = words;
  size.voices = 0;
  size.pictures = 0;
  testbed::SeedLarge(main, bin, size);

  auto store = std::make_unique<TDataTools>(vcl::Utf8ToWide(folder.string() + "/"), 0u);
  std::mt19937 engine(11);
  store->Random = [engine](int32_t n) mutable {
    return n > 0 ? static_cast<int32_t>(engine() % static_cast<uint32_t>(n)) : 0;
  };
  TDic* word = nullptr;
  int64_t current = 0;
  const testbed::RowSink sink = [&](const std::vector<testbed::Cell>& row) {
    auto text = [&](size_t i) { return std::string(row[i].bytes); };
    auto number = [&](size_t i) { return std::stoll(text(i)); };
    const int64_t wordId = number(0);
    if (wordId != current) {
      current = wordId;
      store->AddWord(static_cast<int32_t>(number(1)), text(2), wordId, static_cast<int32_t>(number(3)), number(4) != 0,
                     0, 0, word);
    }
    const WideString t = vcl::Utf8ToWide(text(8));
    const WideString explanation = withExplanations ? vcl::Utf8ToWide(text(11)) : WideString();
    if (text(7) == "eng")
      store->SetDstTranslation(word, static_cast<int32_t>(number(6)), wordId, number(5), t, vcl::Utf8ToWide(text(9)),
                               explanation, u"", u"", number(10) != 0, 0, 0);
    else
      store->AddSrcTranslation(word, static_cast<int32_t>(number(6)), wordId, number(5), t, number(10) != 0, 0, 0);
  };
  main.Query(
      "SELECT w.id, w.id_users_lang, w.szint, w.szofaj, w.deleted, f.id, f.id_users_lang, f.lang, f.szo, "
      "f.kiejtes, f.deleted, f.magyarazat FROM szo w JOIN forditas f ON f.id_szo = w.id ORDER BY w.id, f.id",
      {}, &sink);
  return store;
}

}  // namespace benchsupport
