/*
 * Builds qzExpWinSock's message from its context and the socket layer's text for the code.
 */
#include "core/AUD2/qzException.h"

#include "scp/qz/Exception.h"

namespace qzcore {

qzExpWinSock::qzExpWinSock(const std::string& context, int32_t code)
    : qzException(context + " - " + qz::SocketErrorText(code), code) {}

}  // namespace qzcore
