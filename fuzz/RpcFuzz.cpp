// Arbitrary bytes as the daemon's side of the connection: first each line through the envelope
// reader and the decoding of every envelope kind's payload, then the whole byte stream through
// the client's wait loop over a socket pair. Any error is fine; a crash, a hang or unbounded
// memory is a finding.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "platform/LineIo.hpp"
#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "rpc/ConsoleLineShortcut.hpp"
#include "rpc/VornRpcClient.hpp"

namespace {

using namespace vorn;

// The console-line shortcut must agree with the general reader on every line it accepts.
void compareShortcut(const std::string& line) {
  // The shortcut gets a copy so that a change to its argument shows, even when it declines the
  // line.
  std::string copy = line;
  auto quick = rpc::readConsoleLine(copy);
  if (copy != line) __builtin_trap();
  if (!quick) return;
  std::optional<VornRpcServerToClient::Message<json::Json>> general;
  try {
    general = json::optional(VornRpcServerToClient::jsonReader()).decode(line);
  } catch (const std::exception&) {
    __builtin_trap();  // accepted a line the general reader refuses
  }
  // `quick` holds a value here, so an empty `general` traps as well.
  if (general != quick) __builtin_trap();
}

void decodeLine(const std::string& line) {
  compareShortcut(line);
  try {
    auto envelope = json::optional(VornRpcServerToClient::jsonReader()).decode(line);
    if (!envelope) return;
    if (auto* ask = std::get_if<VornRpcServerToClient::Ask<json::Json>>(&*envelope)) {
      auto request = DaemonRpc::serverToClientCodec().read(ask->data);
      (void)DaemonRpc::toString(request);
      (void)json::dumpCompact(DaemonRpc::serverToClientCodec().write(request));
    } else if (auto* r = std::get_if<VornRpcServerToClient::Response<json::Json>>(&*envelope)) {
      if (!r->data) return;
      // Index 1 is the success payload, index 0 the failure. The payload does not say which
      // request it answers, so it is tried as three result types in turn; the first one that
      // throws skips the rest.
      if (r->data->index() == 1) {
        (void)RunCommandResult::codec().read(std::get<1>(*r->data)).toString();
        (void)DaemonRpc::StdinResult::codec().read(std::get<1>(*r->data));
        (void)DaemonRpc::TerminalDimsResult::codec().read(std::get<1>(*r->data));
      } else {
        auto thrown = RpcThrowable::fromThrowable(std::make_exception_ptr(
            Result<>::SerializedException::from(std::get<0>(*r->data).exceptions)));
        (void)RpcThrowable::codec().encode(thrown);
      }
    } else {
      (void)std::visit([](const auto& e) { return e.toString(); }, *envelope);
    }
  } catch (const std::exception&) {
  }
}

class Answers : public VornRpcChannel<DaemonRpc::ServerToClient> {
 public:
  Replies<DaemonRpc::ServerToClient> apply(const DaemonRpc::ServerToClient& input) override {
    // Requests of index 0 and 1 get a fixed reply; any other, such as index 2, throws, so the
    // client also meets a handler that fails.
    switch (input.index()) {
      case 0:
        return DaemonRpc::SubprocessResult{3};
      case 1:
        return DaemonRpc::StdinResult{{1, 255}, false};
      default:
        throw IllegalState("no terminal");
    }
  }
};

void runClient(const uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  platform::UniqueFd client(fds[0]);
  platform::UniqueFd peer(fds[1]);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Writing needs its own thread: a stream larger than the socket buffer blocks until the client
  // reads. Shutting down only the write half gives the client an end of stream while its requests
  // can still be drained.
  std::thread writer([&] {
    try {
      platform::writeAllToFd(peer.get(), bytes, "peer");
    } catch (const std::exception&) {
    }
    ::shutdown(peer.get(), SHUT_WR);
  });
  std::thread drain([&] {
    char buf[4096];
    while (::read(peer.get(), buf, sizeof buf) > 0) {
    }
  });
  using Client = VornRpcClient<DaemonRpc::ClientToServer, DaemonRpc::ServerToClient>;
  {
    // Both descriptors refer to one socket, so the drain thread sees the end only once both are
    // closed or the socket is shut down. make_unique takes references, so `client` still holds its
    // descriptor when ::dup runs.
    auto transport = std::make_unique<VornRpcWireTransport>(
        "DaemonRpcClient", platform::UniqueFd(::dup(client.get())), std::move(client));
    auto ignore = [](const RpcConsole::Message&) {};
    auto c = Client::create(Initialize{}, std::move(transport), Logger::discard(), ignore, ignore,
                            std::make_shared<Answers>(), Initialize::codec(),
                            DaemonRpc::clientToServerCodec(), DaemonRpc::serverToClientCodec());
    try {
      // Repeated calls let later ones read what an earlier reply left in the stream; the first
      // exception ends the loop.
      for (int i = 0; i < 4; ++i) (void)c->apply(DaemonRpc::RunCommand{});
    } catch (const std::exception&) {
    }
    c->close();  // ends the drain thread's input
  }
  // Both threads use `peer`, and the writer `bytes`, by reference, so they must end before these
  // locals go.
  writer.join();
  drain.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  // The extra step at i == size ends a last line without a terminator. For "ab\r\ncd", i = 2 gives
  // "ab", i = 3 finds an empty line and skips it, and i = 6 gives "cd".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (i > start) decodeLine(platform::sanitizeUtf8(std::string(text.substr(start, i - start))));
      start = i + 1;
    }
  }
  // The client gets the raw bytes, without the UTF-8 repair the single lines went through.
  runClient(data, size);
  return 0;
}
