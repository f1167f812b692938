// The web pages: the built-in browser page (which hands addresses to the system's browser), the
// one-time web password, the outside dictionaries, the custom-tasks and help-video pages, and the
// tray notice about unread messages.
#include <sys/random.h>

#include <cstdlib>
#include <set>

#include "client/conversation/pages/ChatWindows.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/ShellRecords.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/win/Shell.h"

namespace {

AnsiString HostFromEnvironment(const char* name) {
  if (const char* host = std::getenv(name); host && *host) return host;
  return TFormZORV::ServiceHostSetting();
}

AnsiString DictionaryWord(const WideString& word) {
  WideString w = word;
  if (w.rfind(u"to ", 0) == 0) w.erase(0, 3);
  // Every byte but the unreserved ones is percent-encoded, a blank as "%20".
  return net::EncodeQueryValue(vcl::WideToAnsi(w));
}

}  // namespace

AnsiString TFormZORV::WebHostSetting() { return HostFromEnvironment("ZORV_WEB_HOST"); }
AnsiString TFormZORV::FreeDictionaryHostSetting() { return HostFromEnvironment("ZORV_FREEDICT_HOST"); }
AnsiString TFormZORV::LongmanHostSetting() { return HostFromEnvironment("ZORV_LONGMAN_HOST"); }

void TFormZORV::ShowBrowser(const AnsiString& address, bool withWebPassword, bool internal,
                            const WideString& heading) {
  WriteLog("ShowBrowser: Start");
  AnsiString url = address;
  // Each turn of the loop below may leave this page or open a newer one: then this one opens nothing.
  const uint64_t showing = internal ? ++BrowserShowing : 0;
  auto left = [&] {
    if (!internal || showing == BrowserShowing) return false;
    WriteLog("ShowBrowser: the page was left");
    return true;
  };
  auto showClosePicture = [&] {
    WriteLog("ShowBrowser: ImageClose->Visible=true");
    BrowserCloseImage->SetVisible(true);
    // What the wait for the web password raised goes under the set again.
    RaiseBrowserSet();
  };
  if (internal) {
    WriteLog("ShowBrowser: flgInternal");
    BrowserHeader->SetLeft(19);
    BrowserHeader->SetTop(15);
    BrowserPanel->SetBounds(BrowserHeader->Left(), BrowserHeader->Top() + BrowserHeader->Height(),
                            BrowserHeader->Width(), 395);
    BrowserFooter->SetLeft(BrowserHeader->Left());
    BrowserFooter->SetTop(BrowserPanel->Top() + BrowserPanel->Height());
    BrowserCaption->SetCaption(heading);
    BrowserCaption->SetLeft(BrowserHeader->Left() + 16);
    BrowserCaption->SetTop(BrowserHeader->Top() + 10);
    BrowserCloseImage->SetLeft(BrowserHeader->Left() + BrowserHeader->Width() - 32);
    BrowserCloseImage->SetTop(BrowserHeader->Top() + (BrowserHeader->Height() - BrowserCloseImage->Height()) / 2);
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{BrowserCaption, BrowserHeader, BrowserPanel,
                                                                  BrowserFooter})
      c->SetVisible(true);
    BrowserCloseImage->SetVisible(false);
    PageInfoImage->SetVisible(false);
    FrameBrowser->SetVisible(true);
    FrameBrowser->BringToFront();
    RaiseBrowserSet();
    FrameBrowser->CppWebBrowser->SetVisible(false);
    FrameBrowser->CppWebBrowser->SetBounds(-2, -2, BrowserPanel->Width() + 4, BrowserPanel->Height() + 4);
    vcl::Application->ProcessMessages();
    if (left()) return;
  }
  if (withWebPassword) {
    WriteLog("ShowBrowser: ExtractPsw");
    AnsiString webPassword;
    if (!CreateTmpPassword(webPassword)) {
      WriteLog("ShowBrowser: CreateTmpPassword -> Error");
      // The page stays empty, but its close picture gives the page beneath back.
      if (internal && !left()) showClosePicture();
      return;
    }
    WriteLog("ShowBrowser: CreateTmpPassword -> Ok");
    if (left()) return;
    const bool hasQuery = url.find('?') != AnsiString::npos;
    if (internal) {
      std::string language;
      if (Frame81 && Frame81->ZORVComboBoxLanguages)
        language = vcl::WideToUtf8(Frame81->ZORVComboBoxLanguages->GetText()).substr(0, 3);
      if (language.empty() && Translator) language = Translator->GetLanguage();
      url += (hasQuery ? "&id=" : "?id=") + vcl::IntToStr(UserLangId) + "&lang=" + vcl::LowerCaseAscii(language) +
             "&tmppass=" + webPassword;
    } else {
      url += (hasQuery ? "&tmppass=" : "?tmppass=") + webPassword;
    }
  }
  if (internal) {
    WriteLog("ShowBrowser: FrameBrowser->CppWebBrowser->Visible=true");
    FrameBrowser->CppWebBrowser->SetVisible(true);
    // The query may carry the web password: the log shows the address without it.
    WriteLog("ShowBrowser: FrameBrowser->CppWebBrowser->Navigate(" + url.substr(0, url.find('?')) + ")");
    if (!FrameBrowser->Navigate(url)) WriteLog("ShowBrowser: the system's browser could not be started");
    showClosePicture();
  } else {
    const WideString wide = vcl::AnsiToWide(url);
    ShellExecuteW(Handle(), u"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  WriteLog("ShowBrowser: End");
}

void TFormZORV::RaiseBrowserSet() {
  // The page it opens on stays as it is beneath (its header raised its tab captions and picture):
  // the set goes over all of it, the caption and the close picture over the header.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{BrowserPanel, BrowserHeader, BrowserFooter,
                                                                BrowserCaption, BrowserCloseImage})
    c->BringToFront();
}

bool TFormZORV::HoldsWebPassword(const AnsiString& check, const AnsiString& candidate) {
  // As in the update, the password stands well after the logged beginning.
  vcl::TStringList rows;
  return OpenSQL("SELECT id FROM users WHERE username='" + TTools::EscapeSQL(UserName) + "' AND MD5(password)='" +
                     check + "' AND tmppassword='" + candidate + "'",
                 rows, false) &&
         rows.Count() > 0;
}

bool TFormZORV::CreateTmpPassword(AnsiString& webPassword) {
  const AnsiString check = TTools::MD5Hex(PasswordHash);
  unsigned char bytes[16];
  bool drawn = ::getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
  AnsiString candidate;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    candidate += kHex[b >> 4];
    candidate += kHex[b & 15];
  }
  // The gateway logs a statement's beginning: the password stands well after it.
  const AnsiString statement = "UPDATE users SET timetmppassword=now(), tmppassword='" + candidate +
                               "' WHERE username='" + TTools::EscapeSQL(UserName) + "' AND MD5(password)='" +
                               check + "'";
  // A user name or stored password that matches no row stores nothing: the site would refuse it.
  // The gateway sends the statement again when a reply was lost: run again within the same
  // second it changes nothing and answers 0, so 0 is asked about whether the row holds this one.
  AnsiString changed;
  if (drawn && ExecSQLReply(statement, false, true, changed) &&
      (changed != "0" || HoldsWebPassword(check, candidate))) {
    webPassword = candidate;
    return true;
  }
  ShowError("ERR#BROWSER_TMPPASSWORD");
  return false;
}

void TFormZORV::OpenFreeDictionary(const WideString& word) {
  ShowBrowser("http://" + FreeDictionaryHostSetting() + "/" + DictionaryWord(word), false, true,
              u"The Free Dictionary");
}

void TFormZORV::OpenLongmanDictionary(const WideString& word) {
  ShowBrowser("http://" + LongmanHostSetting() + "/display/display.html?search_str=" + DictionaryWord(word), false,
              true, u"LONGMAN Dictionary of Contemporary English ONLINE");
}

void TFormZORV::ShowCustomTasks() {
  ShowBrowser(TopicPageUrl + vcl::IntToStr(UserId), true, true, TranslateKey("FRAMEBROWSER#HEADERZORV"));
}

void TFormZORV::PageInfoImageClick(vcl::TObject*) {
  if (Form_Search) Form_Search->Hide();
  ShowBrowser(HelpVideoLink, true, true, TranslateKey("HINT#IMAGEINFO"));
}

void TFormZORV::BrowserCloseImageClick(vcl::TObject*) { HideFrameBrowser(); }

void TFormZORV::ShowUnreadNotice() {
  if (UnreadCount <= 0) return;
  const size_t count = std::min(static_cast<size_t>(UnreadCount), UnreadMessages.size());
  std::set<int> senders;
  for (size_t i = 0; i < count; ++i) senders.insert(UnreadMessages[i].SenderId);
  WideString notice;
  if (senders.size() == 1) {
    const TUnreadMessage& first = UnreadMessages[0];
    WideString text = first.Text;
    TTools::StripSmileyMarkers(text);
    BalloonMessage = 0;
    notice = (first.SenderName.empty() ? vcl::AnsiToWide(first.SenderLogin) : first.SenderName) + u": '" +
             text.substr(0, 32) + u"'";
  } else {
    BalloonMessage = -1;
    notice = vcl::AnsiToWide(vcl::IntToStr(static_cast<int>(senders.size()))) + u" " +
             TranslateKey("MSG#CHATMSG_MSGCOME");
  }
  BalloonKind = 1;
  CoolTrayIcon->ShowBalloonHint(TranslateKey("MSG#CHATMSG_STORED"), notice, vcl::bitNone, 60);
}
