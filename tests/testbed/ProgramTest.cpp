// zorv-testbed as a program of its own: it seeds the demo data, says where it listens, serves
// the bootstrap page naming itself and the communication manager beside it, and ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "TestbedFixture.h"
#include "WireTools.h"

extern char** environ;

namespace testbedtest {
namespace {

class ProgramTest : public testsupport::TempDirTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Starts the program and reads its "key value" lines up to "ready" (60 s at most: on MariaDB the program installs and seeds a server of its own).
  bool Launch(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    args.insert(args.begin(), ZORV_TESTBED_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, ZORV_TESTBED_EXE, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) return false;
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find("ready\n") == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
    std::istringstream in(text);
    std::string key, value;
    while (in >> key && std::getline(in >> std::ws, value)) lines_.emplace(key, value);
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::multimap<std::string, std::string> lines_;
};

// Sends a LOGIN line to the manager and reads its answer line.
std::string CommLogin(int port, const std::string& line) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(fd, line.data(), line.size(), 0) > 0) {
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
      answer += c;
      if (c == '\n') break;
    }
  }
  close(fd);
  return answer;
}

TEST_F(ProgramTest, SeedDemoStartsOnItsOwnAndNamesItself) {
  ASSERT_TRUE(Launch({"--seed", "demo", "--dir", (tmp_.path() / "data").string()}));
  ASSERT_EQ(lines_.count("http"), 1u);
  ASSERT_EQ(lines_.count("https"), 1u);
  ASSERT_EQ(lines_.count("ca"), 1u);
  const std::string http = lines_.find("http")->second, https = lines_.find("https")->second;
  EXPECT_EQ(http.rfind("127.0.0.1:", 0), 0u);

  wire::Client client;
  client.TrustCa(lines_.find("ca")->second);
  wire::Reply r = client.Get("https://" + https + "/phone/connect.php?user=tanulo&pwd=" + wire::Md5Hex("tanulo1"));
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_NE(r.body.find("COMMIP: " + https + ";"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("BINS: " + http + ";"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("SID: 0;"), std::string::npos) << r.body;

  // The communication manager runs beside it: the page names its port, and it takes a LOGIN
  // with the session number the page gave that user (tanulo is user 1001).
  ASSERT_EQ(lines_.count("comm"), 1u);
  const std::string comm = lines_.find("comm")->second;
  const std::string commPort = comm.substr(comm.find(':') + 1);
  EXPECT_NE(r.body.find("MIP: 127.0.0.1;"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("MPRT: " + commPort + ";"), std::string::npos) << r.body;
  const size_t sidAt = r.body.find("SID: ");
  ASSERT_NE(sidAt, std::string::npos);
  const std::string sid = r.body.substr(sidAt + 5, r.body.find(';', sidAt) - sidAt - 5);
  EXPECT_EQ(CommLogin(std::stoi(commPort), "LOGIN, 1001, " + sid + ", 0\n"), "LOGIN, OK\n");
  EXPECT_EQ(CommLogin(std::stoi(commPort), "LOGIN, 1001, 1, 0\n"), "LOGIN, NOT_OK\n");

  // The demo data is there, over plain HTTP too.
  wire::Reply count = client.Post("http://" + http + "/kordubela/command3.php",
                                   wire::Form("maribunda", "OpenSQL", "SELECT count(*) > 200 FROM szo"));
  EXPECT_EQ(count.body, wire::Row({"1"}));

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramTest, BadArgumentsAreRefused) {
  EXPECT_FALSE(Launch({"--seed", "everything"}));
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace testbedtest
