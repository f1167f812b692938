// The callback registry: the C header's layout, the schemas of the slots, the format letters of
// an event, the list rules, and what the raiser gets back.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/Callbacks.h"
#include "core/zorvqzcore.h"

namespace coretest {
namespace {

// What a callback saw: the list's nodes in order, as name=type:value texts.
std::vector<std::string> g_seen;
// Record returns g_result, so a test can check that RaiseCallback passes that value back. g_calls
// counts calls, so a test can prove that an empty or out-of-range slot never reaches Record.
int32_t g_result = 0;
int g_calls = 0;

// Renders one node as name=letter:value. Strings are read through the pointer held in value. Wide
// text is narrowed one unit at a time, keeping only the low byte, which is faithful only for the
// ASCII text these tests raise.
std::string Describe(const CoreParam* p) {
  std::string v;
  switch (p->type) {
    case CPT_INTEGER:
      v = "i:" + std::to_string(p->value);
      break;
    case CPT_STRING:
      v = std::string("s:") + reinterpret_cast<const char*>(p->value);
      break;
    case CPT_WIDESTRING: {
      v = "w:";
      for (const char16_t* c = reinterpret_cast<const char16_t*>(p->value); *c; ++c) v += static_cast<char>(*c);
      break;
    }
    default:
      v = "unset";
  }
  return std::string(p->name) + "=" + v;
}

int32_t Record(CoreParamList* list) {
  ++g_calls;
  g_seen.clear();
  int n = 0;
  // Follows next links until null and counts the nodes, so the list's own count field can be
  // checked against the nodes actually reached.
  for (const CoreParam* p = list->first; p; p = p->next, ++n) g_seen.push_back(Describe(p));
  EXPECT_EQ(n, list->count);
  return g_result;
}

class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_result = 0;
    g_calls = 0;
    // Every slot points at Record for the test, and TearDown clears every slot again, so later
    // tests see empty slots.
    for (int s = 0; s < CB_SLOT_COUNT; ++s) qzcore::AddCallback(s, &Record);
  }
  void TearDown() override {
    for (int s = 0; s < CB_SLOT_COUNT; ++s) qzcore::AddCallback(s, nullptr);
  }
};

// On a 64-bit build this pins type at 0 padded to 8, value at 8, the 64-byte name at 16, next at
// 80 and a size of 88. The list is a pointer followed by a 4-byte count.
TEST(CoreHeaderTest, TheParameterListHasThePlatformsLayout) {
  EXPECT_EQ(offsetof(CoreParam, type), 0u);
  EXPECT_EQ(offsetof(CoreParam, value), sizeof(void*));
  EXPECT_EQ(sizeof(CoreParam::value), sizeof(void*));
  EXPECT_EQ(offsetof(CoreParam, name), 2 * sizeof(void*));
  EXPECT_EQ(sizeof(CoreParam::name), 64u);
  EXPECT_EQ(offsetof(CoreParam, next), 2 * sizeof(void*) + 64);
  EXPECT_EQ(sizeof(CoreParam), 3 * sizeof(void*) + 64);
  EXPECT_EQ(offsetof(CoreParamList, first), 0u);
  EXPECT_EQ(offsetof(CoreParamList, count), sizeof(void*));
  EXPECT_EQ(sizeof(CoreParamList::count), 4u);
  EXPECT_EQ(sizeof(CoreCallback), sizeof(void*));
}

// Leading values fill the slot's schema names in order, and only after them do the format letters
// take name/value pairs. For example, CB_TRANSFER "dds" puts 0 in type, then reads "id",9 and
// "filename","a.txt" as pairs, while CB_CHAT's eight schema names take eight values before the
// "response",11 pair.
TEST_F(CallbacksTest, EachSlotBuildsItsSchemaBeforeTheAddedPairs) {
  struct Case {
    int slot;
    std::function<void()> raise;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {CB_INFO, [] { qzcore::RaiseCallback(CB_INFO, "dsd", 3, "Starting communication", "conntype", 1); },
       {"id=i:3", "text=s:Starting communication", "conntype=i:1"}},
      {CB_TELMAN, [] { qzcore::RaiseCallback(CB_TELMAN, "ds", 46, "Logged in"); }, {"id=i:46", "text=s:Logged in"}},
      {CB_RING, [] { qzcore::RaiseCallback(CB_RING, "ds", 1001, "anna#x"); }, {"remoteid=i:1001", "remoteuser=s:anna#x"}},
      {CB_TRANSFER, [] { qzcore::RaiseCallback(CB_TRANSFER, "dds", 0, "id", 9, "filename", "a.txt"); },
       {"type=i:0", "id=i:9", "filename=s:a.txt"}},
      {CB_CHAT, [] { qzcore::RaiseCallback(CB_CHAT, "ddsddddsd", 1, 2, "n", 3, 4, 5, 6, "d", "response", 11); },
       {"type=i:1", "localid=i:2", "localname=s:n", "remoteid=i:3", "groupid=i:4", "datasize=i:5", "sum=i:6", "data=s:d",
        "response=i:11"}},
      {CB_PLAYINFO, [] { qzcore::RaiseCallback(CB_PLAYINFO, "dw", 2, u"p.zoa"); }, {"id=i:2", "filename=w:p.zoa"}},
      {CB_PROGRESS, [] { qzcore::RaiseCallback(CB_PROGRESS, "d", 120); }, {"progress=i:120"}},
      {CB_DLLSHUTDOWN, [] { qzcore::RaiseCallback(CB_DLLSHUTDOWN, "d", 5); }, {"dlltype=i:5"}},
  };
  for (const Case& c : cases) {
    c.raise();
    EXPECT_EQ(g_seen, c.expected) << "slot " << c.slot;
  }
  EXPECT_EQ(qzcore::SchemaOfSlot(CB_TRANSFER), 8);
  EXPECT_EQ(qzcore::SchemaOfSlot(CB_DLLSHUTDOWN), 4);
}

TEST_F(CallbacksTest, ARepeatedNameKeepsItsPlaceWithTheSecondValue) {
  // With "dddsd", 7 fills type, then id=1 and errnum=25 are added. The second "id" replaces the
  // first in its place, now as a string, and errnum becomes -4, so the order stays type, id,
  // errnum.
  qzcore::RaiseCallback(CB_TRANSFER, "dddsd", 7, "id", 1, "errnum", 25, "id", "text now", "errnum", -4);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"type=i:7", "id=s:text now", "errnum=i:-4"}));
}

TEST_F(CallbacksTest, ANullStringAddsNoNode) {
  // The null text fills no schema node, and the "extra" pair with a null value adds none either,
  // so only id is left.
  qzcore::RaiseCallback(CB_TELMAN, "dss", 49, nullptr, "extra", nullptr);
  EXPECT_EQ(g_seen, std::vector<std::string>{"id=i:49"});
}

TEST_F(CallbacksTest, AnUnknownLetterTakesOneValueAndAddsNothing) {
  // The letter x consumes "ignored" without adding a node, and the next d still reads the
  // "errnum",10057 pair correctly.
  qzcore::RaiseCallback(CB_TELMAN, "dsxd", 40, "lost", "ignored", "errnum", 10057);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"id=i:40", "text=s:lost", "errnum=i:10057"}));
}

TEST_F(CallbacksTest, TheCallbacksResultComesBackAndAnEmptySlotGivesZero) {
  g_result = 13;
  // Record returns 13, which must come back unchanged, and it must be called exactly once.
  EXPECT_EQ(qzcore::RaiseCallback(CB_CHAT, "ddsdddds", 0, 1, "a", 2, 3, 4, 5, "x"), 13);
  EXPECT_EQ(g_calls, 1);
  qzcore::AddCallback(CB_CHAT, nullptr);
  EXPECT_EQ(qzcore::RaiseCallback(CB_CHAT, "ddsdddds", 0, 1, "a", 2, 3, 4, 5, "x"), 0);
  EXPECT_EQ(g_calls, 1);
  // A slot outside the table is neither stored nor raised.
  qzcore::AddCallback(8, &Record);
  qzcore::AddCallback(-1, &Record);
  EXPECT_EQ(qzcore::GetCallback(8), nullptr);
  EXPECT_EQ(qzcore::RaiseCallback(8, "d", 1), 0);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(CallbacksTest, StringsAreCopiesThatTheListFreesItself) {
  std::string text = "mutable";
  CoreParamList* list = new CoreParamList{};
  qzcore::AddParamString(list, "text", text.c_str());
  qzcore::AddParamWide(list, "wide", u"w\u0151");
  // The source is changed after adding, so the node still reading "mutable" shows that
  // AddParamString stored its own copy.
  text[0] = 'X';
  const CoreParam* p = qzcore::FindParam(list, "text");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(p->value), "mutable");
  const CoreParam* w = qzcore::FindParam(list, "wide");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w->value)), u"w\u0151");
  EXPECT_EQ(list->count, 2);
  // The list was made with new and is never deleted here, so FreeCoreParams is expected to release
  // both the list and the copied strings.
  qzcore::FreeCoreParams(list);  // the sanitizer checks nothing is left
}

}  // namespace
}  // namespace coretest
