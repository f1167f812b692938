// A 64 MiB file (half text, half random bytes) sent through the relay's peer on loopback between
// two sessions, beside the same file over a plain loopback TCP connection and the same file
// deflated and inflated in memory with the transfer's block size, flush and level: the bound that
// the protocol's compression sets. Counters in MB/s (10^6 bytes per second).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/comm/FileTransfer2.h"
#include "core/comm/TelManner2.h"
#include "core/comm/qzZLib.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The file is 64 << 20 = 67,108,864 bytes, or 1 << 20 bytes when benchsupport::Size picks its
// second value.
const size_t kFileSize = benchsupport::Size<size_t>(64u << 20, 1u << 20);

// The first half repeats the six words, chosen by (k * 7 + k / 5) % 6 (k = 0 gives word 0, k = 1
// gives 7 % 6 = 1, k = 5 gives 36 % 6 = 0), and may cut the last word at the half. The second half
// comes from mt19937 seeded with 42, so every call gives the same bytes: text that deflates well,
// then bytes that barely shrink.
std::string FileBytes() {
  std::string s(kFileSize, '\0');
  static const char* words[] = {"a kert vegeben ", "alma ", "korte, ", "hazi feladat ", "szilva\n", "tanulo "};
  size_t i = 0, k = 0;
  while (i < kFileSize / 2) {
    for (const char* p = words[(k * 7 + k / 5) % 6]; *p && i < kFileSize / 2; ++p) s[i++] = *p;
    ++k;
  }
  std::mt19937 rng(42);
  for (; i < kFileSize; ++i) s[i] = static_cast<char>(rng());
  return s;
}

// Bytes over seconds in decimal megabytes: 134,217,728 bytes in 2 s gives about 67.1.
double MBps(size_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

// The callback sets these while the benchmark thread polls them, so they are atomics. g_ended
// counts end notices; g_firstEnd keeps the type of the first one only, since the exchange succeeds
// only while it still holds 0.
std::atomic<int> g_ended{0};
std::atomic<int> g_firstEnd{0};
// Notices other than a file's success or error end are ignored.
int32_t OnTransfer(CoreParamList* list) {
  const CoreParam* type = qzcore::FindParam(list, "type");
  if (type && (type->value == CB_FILE_END_SUCCESS || type->value == CB_FILE_END_ERROR)) {
    int none = 0;
    g_firstEnd.compare_exchange_strong(none, static_cast<int>(type->value));
    ++g_ended;
  }
  return 0;
}

// The relay must be running before the broker is told its port. Both sessions are registered
// before the two TelManner2 connect, and the callback before the send. The timer starts at the
// accept, so offering the file and waiting for it to reach bob are not counted.
Clock::duration ThroughRelay(const fs::path& dir) {
  testbed::CommPeer comm(testbed::CommPeer::Mode::Broker);
  testbed::RelayPeer relay;
  relay.Start();
  comm.SetRelay("127.0.0.1", relay.Port());
  comm.Start();
  comm.SetSession(1001, 777);
  comm.SetSession(2002, 778);
  qzcore::AddCallback(CB_TRANSFER, &OnTransfer);
  const std::u16string folder = vcl::Utf8ToWide(dir.string());
  auto anna = std::make_unique<qzcore::TelManner2>("127.0.0.1", comm.Port(), 1001, 777, "anna", "00", folder.c_str());
  auto bob = std::make_unique<qzcore::TelManner2>("127.0.0.1", comm.Port(), 2002, 778, "bob", "00", folder.c_str());
  // Cleared before the send so that an end from the previous round is not taken for this one.
  g_ended = 0;
  g_firstEnd = 0;
  const uint32_t id = anna->cmdFileSend(1001, "anna", 2002, vcl::Utf8ToWide((dir / "file.bin").string()).c_str());
  while (!bob->Transfer(id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Removed so that the size check after the round reads only this round's file.
  fs::remove(dir / "got.bin");
  const auto t0 = Clock::now();
  bob->cmdFileAccept(id, vcl::Utf8ToWide((dir / "got.bin").string()).c_str());
  // The receiver's own result comes first: its digest of the whole file is done.
  while (g_ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The time is taken before the teardown, so closing the sessions and peers is not counted.
  const auto d = Clock::now() - t0;
  anna.reset();
  bob.reset();
  qzcore::AddCallback(CB_TRANSFER, nullptr);
  comm.Stop();
  relay.Stop();
  return d;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back for the
// sender. The timer starts before the sender thread, so connecting and reading the file are
// counted, as in the relay round.
Clock::duration OverPlainTcp(const fs::path& dir) {
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, 1);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const auto t0 = Clock::now();
  std::thread sender([&] {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::ifstream in(dir / "file.bin", std::ios::binary);
    std::vector<char> buf(65536);
    // A last partial read fails the stream but still leaves gcount() > 0, so the tail of the file
    // is sent too.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      const char* p = buf.data();
      size_t n = static_cast<size_t>(in.gcount());
      while (n > 0) {
        // MSG_NOSIGNAL turns a closed receiver into an error return instead of SIGPIPE, and the
        // loop then stops.
        const ssize_t w = ::send(s, p, n, MSG_NOSIGNAL);
        if (w <= 0) break;
        p += w;
        n -= static_cast<size_t>(w);
      }
    }
    ::close(s);
  });
  const int c = ::accept(l, nullptr, nullptr);
  std::ofstream out(dir / "tcp.bin", std::ios::binary);
  std::vector<char> buf(65536);
  ssize_t n;
  while ((n = ::recv(c, buf.data(), buf.size(), 0)) > 0) out.write(buf.data(), n);
  out.close();
  sender.join();
  const auto d = Clock::now() - t0;
  ::close(c);
  ::close(l);
  return d;
}

// Deflate block by block (sync flush, the last with finish) and inflate the stream again; the
// deflating alone is told apart, since the transfer deflates and inflates on two threads at once.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every block is deflated in a single call into a buffer one block plus a tenth plus 13 bytes
// long. The call uses Z_SYNC_FLUSH, and Z_FINISH on the last block, so the stream ends on byte
// boundaries as the transfer's does. Inflating runs until inflate returns something other than
// Z_OK; any size other than the input's throws.
Clock::duration InMemory(const std::string& bytes, Clock::duration* deflating, double* cpuSeconds) {
  const int B = qzcore::FileTransfer2::kBlockSize;
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = Clock::now();
  z_stream d{};
  deflateInit(&d, qzcore::FileTransfer2::kLevel);
  std::string stream;
  std::vector<unsigned char> out(B + B / 10 + 13);
  for (size_t off = 0; off < bytes.size(); off += B) {
    const size_t n = std::min<size_t>(B, bytes.size() - off);
    d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + off));
    d.avail_in = static_cast<uInt>(n);
    d.next_out = out.data();
    d.avail_out = static_cast<uInt>(out.size());
    deflate(&d, off + n >= bytes.size() ? Z_FINISH : Z_SYNC_FLUSH);
    stream.append(reinterpret_cast<char*>(out.data()), out.size() - d.avail_out);
  }
  deflateEnd(&d);
  *deflating += Clock::now() - t0;
  z_stream i{};
  inflateInit(&i);
  std::vector<unsigned char> area(2 * B);
  size_t produced = 0;
  i.next_in = reinterpret_cast<Bytef*>(stream.data());
  i.avail_in = static_cast<uInt>(stream.size());
  int r;
  do {
    i.next_out = area.data();
    i.avail_out = static_cast<uInt>(area.size());
    r = inflate(&i, Z_SYNC_FLUSH);
    produced += area.size() - i.avail_out;
  } while (r == Z_OK);
  inflateEnd(&i);
  if (produced != bytes.size()) throw std::runtime_error("inflate gave a different size");
  *cpuSeconds += ThreadCpuSeconds() - cpu0;
  return Clock::now() - t0;
}

// The sender's own compressor over the file, alone: what one sending thread can reach.
Clock::duration SenderCompressor(const fs::path& dir, size_t size) {
  qzcore::qzZLib z;
  const auto t0 = Clock::now();
  z.comp_Start(vcl::Utf8ToWide((dir / "file.bin").string()), static_cast<int32_t>(size),
               qzcore::FileTransfer2::kBlockSize, qzcore::FileTransfer2::kLevel);
  const uint8_t* data;
  int length, read, r;
  uint64_t streamBytes = 0;
  do {
    r = z.comp_NextBlock(&data, &length, &read);
    streamBytes += static_cast<uint64_t>(length);
  } while (r == Z_OK);
  uint64_t in = 0, out = 0;
  z.Counters(&in, &out);
  z.comp_Stop();
  if (in != size || out != streamBytes) throw std::runtime_error("the compressor did not read the whole file");
  return Clock::now() - t0;
}

}  // namespace

// ZORV_ALLUSERSPROFILE points at the run's folder, and its Application Data/ZORV subfolder is
// created before InitCoreLog.
static void BM_RelayTransferBesideTcpAndDeflate(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("zorv-bench-core-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Application Data" / "ZORV");
  ::setenv("ZORV_ALLUSERSPROFILE", dir.c_str(), 1);
  ::unsetenv("ZORVSCP_HOST");
  qzcore::InitCoreLog();
  const std::string bytes = FileBytes();
  std::ofstream(dir / "file.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Clock::duration relay{}, tcp{}, zlib{}, deflating{};
  double zlibCpu = 0;
  Clock::duration compressor{};
  for (auto _ : state) {
    relay += ThroughRelay(dir);
    // A transfer that ended in error or gave a file of another size stops the loop before the
    // other measures run.
    if (g_firstEnd != CB_FILE_END_SUCCESS || fs::file_size(dir / "got.bin") != bytes.size()) {
      state.SkipWithError("the file did not arrive whole");
      break;
    }
    tcp += OverPlainTcp(dir);
    zlib += InMemory(bytes, &deflating, &zlibCpu);
    compressor += SenderCompressor(dir, bytes.size());
  }
  // The durations are sums over the iterations and total counts the bytes of every iteration, so
  // each rate is the average. With 2 iterations of 64 MiB, total is 134,217,728.
  const size_t total = bytes.size() * static_cast<size_t>(state.iterations());
  state.counters["relay_MBps"] = MBps(total, relay);
  state.counters["tcp_MBps"] = MBps(total, tcp);
  state.counters["deflate_inflate_MBps"] = MBps(total, zlib);
  state.counters["deflate_only_MBps"] = MBps(total, deflating);
  state.counters["sender_compressor_MBps"] = MBps(total, compressor);
  // On a busy machine the wall-clock rates share the cores; the thread's own CPU time does not.
  state.counters["deflate_inflate_cpu_MBps"] = static_cast<double>(total) / 1e6 / zlibCpu;
  // Below 1 when the relay is slower than deflating and inflating in memory; 0.5 means half that
  // rate.
  state.counters["relay_over_deflate_inflate"] = MBps(total, relay) / MBps(total, zlib);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
// Two fixed iterations, each sending the file through the relay and over TCP and compressing it
// twice, once in memory and once with the sender's compressor.
BENCHMARK(BM_RelayTransferBesideTcpAndDeflate)->Iterations(2)->Unit(benchmark::kSecond)->Apply(benchsupport::Once);
