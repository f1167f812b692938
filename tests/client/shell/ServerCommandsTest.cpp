// The texts of relayed server commands: line breaks, the value between its tags, and the lesson
// ids of the take-over and edit commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/shell/ServerCommands.h"

namespace {

TEST(ServerCommandsTest, TheValueLiesBetweenTheFirstPairOfTagsInOrder) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"<param>getlesson</param><value>12|34</value>", "12|34"},
      {"<value></value>", ""},
      {"<value>1</value><value>2</value>", "1"},
      {"<param>getlesson</param>", ""},
      {"<value>12", ""},
      {"</value>12<value>", ""},
      {"</value><value>5</value>", ""},  // the first close comes before the first open
  };
  for (const Case& c : cases) EXPECT_EQ(shell::CommandValue(c.text), c.value) << c.text;
  EXPECT_EQ(shell::StripLineBreaks("<param>\r\ncreate\nlesson</param>\r"), "<param>createlesson</param>");
}

TEST(ServerCommandsTest, LessonIdsAreSignedNumbersWithoutZeros) {
  struct Case {
    const char* value;
    const char* list;
    int64_t firstId;
  };
  const Case cases[] = {
      {"12|0|x|34", "12,34", 12},
      {"", "", 0},
      {"x|7", "7", 0},
      {"-5|9223372036854775807", "-5,9223372036854775807", -5},
      {"9223372036854775808|3", "3", 0},  // out of range counts as 0
      {"12 |3", "3", 0},
      {"||", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(shell::CommandLessonIdList(c.value), c.list);
    EXPECT_EQ(shell::CommandLessonId(c.value), c.firstId);
  }
}

TEST(ServerCommandsTest, ATakeOverNamesAtMostTheFirst1024Ids) {
  std::string value;
  for (int i = 1; i <= shell::kMaxCommandLessonIds + 3; ++i) value += (i > 1 ? "|" : "") + std::to_string(i);
  const std::string list = shell::CommandLessonIdList(value);
  EXPECT_EQ(list.substr(list.rfind(',') + 1), std::to_string(shell::kMaxCommandLessonIds));
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), shell::kMaxCommandLessonIds - 1);
}

}  // namespace
