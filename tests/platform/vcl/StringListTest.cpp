/*
 * Tests the ANSI and wide string lists with table-driven cases. Each case runs on a fresh list,
 * then the returned value and the resulting items are compared. The cases cover index errors,
 * sorting and duplicates, case rules, splitting and joining of text, name=value lines, the objects
 * attached to lines, and saving and loading files byte for byte.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/StringList.h"
#include "support/TempDir.h"

using namespace vcl;

namespace {

// Copies the items in index order so a whole list can be compared with one EXPECT_EQ.
std::vector<AnsiString> Items(const TStrings& l) {
  std::vector<AnsiString> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

}  // namespace

TEST(StringList, EditingOperations) {
  struct Case {
    const char* name;
    std::function<int(TStringList&)> run;  // returns the operation's result
    int result;
    std::vector<AnsiString> items;
  } cases[] = {
      {"add returns the new index", [](TStringList& l) { l.Add("a"); return l.Add("b"); }, 1, {"a", "b"}},
      {"insert at front and end",
       [](TStringList& l) {
         l.Add("m");
         l.Insert(0, "f");
         l.Insert(2, "z");
         return l.Count();
       },
       3, {"f", "m", "z"}},
      {"delete keeps order",
       [](TStringList& l) {
         l.SetText("a\r\nb\r\nc\r\n");
         l.Delete(1);
         return l.Count();
       },
       2, {"a", "c"}},
      {"index of ignores case by default",
       [](TStringList& l) {
         l.SetText("x\r\nAlma\r\n");
         return l.IndexOf("aLMA");
       },
       1, {"x", "Alma"}},
      {"index of a Hungarian word in other case (Windows-1250)",
       [](TStringList& l) {
         l.Add("\xE1rv\xEDzt\xFBr\xF5");  // árvíztűrő
         return l.IndexOf("\xC1RV\xCDZT\xDBR\xD5");
       },
       0, {"\xE1rv\xEDzt\xFBr\xF5"}},
      {"case-sensitive index of",
       [](TStringList& l) {
         l.SetCaseSensitive(true);
         l.SetText("Alma\r\n");
         return l.IndexOf("alma");
       },
       -1, {"Alma"}},
      {"put replaces the text only",
       [](TStringList& l) {
         l.Add("old");
         l.SetStrings(0, "new");
         return l.Count();
       },
       1, {"new"}},
      {"clear", [](TStringList& l) { l.SetText("a\r\nb\r\n"); l.Clear(); return l.Count(); }, 0, {}},
      {"sorted add places in order",
       [](TStringList& l) {
         l.SetSorted(true);
         l.Add("pear");
         l.Add("apple");
         // Comparison ignores case, so "Banana" sorts between "apple" and "pear" and lands at
         // index 1.
         return l.Add("Banana");
       },
       1, {"apple", "Banana", "pear"}},
      {"sorting an existing list",
       [](TStringList& l) {
         l.SetText("c\r\nA\r\nb\r\n");
         l.SetSorted(true);
         // Setting Sorted on a filled list sorts it in place; IndexOf then finds "b" at 1 without
         // regard to case.
         return l.IndexOf("B");
       },
       1, {"A", "b", "c"}},
      {"sorted duplicates ignored: the existing index",
       [](TStringList& l) {
         l.SetSorted(true);
         l.Add("a");
         l.Add("b");
         // Under the default rule a duplicate, found here without regard to case, is not added,
         // and Add returns the index of the line already present.
         return l.Add("B");
       },
       1, {"a", "b"}},
      {"sorted duplicates accepted: the new one goes first",
       [](TStringList& l) {
         l.SetSorted(true);
         l.SetDuplicates(dupAccept);
         l.Add("a");
         l.Add("b");
         // The accepted duplicate is inserted before the equal line already present, so it takes
         // index 1 and "b" moves to 2.
         return l.Add("B");
       },
       1, {"a", "B", "b"}},
      {"duplicates only matter when sorted",
       [](TStringList& l) {
         // On an unsorted list dupError is not consulted: the second "a" is simply appended at 1.
         l.SetDuplicates(dupError);
         l.Add("a");
         return l.Add("a");
       },
       1, {"a", "a"}},
      {"case-sensitive sorted list keeps both cases, upper first",
       [](TStringList& l) {
         l.SetCaseSensitive(true);
         l.SetSorted(true);
         l.Add("b");
         // Comparing with case, "B" sorts before "b", so it goes in at 0.
         return l.Add("B");
       },
       0, {"B", "b"}},
  };
  for (auto& c : cases) {
    TStringList l;
    EXPECT_EQ(c.run(l), c.result) << c.name;
    EXPECT_EQ(Items(l), c.items) << c.name;
  }
}

TEST(StringList, RefusedOperations) {
  struct Case {
    const char* name;
    std::function<void(TStringList&)> run;
  } cases[] = {
      {"index past the end", [](TStringList& l) { l.Add("a"); (void)l[1]; }},
      {"negative index", [](TStringList& l) { l.Add("a"); l.Delete(-1); }},
      {"insert past the end", [](TStringList& l) { l.Insert(1, "x"); }},
      {"insert into a sorted list", [](TStringList& l) { l.SetSorted(true); l.Insert(0, "x"); }},
      {"put into a sorted list", [](TStringList& l) { l.SetSorted(true); l.Add("a"); l.SetStrings(0, "b"); }},
      {"sorted duplicate refused",
       [](TStringList& l) {
         l.SetSorted(true);
         l.SetDuplicates(dupError);
         l.Add("a");
         l.Add("A");
       }},
  };
  // Each case must throw EStringListError; a case that returns normally or throws another type
  // fails.
  for (auto& c : cases) {
    TStringList l;
    EXPECT_THROW(c.run(l), EStringListError) << c.name;
  }
}

// Any of CR, LF or CR LF ends a line. Text writes each item followed by CR LF, so an empty list
// gives an empty string, and a final line end adds no empty item.
TEST(StringList, TextUsesCrLfAndSplitsAtEveryLineEnd) {
  struct Case {
    AnsiString in;
    std::vector<AnsiString> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two line ends
      {"\r\nx", {"", "x"}},
  };
  for (auto& c : cases) {
    TStringList l;
    l.SetText(c.in);
    EXPECT_EQ(Items(l), c.items) << c.in;
    AnsiString expected;
    // Joins the expected items the way Text must: every one, the last included, followed by CR LF.
    for (auto& s : c.items) expected += s + "\r\n";
    EXPECT_EQ(l.Text(), expected) << c.in;
  }
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  l.SetText("Filename = x.mp3\r\nComment=a=b\r\nplain\r\n=empty name\r\n");
  EXPECT_EQ(l.Names(0), "Filename ");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(1), "a=b");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.Values("comment"), "a=b");  // names compare as the list does: without case here
  EXPECT_EQ(l.Values("plain"), "");
  EXPECT_EQ(l.IndexOfName(""), 3);
  // An existing name is replaced in place, and a new name is appended at the end.
  l.SetValues("Comment", "new");
  l.SetValues("Extra", "1");
  l.SetValues("Filename ", "");  // an empty value removes the line
  EXPECT_EQ(Items(l), (std::vector<AnsiString>{"Comment=new", "plain", "=empty name", "Extra=1"}));

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetValues("b", "1");
  sorted.SetValues("a", "2");
  sorted.SetValues("b", "0");  // a sorted list takes the new line where it sorts
  EXPECT_EQ(Items(sorted), (std::vector<AnsiString>{"a=2", "b=0"}));
}

TEST(StringList, ObjectsTravelWithTheirTexts) {
  TObject one, two, three;
  TStringList l;
  l.AddObject("c=0", &three);
  l.AddObject("a", &one);
  l.Add("b");
  // Index 2 is "b" before sorting; the sort below must move the object together with its text.
  l.SetObjects(2, &two);
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<AnsiString>{"a", "b", "c=0"}));
  EXPECT_EQ(l.Objects(0), &one);
  EXPECT_EQ(l.Objects(1), &two);
  EXPECT_EQ(l.Objects(2), &three);
  EXPECT_EQ(l.IndexOfObject(&three), 2);
  // "C" matches "c=0" without regard to case; the line becomes "C=1" and keeps object three.
  l.SetValues("C", "1");  // the replaced line keeps its object
  EXPECT_EQ(Items(l), (std::vector<AnsiString>{"a", "b", "C=1"}));
  EXPECT_EQ(l.Objects(2), &three);

  TStringList copy;
  copy.Assign(l);
  EXPECT_EQ(copy.Text(), l.Text());
  EXPECT_EQ(copy.Objects(0), &one);
}

TEST(WideStringList, IgnoresCaseOfHungarianLettersAndJoinsWithCrLf) {
  TWideStringList l;
  l.Add(u"\u00e1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p");
  // The object pointer carries the integer 5 and is only compared, never dereferenced.
  l.AddObject(u"Alma", reinterpret_cast<TObject*>(static_cast<intptr_t>(5)));
  EXPECT_EQ(l.IndexOf(u"\u00c1RV\u00cdZT\u0170R\u0150 T\u00dcK\u00d6RF\u00daR\u00d3G\u00c9P"), 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(l.Objects(l.IndexOf(u"alma"))), 5);
  l.SetSorted(true);
  // "Alma" sorts first because its second letter, l, comes before r once "á" ties with "a".
  EXPECT_EQ(l.Text(), u"Alma\r\n\u00e1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p\r\n");
}

class StringListFile : public testsupport::TempDirTest {};

// The content holds four lines, one empty and one of control and high bytes, and must be saved
// back byte for byte.
TEST_F(StringListFile, SavesAndLoadsTheBytesUnchanged) {
  auto path = tmp_ / "lines.txt";
  const std::string bytes = "first\r\n\xE1rv\xEDzt\xFBr\xF5\r\n\r\n\x01\x7F\xFF\r\n";
  testsupport::WriteFileBytes(path, bytes);
  TStringList l;
  ASSERT_TRUE(l.LoadFromFile(path));
  EXPECT_EQ(l.Count(), 4);
  auto out = tmp_ / "out.txt";
  ASSERT_TRUE(l.SaveToFile(out));
  EXPECT_EQ(testsupport::ReadFileBytes(out), bytes);

  testsupport::WriteFileBytes(path, "a\nb");  // other line ends come back as CR LF
  ASSERT_TRUE(l.LoadFromFile(path));
  ASSERT_TRUE(l.SaveToFile(out));
  EXPECT_EQ(testsupport::ReadFileBytes(out), "a\r\nb\r\n");

  // A failed load returns false and leaves the two lines loaded before; a save into a missing
  // folder returns false.
  EXPECT_FALSE(l.LoadFromFile(tmp_ / "missing.txt"));
  EXPECT_EQ(l.Count(), 2);
  EXPECT_FALSE(l.SaveToFile(tmp_ / "no-such-folder" / "x.txt"));
}
