// How fast the client forwards Stdout Print records from a loopback TCP socket to a file
// descriptor, beside a raw copy of the same bytes through the same kind of socket (the limit).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/LineIo.hpp"
#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "rpc/VornRpcClient.hpp"

namespace vorn {
namespace {

using platform::UniqueFd;

// A connected loopback pair: {launcher side, daemon side}.
std::pair<UniqueFd, UniqueFd> loopbackPair() {
  // The port is left at 0, so the kernel picks a free one at bind; getsockname then writes it back
  // into addr, which the connect below reuses.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // One thread can connect and then accept: the kernel completes the handshake into the listener's
  // backlog, so connect returns before accept4 runs.
  if (::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    throw std::runtime_error("cannot connect");
  }
  UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  // Turns off Nagle's delay on the launcher side, so the short request lines leave at once.
  int one = 1;
  ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {std::move(client), std::move(server)};
}

// The daemon's output for one iteration: Print records totalling about 8 MiB of text, then the
// reply to RunCommand.
std::string daemonOutput(std::size_t textBytes) {
  // One byte is kept for the newline, so textBytes must be at least 1; 0 would wrap around to a
  // huge size.
  std::string text(textBytes - 1, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = 'a' + static_cast<char>(i % 26);
  text += '\n';
  // Encoding escapes the newline inside the text, so the raw one appended here is the only line
  // end in the record.
  std::string line = VornRpcServerToClient::reader(json::jsonValue())
                         .encode(VornRpcServerToClient::Stdout{RpcConsole::Print{text}}) +
                     "\n";
  std::string out;
  // Counts text bytes, not encoded ones: 80 gives 104,858 records, 8192 gives 1,024.
  for (std::size_t total = 0; total < (std::size_t{8} << 20); total += textBytes) out += line;
  return out + R"({"$type":"Response","data":[1,{"exitCode":0}]})" + "\n";
}

// What a forwarding stream does with a text: write(2) until all of it is out.
void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) throw std::runtime_error("write failed");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

UniqueFd devNull() { return UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }

void BM_ForwardPrintRecords(benchmark::State& state) {
  const std::string output = daemonOutput(static_cast<std::size_t>(state.range(0)));
  UniqueFd sink = devNull();
  using Client = VornRpcClient<DaemonRpc::ClientToServer, DaemonRpc::ServerToClient>;
  // The peer sends only Stdout records and a Response, so a request arriving here means the
  // exchange went wrong.
  struct NoRequests : VornRpcChannel<DaemonRpc::ServerToClient> {
    Replies<DaemonRpc::ServerToClient> apply(const DaemonRpc::ServerToClient&) override {
      throw IllegalState("no requests here");
    }
  };
  auto handler = std::make_shared<NoRequests>();
  for (auto _ : state) {
    auto [launcher, daemon] = loopbackPair();
    // The peer needs its own thread because the output exceeds what the socket buffers can be
    // relied on to hold, so writer and reader must run together.
    std::thread peer([&, fd = std::move(daemon)] {
      platform::LineReader in{UniqueFd(::dup(fd.get()))};
      // Both request lines are consumed before the peer closes; on Linux, closing a socket with
      // unread input resets the connection and can lose output still in flight.
      in.readLine();  // Initialize
      in.readLine();  // Ask(RunCommand)
      platform::writeAllToFd(fd.get(), output, "peer");
    });
    // std::move is only a cast here, so dup sees an open descriptor whichever argument is
    // evaluated first.
    auto transport = std::make_unique<VornRpcWireTransport>(
        "DaemonRpcClient", UniqueFd(::dup(launcher.get())), std::move(launcher));
    auto forward = [fd = sink.get()](const RpcConsole::Message& m) {
      if (auto* p = std::get_if<RpcConsole::Print>(&m)) writeAll(fd, p->s);
    };
    auto client = Client::create(
        Initialize{}, std::move(transport), Logger::discard(), forward, forward, handler,
        Initialize::codec(), DaemonRpc::clientToServerCodec(), DaemonRpc::serverToClientCodec());
    benchmark::DoNotOptimize(client->apply(DaemonRpc::RunCommand{}));
    client->close();
    peer.join();
  }
  // Counts the encoded bytes, JSON framing and reply included, as the raw copy does, so the two
  // rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

void BM_RawCopySameBytes(benchmark::State& state) {
  const std::string output = daemonOutput(static_cast<std::size_t>(state.range(0)));
  UniqueFd sink = devNull();
  std::vector<char> buffer(8192);
  for (auto _ : state) {
    auto [launcher, daemon] = loopbackPair();
    std::thread peer(
        [&, fd = std::move(daemon)] { platform::writeAllToFd(fd.get(), output, "peer"); });
    for (;;) {
      ssize_t n = ::read(launcher.get(), buffer.data(), buffer.size());
      // End of stream comes when the peer thread ends and its lambda, which owns the daemon
      // socket, is destroyed.
      if (n <= 0) break;
      writeAll(sink.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

// Wall time is used because the work is shared with the peer thread, which the main thread's CPU
// time would leave out.
BENCHMARK(BM_ForwardPrintRecords)->Arg(80)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCopySameBytes)->Arg(80)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
