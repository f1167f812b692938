// The object tree base: registration, teardown of every child or one, and its log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AncientClass.h"
#include "core/CoreLogFixture.h"

namespace coretest {
namespace {

// Node records its own name in the shared vector each time the base calls callDestructor, so a
// test can see which nodes were torn down and in what order. The vector is held by reference, so
// each test declares it before its nodes, and it outlives them.
class Node : public qzcore::AncientClass {
 public:
  Node(AncientClass* parent, const char* name, std::vector<std::string>& torn)
      : AncientClass(parent, name), torn_(torn) {}
  void callDestructor() override { torn_.push_back(name()); }

 private:
  std::vector<std::string>& torn_;
};

using AncientClassTest = CoreLogTest;

TEST_F(AncientClassTest, DestroyAllChildTearsDownEveryChildInOrderAndEmptiesTheList) {
  std::vector<std::string> torn;
  Node root(nullptr, "TelManner2", torn);
  Node a(&root, "FileTransfer2", torn), b(&root, "Second", torn);
  // Passing root to the constructor is not what the test counts on; the count of 2 is checked only
  // after both nodes are handed to newChild.
  root.newChild(&a);
  root.newChild(&b);
  EXPECT_EQ(root.childCount(), 2);
  root.destroyAllChild();
  EXPECT_EQ(torn, (std::vector<std::string>{"FileTransfer2", "Second"}));
  EXPECT_EQ(root.childCount(), 0);
  // The count in this line is the number of children before teardown, here 2, with the plural
  // "childs".
  EXPECT_NE(LogText().find("AncientClass::destroyAllChild(TelManner2) - begins with 2 childs.."), std::string::npos);
}

TEST_F(AncientClassTest, OneChildIsLoggedAsChildAndNoChildSaysSo) {
  std::vector<std::string> torn;
  Node root(nullptr, "Root", torn);
  Node a(&root, "A", torn);
  // A was built with root as its parent but not yet given to newChild, so this first call is
  // expected to find no child and log the "no child, finishing" line.
  root.destroyAllChild();
  root.newChild(&a);
  root.destroyAllChild();
  EXPECT_EQ(torn, std::vector<std::string>{"A"});
  EXPECT_EQ(root.childCount(), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("AncientClass::destroyAllChild(Root) - begins with no child, finishing.."), std::string::npos);
  EXPECT_NE(log.find("AncientClass::destroyAllChild(Root) - begins with 1 child.."), std::string::npos);
  EXPECT_NE(log.find("AncientClass::newChild(Root) - finishes.."), std::string::npos);
}

TEST_F(AncientClassTest, RemoveChildTearsDownOnlyARegisteredChild) {
  std::vector<std::string> torn;
  Node root(nullptr, "Root", torn);
  Node a(&root, "A", torn), stranger(nullptr, "Stranger", torn);
  root.newChild(&a);
  // Neither a node never registered with root nor a null pointer should tear anything down, so
  // nothing is torn and the count stays at 1.
  root.removeChild(&stranger);
  root.removeChild(nullptr);
  EXPECT_TRUE(torn.empty());
  EXPECT_EQ(root.childCount(), 1);
  // destroySelf on a registered child is expected to go through its parent: A is torn down and
  // root's count drops to 0.
  a.destroySelf();
  EXPECT_EQ(torn, std::vector<std::string>{"A"});
  EXPECT_EQ(root.childCount(), 0);
  stranger.destroySelf();  // no parent: nothing happens
  EXPECT_EQ(torn.size(), 1u);
}

TEST_F(AncientClassTest, TheNameIsCutToNinetyNineCharactersAndTheDestructorLogsIt) {
  std::vector<std::string> torn;
  const std::string longName(150, 'n');
  {
    Node n(nullptr, longName.c_str(), torn);
    // A 150-character name is expected to come back as only its first 99 characters.
    EXPECT_EQ(std::string(n.name()), longName.substr(0, 99));
  }
  {
    Node n(nullptr, "Gone", torn);
  }
  EXPECT_NE(LogText().find("AncientClass::~AncientClass(Gone) - begins and finishes.."), std::string::npos);
}

}  // namespace
}  // namespace coretest
