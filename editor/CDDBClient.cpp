#include "editor/CDDBClient.h"

#include <QHash>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "editor/EditorHTTPSocket.h"
#include "platform/win/Folders.h"
#include "platform/win/System.h"

namespace wavesmith {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next whitespace-delimited word from pos on; pos ends just after it.
QByteArray NextWord(const QByteArray& text, int& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  const int start = pos;
  while (pos < text.size() && !IsBlank(text[pos])) ++pos;
  return text.mid(start, pos - start);
}

// Splits the reply after its status line into lines without their line ends. whole tells whether
// a line holding "." ended them.
QVector<QByteArray> BodyLines(const QByteArray& reply, bool& whole) {
  QVector<QByteArray> lines;
  whole = false;
  int pos = reply.indexOf('\n');
  if (pos < 0) return lines;
  ++pos;
  while (pos < reply.size()) {
    int lf = reply.indexOf('\n', pos);
    QByteArray line = reply.mid(pos, lf < 0 ? -1 : lf - pos);
    while (line.endsWith('\r')) line.chop(1);
    if (line == ".") {
      whole = true;
      break;
    }
    lines.append(line);
    if (lf < 0) break;
    pos = lf + 1;
  }
  return lines;
}

// The entry format's escapes \n, \t and \\ as the characters they stand for; the text as UTF-8,
// with any invalid sequence replaced, so that every text of the record is valid UTF-8.
QByteArray EntryText(const QByteArray& raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (int i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out.append(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out.append(raw[i]);
  }
  return QString::fromUtf8(out).toUtf8();
}

// The decimal number at the start of text (0 without digits); -1 when it is too large to be a track.
int LeadingNumber(const QByteArray& text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (n > 9999) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

void Diagnostic(const QByteArray& line) { std::cout << line.constData() << std::endl; }

void UnknownCode(const QByteArray& code) { Diagnostic("unknown return code: " + code); }

// What the hello may hold of a login name: printable ASCII without blanks, every other byte "_",
// so that the hello stays four words.
QByteArray HelloUser(const QByteArray& login) {
  QByteArray user = login;
  for (char& c : user)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '_';
  return user;
}

QByteArray ProcessLogin() {
  char name[1024];
  uint32_t size = sizeof name;
  if (!win::GetUserNameA(name, &size)) return "unknown";
  return QByteArray(name);
}

// A host setting is a name or address with an optional port: nothing that could end the Host line.
bool IsHostText(const QByteArray& host) {
  if (host.isEmpty() || host.size() > 255) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == ':' || c == '_'))
      return false;
  return true;
}

}  // namespace

CDDBClient::CDDBClient(QByteArray host, QByteArray path) : CDDBClient(std::move(host), std::move(path), ProcessLogin()) {}

CDDBClient::CDDBClient(QByteArray host, QByteArray path, QByteArray loginName)
    : m_host(std::move(host)), m_path(std::move(path)), m_user(HelloUser(loginName)) {}

QByteArray CDDBClient::HelloText() const { return m_user + " 127.0.0.1 Wavesmith 1.0b"; }

QByteArray CDDBClient::Command(const QByteArray& command) const {
  qz::HTTPFieldList fields;
  fields.Add("cmd", command.toStdString());
  fields.Add("hello", HelloText().toStdString());
  fields.Add("proto", "6");
  try {
    qz::EditorHTTPSocket socket(m_host.toStdString(), m_path.toStdString());
    return QByteArray::fromStdString(socket.SendRequest("POST", fields).body);
  } catch (const qz::wsaexception&) {
    return QByteArray();  // unanswered
  }
}

QByteArray CDDBClient::QueryCommand(const CDDiscInfo& disc) {
  const int tracks = disc.tracks.size() > 0 ? disc.tracks.size() - 1 : 0;
  QByteArray command = "cddb query " + disc.discId + " " + QByteArray::number(tracks) + " ";
  for (int i = 0; i < tracks; ++i) command += QByteArray::number(disc.tracks[i].frameOffset) + " ";
  command += QByteArray::number(disc.totalSeconds);
  Diagnostic("cmd: '" + command + "'");
  return command;
}

QByteArray CDDBClient::ReadCommand(const QByteArray& category, const CDDiscInfo& disc) {
  return "cddb read " + category + " " + disc.discId;
}

bool CDDBClient::ParseQueryReply(const QByteArray& reply, QVector<CDDBMatch>& matches) {
  auto addMatch = [&](const QByteArray& line, bool needsTitle) {
    int pos = 0;
    CDDBMatch m;
    m.category = NextWord(line, pos);
    m.discId = NextWord(line, pos);
    m.title = QString::fromUtf8(line.mid(pos)).toUtf8();
    // In a list, a line without a title is no match: taken first, it would hide the good ones.
    int after = pos;
    if (needsTitle && NextWord(line, after).isEmpty()) return;
    if (!m.category.isEmpty() && !m.discId.isEmpty()) matches.append(m);
  };
  int pos = 0;
  const QByteArray code = NextWord(reply, pos);
  if (code == "200") {
    int end = pos;
    while (end < reply.size() && reply[end] != '\r' && reply[end] != '\n') ++end;
    addMatch(reply.mid(pos, end - pos), false);
  } else if (code == "210") {
    bool whole = false;
    for (const QByteArray& line : BodyLines(reply, whole)) addMatch(line, true);
    return whole;
  } else if (code == "202") {
    Diagnostic("No databae entry.");
  } else if (code == "403") {
    Diagnostic("Database entry is corrupt.");
  } else if (code == "409") {
    Diagnostic("No handshake.");
  } else {
    UnknownCode(code);
  }
  return true;
}

bool CDDBClient::ParseReadReply(const QByteArray& reply, CDDiscInfo& disc) {
  int pos = 0;
  const QByteArray code = NextWord(reply, pos);
  if (code != "210") {
    if (code == "401") Diagnostic("Specified CDDB entry not found.");
    else if (code == "402") Diagnostic("Server error.");
    else if (code == "403") Diagnostic("Database entry is corrupt.");
    else if (code == "409") Diagnostic("No handshake.");
    else UnknownCode(code);
    return true;
  }
  bool whole = false;
  const QVector<QByteArray> lines = BodyLines(reply, whole);
  if (!whole) return false;
  // A long value comes on several lines with the same key: the pieces are joined in order.
  QVector<QByteArray> keys;
  QHash<QByteArray, QByteArray> values;
  for (const QByteArray& line : lines) {
    if (line.startsWith('#')) continue;
    const int eq = line.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = line.left(eq);
    if (!values.contains(key)) keys.append(key);
    values[key] += line.mid(eq + 1);
  }
  const int tracks = disc.tracks.size() > 0 ? disc.tracks.size() - 1 : 0;
  for (const QByteArray& key : keys) {
    const QByteArray text = EntryText(values.value(key));
    if (key == "DTITLE") disc.title = text;
    else if (key == "DYEAR") disc.year = text;
    else if (key == "DGENRE") disc.genre = text;
    else if (key == "EXTD") disc.extendedData = text;
    else if (key == "PLAYORDER") disc.playOrder = text;
    else if (key.startsWith("TTITLE") || key.startsWith("EXTT")) {
      const bool title = key.startsWith("TTITLE");
      const int n = LeadingNumber(key.mid(title ? 6 : 4));
      if (n < 0 || n >= tracks) continue;
      (title ? disc.tracks[n].title : disc.tracks[n].extendedData) = text;
    }
  }
  return true;
}

void CDDBClient::Lookup(CDDiscInfo& disc) {
  if (disc.discId.isEmpty() || disc.tracks.size() < 2) return;
  CDDBClient client(HostSetting(), kPath);
  QVector<CDDBMatch> matches;
  // A list without its end is no answer: its first match may not be the server's first choice.
  if (!ParseQueryReply(client.Command(QueryCommand(disc)), matches) || matches.isEmpty()) return;
  ParseReadReply(client.Command(ReadCommand(matches.first().category, disc)), disc);
}

QByteArray CDDBClient::HostSetting() {
  if (const char* env = std::getenv(kHostVariable)) {
    const QByteArray host = QByteArray(env).trimmed();
    if (IsHostText(host)) return host;
  }
  std::ifstream file(win::UserConfigFolder() / kHostFileName);
  std::string line;
  if (file && std::getline(file, line) && line.size() <= 255) {
    const QByteArray host = QByteArray::fromStdString(line).trimmed();
    if (IsHostText(host)) return host;
  }
  return kDefaultHost;
}

}  // namespace wavesmith
