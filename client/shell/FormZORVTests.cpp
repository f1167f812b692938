// The main window's part of the server tests.
#include "client/shell/FormZORV.h"
#include "client/tests/AnswerQueue.h"

static_assert(zorvmsg::ShowSendAnswerError == kMsgShowSendAnswerError, "the sender posts the main window's number");

void TFormZORV::ShowSendAnswerError(TMessage&) {
  if (MsgTools) MsgTools->TimedError("ERR#TESZT_SENDANSWER", 10000);
}
