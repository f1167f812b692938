// The main window's side of file transfers: the transfer windows it makes for the binding, the
// core's transfer events (WM_USER+44) and the clean-up of closed windows (WM_USER+81).
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_FileTransfer.h"
#include "client/drills/history/HistoryTools.h"
#include "client/shell/FormZORV.h"
#include "platform/vcl/Application.h"

static_assert(zorvmsg::FileTransferClosed == TForm_FileTransfer::kClosedMessage,
              "a transfer window tells the main window it was closed");

// The services hold the core pointer as it is now, so a window made while no core exists turns
// accept, deny and stop into no-ops, and its questions answer 2 when no message tools exist.
TTransferWindow* TFormZORV::MakeTransferWindow(const TTransferOffer& offer) {
  TFileTransferServices s;
  TVoiceComm* voice = VoiceComm.get();
  s.Accept = [voice](int32_t id, const WideString& path) {
    if (voice) voice->AcceptTransfer(id, path);
  };
  s.Deny = [voice](int32_t id) {
    if (voice) voice->DenyTransfer(id);
  };
  s.Stop = [voice](int32_t id) {
    if (voice) voice->StopTransfer(id);
  };
  s.MainWindow = Handle();
  s.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  s.AddFileReceived = [this](int32_t id, const WideString& fullName, const AnsiString& nick, const WideString& path,
                             TDateTime when) {
    if (HistoryTools) HistoryTools->AddFileReceived(id, fullName, nick, path, when);
  };
  s.AddFileSent = [this](int32_t id, const WideString& fullName, const AnsiString& nick, const WideString& path,
                         TDateTime when) {
    if (HistoryTools) HistoryTools->AddFileSent(id, fullName, nick, path, when);
  };
  return vcl::New<TForm_FileTransfer>(offer, std::move(s));
}

// WParam carries the event type and LParam the transfer id; the event's values are fetched before
// the core check.
void TFormZORV::CBTransfer(TMessage& message) {
  const int type = static_cast<int>(message.WParam);
  const int32_t id = static_cast<int32_t>(message.LParam);
  // The values that came with this message.
  const TTransferEvent e = TakeTransferEvent(type, id);
  if (!VoiceComm) return;
  // An offer from a sender opens a new receiving window instead of updating an existing one.
  if (type == CB_FILE_SEND) {
    OfferTransfer(id, e.SenderId, e.SenderName, e.FileName, e.FileSize);
    return;
  }
  // Every window with this transfer id gets the update; an id with no window is ignored.
  for (TTransferWindow* w : VoiceComm->TransferWindows) {
    if (!w || w->TransferId != id) continue;
    switch (type) {
      case 1:
      case CB_FILE_USER_DENY:
        w->ShowDenied();
        break;
      case CB_FILE_ACCEPT:
        w->ShowSending();
        break;
      case CB_FILE_END_ERROR:
      case CB_FILE_ERROR:
        w->ShowError(e.ErrNum);
        break;
      case CB_FILE_PROGRESS:
        w->ShowProgress(e.Done, e.FileSize, e.Speed);
        break;
      case CB_FILE_RECEIVED:
        // Only a result of 1 is shown as success; any other value is shown as failure.
        w->ShowResult(e.Result == 1);
        break;
      case CB_FILE_STOPPED:
        w->ShowStopped();
        break;
      default:  // 4, ended well: the receiver's result follows
        break;
    }
  }
}

void TFormZORV::OfferTransfer(int32_t id, int32_t senderId, const AnsiString& senderName, const AnsiString& fileName,
                              int32_t fileSize) {
  // The offer is refused when the sender is not accepted or when no slot is free, which a negative
  // slot signals.
  const int slot = VoiceComm->FreeTransferSlot();
  if (!AcceptsFrom(senderId) || slot < 0) {
    VoiceComm->DenyTransfer(id);
    return;
  }
  // A sender name "anna#Anna Kiss" gives the nick "anna" and the UTF-8 full name "Anna Kiss";
  // without '#', the whole name is the nick and the full name stays empty.
  const size_t hash = senderName.find('#');
  TTransferOffer offer;
  offer.TransferId = id;
  offer.Direction = TTransferWindow::kReceiving;
  offer.FileSize = fileSize;
  offer.FilePath = vcl::AnsiToWide(fileName);
  offer.Nick = hash == AnsiString::npos ? senderName : senderName.substr(0, hash);
  offer.FullName = hash == AnsiString::npos ? WideString() : vcl::Utf8ToWide(senderName.substr(hash + 1));
  offer.PartnerId = senderId;
  TTransferWindow* window = MakeTransferWindow(offer);
  VoiceComm->TransferWindows[static_cast<size_t>(slot)] = window;
  // The balloon text is built before the window is shown, because the window may already be freed
  // after that call.
  const WideString balloon =
      (offer.FullName.empty() ? vcl::AnsiToWide(offer.Nick) : offer.FullName) + u": '" + window->FilePath + u"'";
  // Flashing, without the focus, until the user looks (minimised where the tray's balloon tells of
  // it); the messages it lets run may free it, so it is not touched afterwards.
  window->ShowWindow(true);
  BalloonKind = 2;
  if (CoolTrayIcon) CoolTrayIcon->ShowBalloonHint(TranslateKey("MSG#FILETRANSFER"), balloon, vcl::bitNone, 10);
}

void TFormZORV::FileTransferClosed(TMessage&) {
  if (!VoiceComm) return;
  // Only windows that report themselves closed are released, and the rest keep their slots.
  for (TTransferWindow*& slot : VoiceComm->TransferWindows) {
    if (!slot || slot->State != TTransferWindow::kClosed) continue;
    TTransferWindow* w = slot;
    // The slot is emptied before Dispose, so nothing reaches a disposed window through the list.
    slot = nullptr;
    w->Dispose();
  }
}

// Only windows still flashing for attention are raised; an empty slot is skipped.
void TFormZORV::BringUpTransferWindows() {
  if (!VoiceComm) return;
  for (TTransferWindow* w : VoiceComm->TransferWindows)
    if (w && w->Flashing()) w->BringUp();
}
