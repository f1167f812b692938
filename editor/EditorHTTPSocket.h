#pragma once
// The audio editor's HTTP client: the shared qz::HTTPSocket without log lines, its reply kept in
// memory, and its failures raised as qz::wsaexception. One request per object.
#include <cstddef>
#include <string>

#include "scp/qz/HTTPSocket.h"

namespace qz {

class EditorHTTPSocket : private HTTPSocket {
 public:
  // A longer reply counts as no reply, so that a peer cannot fill the editor's memory.
  static constexpr size_t kReplyLimit = size_t{1} << 20;

  // host is a name or address, optionally with ":port" (80 without one).
  EditorHTTPSocket(std::string host, std::string path);
  // Ends the event thread first: a notification still running would call through this object
  // while its destructors change its type.
  ~EditorHTTPSocket();

  // Sends the request (only the Connection header besides Host and the form's content lines) and
  // waits for the reply; an unanswered request gives the empty response. Raises wsaexception when
  // the host cannot be resolved, the connection fails or a send fails.
  HTTPResponse SendRequest(const std::string& method, const HTTPFieldList& fields);
};

}  // namespace qz
