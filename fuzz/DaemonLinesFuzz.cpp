// Arbitrary bytes as what the daemon sends after the launcher's Ask, read as the launcher reads
// them: the daemon client over a socket pair, console records forwarded through the console
// forwarders (to /dev/null), a failure reply rebuilt as an error chain and reported. Each line
// is also checked to read the same through the console-line scanner and the general reader.
//
// So that a small input can stand for a large line (a reply of thousands of causes, an object
// of thousands of keys), "<<N|piece>>" in the input stands for N copies of piece joined by
// commas (N up to 20,000; the whole input grows to 4 MiB at most: under the sanitizers a larger
// line takes longer than the run's time limit per input, and the unit tests hold the sizes of
// the real faults). "{{N}}" in piece is the copy's number.
//
// Any error of the vorn::Error family is fine; a crash, a stack overflow, a hang, an exception
// outside the family or memory past the fuzzer's limit is a finding.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "FuzzSupport.hpp"
#include "exchange/ConsoleForwarder.hpp"
#include "exchange/DaemonRpc.hpp"
#include "rpc/ConsoleLineShortcut.hpp"
#include "shared/Result.hpp"

namespace {

using namespace vorn;

constexpr std::size_t kMaxCopies = 20000;
constexpr std::size_t kMaxExpanded = std::size_t{4} << 20;

std::string copyOf(std::string_view piece, std::size_t number) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t mark = piece.find("{{N}}", at);
    out.append(piece.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    out += std::to_string(number);
    at = mark + 5;
  }
}

// The input with every "<<N|piece>>" written out.
std::string expand(std::string_view in) {
  std::string out;
  std::size_t at = 0;
  while (at < in.size()) {
    std::size_t open = in.find("<<", at);
    std::size_t bar = open == std::string_view::npos ? open : in.find('|', open);
    std::size_t close = bar == std::string_view::npos ? bar : in.find(">>", bar);
    if (close == std::string_view::npos) break;
    std::size_t count = 0;
    bool digits = bar > open + 2;
    for (std::size_t i = open + 2; i < bar && digits; ++i) {
      digits = in[i] >= '0' && in[i] <= '9' && count <= kMaxCopies;
      if (digits) count = count * 10 + static_cast<std::size_t>(in[i] - '0');
    }
    out.append(in.substr(at, open - at));
    if (!digits || count > kMaxCopies) {
      out.append(in.substr(open, close + 2 - open));
    } else {
      std::string_view piece = in.substr(bar + 1, close - bar - 1);
      for (std::size_t i = 0; i < count && out.size() < kMaxExpanded; ++i) {
        if (i > 0) out += ',';
        out += copyOf(piece, i);
      }
    }
    at = close + 2;
    if (out.size() >= kMaxExpanded) return out.substr(0, kMaxExpanded);
  }
  out.append(in.substr(std::min(at, in.size())));
  return out.size() > kMaxExpanded ? out.substr(0, kMaxExpanded) : out;
}

// The scanner must give what the general reader gives for every line it takes.
void compareReaders(std::string_view stream) {
  static const auto general = json::optional(VornRpcServerToClient::jsonReader());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= stream.size(); ++i) {
    if (i != stream.size() && stream[i] != '\n' && stream[i] != '\r') continue;
    std::string_view line = stream.substr(start, i - start);
    start = i + 1;
    auto quick = rpc::readConsoleLine(line);
    if (!quick) continue;
    std::optional<VornRpcServerToClient::Message<json::Json>> slow;
    if (!fuzz::expectErrorFamily("the general reader", [&] { slow = general.decode(line); })) {
      fuzz::finding("the scanner took a line the general reader refuses");
    }
    if (slow != quick) fuzz::finding("the scanner and the general reader disagree");
  }
}

int devNull() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

void forward(ConsoleForwarder& to, const RpcConsole::Message& message) {
  if (const auto* p = std::get_if<RpcConsole::Print>(&message)) {
    to.print(p->s);
  } else {
    to.flush();
  }
}

// The launcher's side of one connection whose daemon sends `stream` and then closes.
void runLauncherSide(const std::string& stream) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  platform::UniqueFd launcher(fds[0]);
  platform::UniqueFd daemon(fds[1]);
  std::thread peer([&] {
    try {
      platform::writeAllToFd(daemon.get(), stream, "daemon");
    } catch (const Error&) {
    }
    ::shutdown(daemon.get(), SHUT_WR);
    char buf[4096];
    while (::read(daemon.get(), buf, sizeof buf) > 0) {
    }
  });
  {
    ConsoleForwarder out(devNull());
    ConsoleForwarder err(devNull());
    auto client = DaemonRpc::createClient(
        Initialize{}, platform::UniqueFd(::dup(launcher.get())), std::move(launcher),
        [&](const RpcConsole::Message& m) { forward(out, m); },
        [&](const RpcConsole::Message& m) { forward(err, m); },
        [](const DaemonRpc::RunSubprocess&) { return DaemonRpc::SubprocessResult{0}; });
    for (int i = 0; i < 3; ++i) {
      fuzz::expectErrorFamily("the daemon client", [&] {
        try {
          (void)client->apply(DaemonRpc::RunCommand{});
        } catch (const Result<>::SerializedException&) {
          // What the launcher prints for a failure reply; the chain is released after it.
          (void)stackTraceText(std::current_exception());
        }
      });
    }
    client->close();
  }
  peer.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string stream = expand(std::string_view(reinterpret_cast<const char*>(data), size));
  compareReaders(stream);
  runLauncherSide(stream);
  return 0;
}
