#pragma once
// TConversationPageContext: what the conversation page and its chat frames need of the main window
// beyond the partner list's context (tables, statements, dialogs, voice binding, calendar partner,
// profile page), filled by the shell when it makes the pages and read at every call. Tests replace
// single members.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "client/conversation/CoreEvents.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Types.h"

class TChatTools;
class TDataTools;
class TFormZORVDrills;
class TSpellChecker;

struct TConversationPageContext {
  std::function<TChatTools*()> ChatStore;
  // The open conversation's fields of the window: partner id, reachable, last seen, ping age.
  std::function<void(int32_t id, bool online, TDateTime lastSeen, int32_t pingAge)> SetCurrentPartner;
  // Removes the waiting received messages of that partner from the window's unread queue (the
  // others keep their order) and gives them in queue order.
  std::function<std::vector<TUnreadMessage>(int32_t partnerId)> TakeWaiting;
  // The live chat is about to show another partner: the received messages already answered as
  // shown in it are drawn into it first (TCoreEvents::LeaveLiveChat).
  std::function<void()> LeavingLiveChat;
  // The shown partner or chat tab changed: the chat receiver's view is published at once.
  std::function<void()> ChatViewChanged;
  // Hides the tray balloon and forgets its target.
  std::function<void()> HideBalloon;
  // The status bar, with its unread count.
  std::function<void()> RefreshStatus;
  std::function<void(const AnsiString& statement)> ExecSQLAsync;
  // The ring-back tone while calling.
  std::function<void()> PlayCallSound;
  // The main window's header tabs of the partner and conversation sub-pages, by the conversation mode.
  std::function<void(bool partners, bool conversation)> EnableModeTabs;
  // Screen rectangles of the main window and of its work area.
  std::function<vcl::TRect()> MainWindowRect;
  std::function<vcl::TRect()> WorkPlaceRect;
  // The seven controls of the main window's page frame (its tab labels and panels), hidden while
  // the comment window is open.
  std::function<void(bool visible)> ShowPageFrameControls;
  // The main window to the top of the window order, without moving or sizing it.
  std::function<void()> RaiseMainWindow;
  // The settings' translation aid (chat) and the word list that gives base forms.
  std::function<bool()> TranslationAid;
  std::function<TSpellChecker*()> SpellChecker;
  // The settings' spelling check (chat, dictionary).
  std::function<bool()> SpellingCheck;
  // Posts "send the chat queue now" to the window.
  std::function<void()> SendChatQueueNow;
  // The dictionary panel: the local dictionary, the word rows, the learner's users-language id,
  // the three-letter codes of the learned and the own language (the grid's column titles), a
  // word's voices (own-language ids, then the learned-language one) and the two outside
  // dictionaries in the system's browser.
  std::function<TDataTools*()> DataTools;
  std::function<TFormZORVDrills*()> Drills;
  std::function<int32_t()> UserLangId;
  std::function<AnsiString()> LearnedLangCode;
  std::function<AnsiString()> OwnLangCode;
  std::function<void(const int64_t* ids, int32_t count, int64_t dstId)> PlayWordSound;
  std::function<void(const WideString& word)> OpenFreeDictionary;
  std::function<void(const WideString& word)> OpenLongmanDictionary;
  // The folder the core library records calls into, ending in "/".
  std::function<WideString()> VoiceFolder;
  // The hang-up ended the call and the session without an end event: the window's call clock
  // stops and its paused downloads go on.
  std::function<void()> CallEnded;
};
TConversationPageContext& ConversationPageContext();
