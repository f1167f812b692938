/*
 * Passes the threads' calls to the main window under a shared mutex, and builds and reads the
 * gateway traffic of the ping and the partner poll. Hook calls take the lock shared while Detach
 * takes it exclusively, so Detach waits for calls under way and every later call finds the hooks
 * empty. LinkedUserState is the one reachability rule that both the poll reply and the partner
 * search apply.
 */
#include "client/conversation/Presence.h"

#include <climits>
#include <mutex>

#include "client/foundation/Tools.h"
#include "platform/vcl/Clock.h"

// ---- TPresenceHookBox ----

void TPresenceHookBox::Detach() {
  std::unique_lock<std::shared_mutex> g(mu_);
  detached_ = true;
  // Emptied hooks make Log, CycleStarted, SetPingStatus and CurrentPartnerId do nothing, and
  // detached_ also stops ApplyRows and PostPartnersUpdated.
  hooks_ = {};
}

void TPresenceHookBox::Log(const AnsiString& line) const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.Log) hooks_.Log(line);
}

void TPresenceHookBox::CycleStarted() const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.CycleStarted) hooks_.CycleStarted();
}

void TPresenceHookBox::SetPingStatus(int status) const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.SetPingStatus) hooks_.SetPingStatus(status);
}

// The lock is taken on the user-interface thread, inside the hand-over: a worker waiting for the
// hand-over holds nothing that Detach (on that thread) could wait for.
int TPresenceHookBox::CurrentPartnerId() const {
  int id = 0;
  vcl::Synchronize([&] {
    std::shared_lock<std::shared_mutex> g(mu_);
    if (hooks_.CurrentPartnerId) id = hooks_.CurrentPartnerId();
  });
  return id;
}

bool TPresenceHookBox::ApplyRows(const std::vector<TPresenceRow>& rows) const {
  bool applied = false;
  vcl::Synchronize([&] {
    std::shared_lock<std::shared_mutex> g(mu_);
    // Returning before applied is set tells the poller not to post WM_PARTNERS_UPDATED for rows
    // that were never written.
    if (detached_) return;
    if (hooks_.ApplyRows) hooks_.ApplyRows(rows);
    applied = true;
  });
  return applied;
}

void TPresenceHookBox::PostPartnersUpdated() const {
  std::shared_lock<std::shared_mutex> g(mu_);
  // Holding the shared lock keeps Detach from clearing Window between the check and the post.
  // PostMessage does not wait, so no hand-over to the user-interface thread is needed.
  if (!detached_ && hooks_.Window) PostMessage(hooks_.Window, WM_PARTNERS_UPDATED, 0, 0);
}

// ---- presence ----

namespace presence {

namespace {

// A value out of int's range or not a number gives 0, which ParsePartnerStates reads as no user in
// the id column and as no link in the back-link column.
int WholeNumberOrZero(const AnsiString& text) {
  long long v = 0;
  if (!vcl::TryStrToInt(text, v) || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

}  // namespace

AnsiString GatewayUrl(std::string_view protocol, std::string_view host) {
  // Only "https", in any case, gives https; any other protocol, the empty one included, gives
  // http.
  const AnsiString scheme = vcl::LowerCaseAscii(protocol) == "https" ? "https" : "http";
  return scheme + "://" + AnsiString(host) + "/kordubela/command3.php";
}

AnsiString GatewayBody(std::string_view command, std::string_view statement) {
  AnsiString param, chk;
  TTools::MakeRequestParam(statement, param, chk);
  return "Cmd=" + AnsiString(command) + "&Param=" + param + "&Chk=" + chk;
}

AnsiString PingStatement(int userLangId) {
  return AnsiString("UPDATE users_lang ") + "SET " + "timeping=now() " + "WHERE " + "id=" + vcl::IntToStr(userLangId);
}

AnsiString PartnerStateStatement(int userId, int currentId) {
  const AnsiString user = vcl::IntToStr(userId);
  AnsiString s = AnsiString("SELECT uc.id_user_conn, ") + "(SELECT status FROM users WHERE id=uc.id_user_conn), " +
                 "(SELECT tm_user_status FROM users WHERE id=uc.id_user_conn), " +
                 "(SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE "
                 "id_user=uc.id_user_conn), " +
                 "(SELECT type_conn FROM users_conn uc2 WHERE id_user=uc.id_user_conn and id_user_conn=" + user +
                 ") " + "FROM users_conn uc WHERE uc.id_user=" + user;
  // The open conversation's user gets a row even without a link. UNION drops a row the first part
  // already returned, and both parts give the same five columns that ParsePartnerStates requires.
  if (currentId != 0) {
    const AnsiString id = vcl::IntToStr(currentId);
    s += AnsiString(" UNION ") + "SELECT " + id + ", " + "status, " + "tm_user_status, " +
         "(SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE id_user=" + id + "), " +
         "(SELECT type_conn FROM users_conn WHERE id_user=" + id + " and id_user_conn=" + user + ") " +
         "FROM users WHERE id=" + id;
  }
  return s;
}

TPresenceState LinkedUserState(std::string_view callStatus, std::string_view presence, int seconds, int backLink,
                               TDateTime now) {
  const std::string_view status = callStatus == "CALLENABLE" ? std::string_view("CALLENABLE_EVERYONE") : callStatus;
  // The test is strictly below the limit: 139 seconds while ONLINE counts as seen, but 140 does
  // not.
  const bool seen = presence == "ONLINE" && seconds < kPresenceSeenSeconds;
  bool shown = false, reachable = false;
  // With a partner link back, only CALLDISABLE makes a seen user unreachable. Without any link,
  // only CALLENABLE_EVERYONE lets the user be shown at all.
  if (backLink == 0 && status == "CALLENABLE_EVERYONE") {
    shown = true;
    reachable = seen;
  } else if (backLink == 1) {
    shown = true;
    reachable = status != "CALLDISABLE" && seen;
  }
  // Calls for partners only without a link back, a block, or a link of another kind: nothing shown.
  if (!shown) return TPresenceState{};
  // TDateTime counts days, so the seconds are divided by 86400: 3600 seconds puts LastPing one
  // twenty-fourth of a day before now.
  return TPresenceState{reachable, now - seconds / 86400.0, seconds};
}

std::vector<TPresenceRow> ParsePartnerStates(std::string_view reply, TDateTime now) {
  std::vector<TPresenceRow> rows;
  std::vector<AnsiString> fields;
  while (!reply.empty()) {
    const size_t end = reply.find('\n');
    std::string_view line = reply.substr(0, end);
    // A reply without a final newline still yields its last line, and a trailing newline leaves
    // nothing, which ends the loop.
    reply = end == std::string_view::npos ? std::string_view() : reply.substr(end + 1);
    // Without this, the CR of a CR LF line end would stay on the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TTools::ParseReplyRow(line, fields);
    if (fields.size() != 5) continue;
    const int id = WholeNumberOrZero(fields[0]);
    if (id <= 0) continue;
    rows.push_back({id, LinkedUserState(fields[1], fields[2], WholeNumberOrZero(fields[3]),
                                        WholeNumberOrZero(fields[4]), now)});
  }
  return rows;
}

}  // namespace presence
