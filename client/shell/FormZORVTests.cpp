// The main window's part of the server tests.
#include "client/shell/FormZORV.h"
#include "client/conversation/VoiceComm.h"
#include "client/tests/AnswerQueue.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/tests/pages/Frame2_1.h"

static_assert(zorvmsg::ShowSendAnswerError == kMsgShowSendAnswerError, "the sender posts the main window's number");

void TFormZORV::ShowSendAnswerError(TMessage&) {
  if (MsgTools) MsgTools->TimedError("ERR#TESZT_SENDANSWER", 10000);
}

static_assert(zorvmsg::PlayFinished == TVoiceComm::kPlayFinished, "the voice binding posts the main window's number");

// The end of a voice file's playback: the record and play buttons of the page on show come back.
void TFormZORV::PlayFinished(TMessage&) {
  if (Frame2_1 && Frame2_1->Visible()) Frame2_1->MediaStopped();
  if (Frame1_5 && Frame1_5->Visible()) Frame1_5->MediaStopped();
}
