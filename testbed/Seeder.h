#pragma once
// The service's databases: their tables from schema.sql, the demo data (two accounts with a
// Hungarian-to-English training, a few hundred words with voices and pictures, topics, lessons,
// partners, unread messages, the program row) and a generator of large data sets.
#include <cstdint>
#include <string>
#include <vector>

#include "testbed/Database.h"

namespace testbed {

struct DemoAccount {
  std::string user;
  std::string password;  // as typed; the database holds its MD5 hex
  std::string name;      // UTF-8
  int64_t userId;
  int64_t userLangId;    // the Hungarian-to-English training
};

// The demo accounts: the learner first, then the native speaker (kind 1, "tanar") and the teacher
// (kind 2, "oktato"); all three in the zone of the machine the service runs on.
const std::vector<DemoAccount>& DemoAccounts();

// The packed version of this build (major<<28 | minor<<24 | release<<16 | build).
uint32_t PackedProgramVersion();

// The collation the service's text columns compare by, as schema.sql names it.
std::string ServiceCollation();

// Creates the tables of both databases.
void CreateSchema(Database& main, Database& bin);

void SeedDemo(Database& main, Database& bin);

struct LargeSeed {
  int words = 100000;
  int voices = 1000;    // MP3 voices of the first words' English translations
  int pictures = 1000;  // pictures of the first words
};
// The demo data plus generated words, topics, lessons, voices and pictures.
void SeedLarge(Database& main, Database& bin, const LargeSeed& size);

}  // namespace testbed
