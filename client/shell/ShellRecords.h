#pragma once
// Records of the main window: partner rows, unread chat messages, and the numbers of the
// window messages that the worker threads and the core library's callbacks post to it.
#include <array>

#include "client/conversation/CoreEvents.h"  // TUnreadMessage
#include "client/conversation/Partner.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"

// Messages of the main window (wParam / lParam as each sender documents).
namespace zorvmsg {
constexpr UINT RestoreWindow = WM_USER + 1;
constexpr UINT RunCommandFile = WM_USER + 2;
constexpr UINT StartUp = WM_USER + 10;
constexpr UINT SyncStep = WM_USER + 11;
constexpr UINT SyncResult = WM_USER + 12;
constexpr UINT ShowProgress = WM_USER + 13;
constexpr UINT PartnersUpdated = WM_USER + 21;
constexpr UINT CBRing = WM_USER + 41;
constexpr UINT CBInfo = WM_USER + 42;
constexpr UINT CBTelman = WM_USER + 43;
constexpr UINT CBTransfer = WM_USER + 44;
constexpr UINT SendChatQueueNow = WM_USER + 51;
constexpr UINT AfterLogin = WM_USER + 61;
constexpr UINT FileTransferClosed = WM_USER + 81;
constexpr UINT ShowSendAnswerError = WM_USER + 91;
constexpr UINT RefreshSmileys = WM_USER + 100;
constexpr UINT PlayProgress = WM_USER + 200;
constexpr UINT PlayFinished = WM_USER + 300;
}  // namespace zorvmsg

// The status bar's running dots: entry i has a filled bullet at position i+1, white ones elsewhere.
std::array<WideString, 5> MakeProgressBullets();
