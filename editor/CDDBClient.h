#pragma once
// The CDDB client: asks a CDDB server (over HTTP, protocol level 6, UTF-8) for the titles of the
// disc in the open drive and writes them into its record. Runs on the GUI thread and blocks it.
#include <QByteArray>
#include <QVector>
#include <string>

#include "editor/CDDiscInfo.h"

namespace wavesmith {

// One line of a query reply. The title keeps the blank that separates it from the disc id.
struct CDDBMatch {
  QByteArray category;
  QByteArray discId;
  QByteArray title;
};

class CDDBClient {
 public:
  static constexpr const char* kPath = "/~cddb/cddb.cgi";
  // The host setting: "name" or "name:port" (80 without a port). The environment variable wins
  // over the file, which lies beside Wavesmith.cfg; without either the default is used.
  static constexpr const char* kHostVariable = "WAVESMITH_CDDB_HOST";
  static constexpr const char* kHostFileName = "Wavesmith-cddb.cfg";
  static constexpr const char* kDefaultHost = "gnudb.gnudb.org";

  // The login name is the process user's (GetUserNameA).
  CDDBClient(QByteArray host, QByteArray path);
  // With the login name given, as another user would send it.
  CDDBClient(QByteArray host, QByteArray path, QByteArray loginName);

  // "user 127.0.0.1 Wavesmith 1.0b"; the user is "unknown" when the login name cannot be read.
  QByteArray HelloText() const;
  // One POST of the command with hello and proto; the reply body, empty when unanswered.
  QByteArray Command(const QByteArray& command) const;

  static QByteArray QueryCommand(const CDDiscInfo& disc);
  static QByteArray ReadCommand(const QByteArray& category, const CDDiscInfo& disc);
  // Appends the matches of a 200 or 210 reply. False for a match list without its closing "."
  // line: the matches read so far are appended, but the reply is not whole.
  static bool ParseQueryReply(const QByteArray& reply, QVector<CDDBMatch>& matches);
  // Fills the disc's texts from a 210 entry. False, the record unchanged, for an entry without its
  // closing "." line.
  static bool ParseReadReply(const QByteArray& reply, CDDiscInfo& disc);

  // The whole lookup for the disc: query, then the read of the first match. Any failure leaves the
  // texts as they were; a record without a disc asks nothing.
  static void Lookup(CDDiscInfo& disc);

  static QByteArray HostSetting();

 private:
  QByteArray m_host;
  QByteArray m_path;
  QByteArray m_user;  // as the hello may hold it
};

}  // namespace wavesmith
