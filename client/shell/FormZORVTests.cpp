// The main window's part of the server tests.
#include "client/shell/FormZORV.h"
#include "client/conversation/VoiceComm.h"
#include "client/tests/AnswerQueue.h"
#include "client/tests/pages/Frame2_1.h"

static_assert(zorvmsg::ShowSendAnswerError == kMsgShowSendAnswerError, "the sender posts the main window's number");

void TFormZORV::ShowSendAnswerError(TMessage&) {
  if (MsgTools) MsgTools->TimedError("ERR#TESZT_SENDANSWER", 10000);
}

static_assert(zorvmsg::PlayFinished == TVoiceComm::kPlayFinished, "the voice binding posts the main window's number");

// The end of a voice file's playback: the runner's record and play buttons come back.
void TFormZORV::PlayFinished(TMessage&) {
  if (Frame2_1 && Frame2_1->Visible()) Frame2_1->MediaStopped();
}
