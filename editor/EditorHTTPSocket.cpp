/*
 * Wraps the shared HTTPSocket with fixed options and the reply limit, and raises its ExpWinSock
 * failures as wsaexception with the same code.
 */
#include "editor/EditorHTTPSocket.h"

namespace qz {

// A function try block, so failures inside the base constructor are translated too.
EditorHTTPSocket::EditorHTTPSocket(std::string host, std::string path) try
    : HTTPSocket(std::move(host), std::move(path), HTTPOptions{false, kReplyLimit}) {
} catch (const ExpWinSock& e) {
  throw wsaexception(e.Code());
}

EditorHTTPSocket::~EditorHTTPSocket() { Shutdown(); }

HTTPResponse EditorHTTPSocket::SendRequest(const std::string& method, const HTTPFieldList& fields) {
  try {
    return HTTPSocket::SendRequest(method, fields, HTTPFieldList());
  } catch (const ExpWinSock& e) {
    throw wsaexception(e.Code());
  }
}

}  // namespace qz
