// The builders of the numbered commands: each fills its fields and hands them to BuildCommand.
#include <cstdio>

#include "scp/SCPSocket.h"
#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"

namespace zorvscp {

namespace {

using qz::Log;

qz::HTTPFieldList Fields(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  // Fields are set in the order given.
  qz::HTTPFieldList list;
  for (const auto& [name, value] : pairs) list.Set(name, value);
  return list;
}

}  // namespace

// A command without fields gets an empty list.
std::string SCPSocket::BuildGetServerVersion() { return BuildCommand(cmd::kGetServerVersion, {}); }

std::string SCPSocket::BuildSendDebugLog(const std::string& text) {
  return BuildCommand(cmd::kSendDebugLog, Fields({{"MSG", text}}));
}

std::string SCPSocket::BuildGetLoginTicket() { return BuildCommand(cmd::kGetLoginTicket, {}); }

std::string SCPSocket::BuildGetNormalTicket() { return BuildCommand(cmd::kGetNormalTicket, {}); }

std::string SCPSocket::BuildGetTestList() { return BuildCommand(cmd::kGetTestList, {}); }

std::string SCPSocket::BuildGetTest(int32_t testId) {
  // The number travels as decimal text.
  return BuildCommand(cmd::kGetTest, Fields({{"TESTID", std::to_string(testId)}}));
}

std::string SCPSocket::BuildSendAnswer(const std::string& answer) {
  return BuildCommand(cmd::kSendAnswer, Fields({{"ANSWER", answer}}));
}

std::string SCPSocket::BuildGetBinaryData(const std::string& kind, int32_t id) {
  return BuildCommand(cmd::kGetBinaryData, Fields({{"TYPE", kind}, {"ID", std::to_string(id)}}));
}

std::string SCPSocket::BuildGetExercise(int32_t id) {
  return BuildCommand(cmd::kGetExercise, Fields({{"ID", std::to_string(id)}}));
}

std::string SCPSocket::BuildGetRedoWrong(int32_t testId) {
  return BuildCommand(cmd::kGetRedoWrong, Fields({{"ID", std::to_string(testId)}}));
}

std::string SCPSocket::BuildMergeUser(const std::string& regTicket, const std::string& user,
                                      const std::string& password) {
  // The user and password are sent as given in the MORBUSER and MORBPWD fields.
  return BuildCommand(cmd::kMergeUser,
                      Fields({{"REGTICKET", regTicket}, {"MORBUSER", user}, {"MORBPWD", password}}));
}

std::string SCPSocket::BuildAttachUser(const std::string& user, const std::string& password) {
  return BuildCommand(cmd::kAttachUser, Fields({{"MORBUSER", user}, {"MORBPWD", password}}));
}

std::string SCPSocket::BuildPushMedia(const std::string& path, const std::string& comment) {
  // Opened in binary mode, so the bytes are sent exactly as stored.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    Log().BeginLine().Write("File can't be opened: ").Write(path).EndLine();
    // Thrown as SCPError, so Exchange returns kSavingMediaFailed without sending anything.
    throw SCPError(code::kSavingMediaFailed, "media file can't be opened");
  }
  Log().BeginLine().Write("File opened").EndLine();
  std::string bytes;
  char block[8192];
  size_t n;
  // Reads 8192-byte blocks until fread returns 0, which happens at the end of the file or on an
  // error.
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    Log().BeginLine().Write("read: ").Write(static_cast<unsigned long>(n)).EndLine();
    bytes.append(block, n);
  }
  // ferror tells an error apart from the end of the file; it must be asked before fclose, since f
  // cannot be used after that.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  Log().BeginLine().Write("File closed").EndLine();
  // Never send what was only partly read.
  if (failed) {
    Log().BeginLine().Write("File can't be read: ").Write(path).EndLine();
    throw SCPError(code::kSavingMediaFailed, "media file can't be read");
  }
  // The whole file goes Base64-encoded in DATA. FILENAME is built from the comment, not the path:
  // the comment "note" gives "note.mp3".
  return BuildCommand(cmd::kPushMedia, Fields({{"DATA", qz::CryptoWrapper::Base64Encode(bytes)},
                                              {"FILENAME", comment + ".mp3"}}));
}

std::string SCPSocket::BuildGetDataTicket() { return BuildCommand(cmd::kGetDataTicket, {}); }

std::string SCPSocket::BuildGetBinaryDataByMediaID(int32_t id) {
  return BuildCommand(cmd::kGetBinaryDataByMediaID, Fields({{"ID", std::to_string(id)}}));
}

}  // namespace zorvscp
