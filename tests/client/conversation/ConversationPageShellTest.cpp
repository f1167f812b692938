// The conversation page on the main window logged in as the demo learner: a chat message of the
// partner shown reaches the live chat and is answered as received (also when another partner is
// opened before its work reaches the window); one of somebody else waits in
// the unread list, whose dialog opens that partner and answers the waiting message with a receipt;
// the smiley refresh message turns tokens of the live chat into pictures; the mode enables the
// window's partner and conversation tabs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/conversation/ChatTools.h"
#include "client/conversation/CoreEvents.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/foundation/Tools.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "support/CoreParams.h"

namespace convshelltest {
namespace {

using shelltest::LoggedInTest;

// A chat message as the core hands it to the receiver.
class ChatParams {
 public:
  ChatParams(int32_t sender, const std::string& senderName, int32_t ownId, const std::string& text, int32_t msgId) {
    const std::string bytes = "#NORMAL," + std::to_string(msgId) + ",0#" + text;
    const std::string payload = TTools::BytesToHex(bytes.data(), static_cast<int>(bytes.size()));
    params_.Int("type", 0).Int("localid", sender).Str("localname", senderName).Int("remoteid", ownId).Int("groupid", 0);
    params_.Int("datasize", static_cast<intptr_t>(payload.size())).Int("sum", msgId).Str("data", payload);
  }
  CoreParamList* List() { return params_.List(); }

 private:
  testsupport::CoreParams params_;
};

class ConversationPageShellTest : public LoggedInTest {
 protected:
  std::string LiveText() { return vcl::WideToUtf8(Frame_Chat1->TntRichEditMsgList->Text()); }
};

TEST_F(ConversationPageShellTest, TheOpenPartnersMessageIsShownAndAnotherWaitsForTheUnreadList) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_GE(f->PartnerCount, 2);
  const TPartner shown = f->Partners[0], other = f->Partners[1];
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(2);
  ASSERT_TRUE(Frame32->Visible());
  Frame32->OpenPartner(shown.Id, shown.Name, shown.UserName, shown.Comment, shown.CommType, true, 0, 10);
  // Chat from everyone is taken; the binding needs no library for that.
  if (!f->VoiceComm) f->VoiceComm = std::make_unique<TVoiceComm>();
  f->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  f->PublishChatView();
  EXPECT_EQ(f->ChatViewSnapshot().ConversationTab, 1);

  ChatParams forShown(shown.Id, shown.UserName + "#", f->UserId, "Szia, itt vagyok :::1:::", 9001);
  EXPECT_EQ(f->OnChat(forShown.List()), 11);
  ASSERT_TRUE(Pump([&] { return LiveText().find("Szia, itt vagyok") != std::string::npos; }, 20000)) << LiveText();
  // The receiver asked for the smileys of the live chat: the token became a picture.
  ASSERT_TRUE(Pump([&] { return LiveText().find(":::1:::") == std::string::npos; }, 20000)) << LiveText();
  EXPECT_NE(vcl::WideToUtf8(Frame32->SmileTools(2)->PicturesToTokens()).find(":::1:::"), std::string::npos);

  const int unreadBefore = f->UnreadCount;
  ChatParams forOther(other.Id, other.UserName + "#", f->UserId, "Hívj fel!", 9002);
  EXPECT_EQ(f->OnChat(forOther.List()), 13);
  ASSERT_TRUE(Pump([&] { return f->UnreadCount == unreadBefore + 1; }, 20000));
  EXPECT_EQ(LiveText().find("Hívj fel!"), std::string::npos);

  // The unread list: its last row is that message; OK on it opens its partner.
  int rows = -1;
  answerForm_ = [&](vcl::TCustomForm& form) {
    auto* list = dynamic_cast<TForm_ChatMsgList*>(&form);
    if (!list) return false;
    rows = list->TntListView->ItemCount();
    list->TntListView->SetItemIndex(rows - 1);
    list->TntListViewDblClick(nullptr);
    return true;
  };
  f->ImageViewChatMsgListClick(nullptr);
  EXPECT_EQ(rows, unreadBefore + 1);
  EXPECT_EQ(Frame32->PartnerId, other.Id);
  EXPECT_NE(LiveText().find("Hívj fel!"), std::string::npos);
  for (int i = 0; i < f->UnreadCount; ++i) EXPECT_NE(f->UnreadMessages[static_cast<size_t>(i)].SenderId, other.Id);
  int receipts = 0;
  for (const TChatQueue& q : f->ChatTools->Queue) receipts += q.Partner == other.Id && q.Kind == TChatTools::kRead;
  EXPECT_EQ(receipts, 1);
}

// Another partner opened just after a message of the partner shown was answered as read takes the
// message into the chat it was answered for first (and into the archive, as read); opened just
// before it came, the message is answered as stored and waits in the unread list. Neither reaches
// the other partner's chat.
TEST_F(ConversationPageShellTest, AMessageAnsweredAsReadIsInItsSendersChatWhenAnotherPartnerIsOpened) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_GE(f->PartnerCount, 2);
  const TPartner sender = f->Partners[0], other = f->Partners[1];
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(2);
  if (!f->VoiceComm) f->VoiceComm = std::make_unique<TVoiceComm>();
  f->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  auto open = [&](const TPartner& p) {
    Frame32->OpenPartner(p.Id, p.Name, p.UserName, p.Comment, p.CommType, true, 0, 10);
  };
  enum class Other { Never, AfterTheAnswer, BeforeTheMessage };
  struct Case {
    const char* name;
    Other opened;
    int32_t code;
  };
  const Case cases[] = {
      {"the sender shown throughout", Other::Never, 11},
      {"another partner opened after the answer", Other::AfterTheAnswer, 11},
      {"another partner opened before the message", Other::BeforeTheMessage, 13},
  };
  int32_t sum = 9100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(sender);
    f->PublishChatView();
    const std::string text = "Itt vagy? " + std::to_string(++sum);
    ChatParams message(sender.Id, sender.UserName + "#", f->UserId, text, sum);
    if (c.opened == Other::BeforeTheMessage) open(other);
    EXPECT_EQ(f->OnChat(message.List()), c.code);
    if (c.opened == Other::AfterTheAnswer) open(other);
    // The receiver's work reaches the window.
    vcl::Application->ProcessMessages();

    const bool live = c.code == 11;
    EXPECT_EQ(LiveText().find(text) != std::string::npos, c.opened == Other::Never) << LiveText();
    int waiting = 0;
    for (int i = 0; i < f->UnreadCount; ++i) {
      const TUnreadMessage& m = f->UnreadMessages[static_cast<size_t>(i)];
      waiting += m.SenderId == sender.Id && m.MessageId == sum;
    }
    EXPECT_EQ(waiting, live ? 0 : 1);
    TChatTools& store = *f->ChatTools;
    store.SetPartner(sender.Id);
    ASSERT_TRUE(store.LoadArchive());
    int archived = 0;
    for (const TChatArc& a : store.Archive) archived += a.MsgId == sum && a.Direction == 1 && a.Seen > 0;
    EXPECT_EQ(archived, live ? 1 : 0);
  }
}

TEST_F(ConversationPageShellTest, OnTheArchiveTabAMessageWaitsAndShowingThePageMovesTheCaretsToTheEnds) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_GE(f->PartnerCount, 1);
  const TPartner shown = f->Partners[0];
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(2);
  Frame32->OpenPartner(shown.Id, shown.Name, shown.UserName, shown.Comment, shown.CommType, true, 0, 10);
  if (!f->VoiceComm) f->VoiceComm = std::make_unique<TVoiceComm>();
  f->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  Frame32->TntLabelPageCtrl12Click(nullptr);
  f->PublishChatView();
  EXPECT_EQ(f->ChatViewSnapshot().ConversationTab, 2);

  const int unreadBefore = f->UnreadCount;
  ChatParams message(shown.Id, shown.UserName + "#", f->UserId, "Az archívumot nézed?", 9003);
  EXPECT_EQ(f->OnChat(message.List()), 13);
  ASSERT_TRUE(Pump([&] { return f->UnreadCount == unreadBefore + 1; }, 20000));
  EXPECT_EQ(LiveText().find("Az archívumot"), std::string::npos);

  // Both texts with the caret at their start; showing the page again puts it at their ends.
  vcl::TTntRichEdit* texts[] = {Frame_Chat1->TntRichEditMsgList, Frame_Chat2->TntRichEditMsgListArchive};
  texts[1]->SetText(u"első sor\r\nmásodik sor\r\nharmadik sor");
  for (vcl::TTntRichEdit* t : texts) {
    ASSERT_GT(t->GetTextLen(), 0);
    t->SetSelStart(0);
  }
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(2);
  for (vcl::TTntRichEdit* t : texts) EXPECT_EQ(t->SelStart(), t->GetTextLen()) << t->Name();
}

// The binding's mode reaches the window's partner and conversation tabs (enabled, and white or
// grey) through the page; waiting keeps them.
TEST_F(ConversationPageShellTest, TheModeEnablesTheWindowsPartnerAndConversationTabs) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  if (!f->VoiceComm) f->VoiceComm = std::make_unique<TVoiceComm>(f->MakeVoiceCommHost());
  vcl::TTntLabel* partnerTab = f->CommTabLabels[0];
  vcl::TTntLabel* conversationTab = f->CommTabLabels[1];
  ASSERT_TRUE(partnerTab && conversationTab);
  const struct {
    int32_t mode;
    bool partners, conversation;
  } cases[] = {{TVoiceComm::MODE_SELECT, true, false},   {TVoiceComm::MODE_CALLING, false, true},
               {TVoiceComm::MODE_CHAT, true, true},      {TVoiceComm::MODE_RINGING, false, true},
               {TVoiceComm::MODE_SELECT, true, false},   {TVoiceComm::MODE_SPEAKING, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    for (const int32_t mode : {c.mode, int32_t(TVoiceComm::MODE_WAITING)}) {
      f->VoiceComm->SetMode(mode);
      EXPECT_EQ(partnerTab->Enabled(), c.partners);
      EXPECT_EQ(conversationTab->Enabled(), c.conversation);
      EXPECT_EQ(partnerTab->Font()->Color(), c.partners ? vcl::clWhite : vcl::clGrayText);
      EXPECT_EQ(conversationTab->Font()->Color(), c.conversation ? vcl::clWhite : vcl::clGrayText);
    }
  }
  f->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
}

}  // namespace
}  // namespace convshelltest
