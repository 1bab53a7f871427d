// The launcher's end of the RPC channel. After a one-way initialisation line it sends one
// request at a time and, while it waits for the reply, serves everything else the peer sends:
// console output, log records and the peer's own requests (answered before the next line is
// read). Replies carry no identifiers, so apply() must not run on two threads at once.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "rpc/ConsoleLineShortcut.hpp"
#include "rpc/Logger.hpp"
#include "rpc/RpcConsole.hpp"
#include "rpc/RpcLogger.hpp"
#include "rpc/RpcThrowable.hpp"
#include "rpc/VornRpcChannel.hpp"
#include "rpc/VornRpcClientToServer.hpp"
#include "rpc/VornRpcServerToClient.hpp"
#include "rpc/VornRpcWireTransport.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Result.hpp"
#include "shared/TypeTraits.hpp"

namespace vorn {

namespace rpc {
// "Vorn daemon terminated unexpectedly. Connection <name>".
std::string terminatedUnexpectedlyText(const VornRpcWireTransport& transport);
// The error for an envelope line, or an envelope field, that held JSON null.
IllegalState nullMessageError(const VornRpcWireTransport& transport, const char* what);
}  // namespace rpc

template <class ClientToServer, class ServerToClient>
class VornRpcClient {
 public:
  using Console = std::function<void(const RpcConsole::Message&)>;

  // Writes `initialize` bare as the first line (no envelope, no reply), reads nothing and
  // returns the client, which owns the transport.
  template <class Init>
  static std::unique_ptr<VornRpcClient> create(
      const Init& initialize, std::unique_ptr<VornRpcWireTransport> wireTransport,
      std::shared_ptr<Logger::Actions> log, Console stdoutHandler, Console stderrHandler,
      std::shared_ptr<VornRpcChannel<ServerToClient>> serverMessageHandler,
      const json::Codec<Init>& initializeCodec, json::Codec<ClientToServer> clientToServerCodec,
      json::Codec<ServerToClient> serverToClientCodec) {
    return create(initializeCodec.encode(initialize), std::move(wireTransport), std::move(log),
                  std::move(stdoutHandler), std::move(stderrHandler),
                  std::move(serverMessageHandler), std::move(clientToServerCodec),
                  std::move(serverToClientCodec));
  }
  // The same with the first line already rendered (its JSON text, no line end).
  static std::unique_ptr<VornRpcClient> create(
      std::string_view initializeLine, std::unique_ptr<VornRpcWireTransport> wireTransport,
      std::shared_ptr<Logger::Actions> log, Console stdoutHandler, Console stderrHandler,
      std::shared_ptr<VornRpcChannel<ServerToClient>> serverMessageHandler,
      json::Codec<ClientToServer> clientToServerCodec,
      json::Codec<ServerToClient> serverToClientCodec) {
    wireTransport->write(initializeLine);
    return std::unique_ptr<VornRpcClient>(
        new VornRpcClient(std::move(wireTransport), std::move(clientToServerCodec),
                          std::move(serverMessageHandler), std::move(serverToClientCodec),
                          std::move(stdoutHandler), std::move(stderrHandler), std::move(log)));
  }

  // Sends `request` (a member of ClientToServer) in an Ask and serves the peer until the reply.
  // Throws: IllegalState "Vorn daemon terminated unexpectedly. Connection <name>" at end of
  // input; json::JsonReadError for a line or payload that does not decode; the peer's error as
  // a Result<>::SerializedException chain; a fatal error of the handler unchanged.
  template <VornRpcChannelMessage M>
  typename M::Response apply(const M& request);

  // Closes the transport (reader first).
  void close() { wireTransport_->close(); }

  VornRpcWireTransport& wireTransport() { return *wireTransport_; }

 private:
  VornRpcClient(std::unique_ptr<VornRpcWireTransport> wireTransport,
                json::Codec<ClientToServer> clientToServerCodec,
                std::shared_ptr<VornRpcChannel<ServerToClient>> handler,
                json::Codec<ServerToClient> serverToClientCodec, Console stdoutHandler,
                Console stderrHandler, std::shared_ptr<Logger::Actions> log)
      : wireTransport_(std::move(wireTransport)),
        askWriter_(VornRpcClientToServer::writer(std::move(clientToServerCodec))),
        currentServerMessageHandler_(std::move(handler)),
        serverToClientCodec_(std::move(serverToClientCodec)),
        stdout_(std::move(stdoutHandler)),
        stderr_(std::move(stderrHandler)),
        log_(std::move(log)) {}

  static const json::Codec<std::optional<VornRpcServerToClient::Message<json::Json>>>&
  envelopeReader() {
    static const auto c = json::optional(VornRpcServerToClient::jsonReader());
    return c;
  }

  template <class R>
  R awaitForResponse(const json::Codec<R>& replyCodec) {
    namespace S = VornRpcServerToClient;
    const std::function<void(const std::string&)> debug = [this](const std::string& text) {
      logDebug(text);
    };
    for (;;) {
      auto raw = wireTransport_->readNonEmptyLine(debug);
      if (!raw) throw IllegalState(rpc::terminatedUnexpectedlyText(*wireTransport_));
      if (forwardConsoleLine(*raw)) continue;
      auto line = wireTransport_->decodeLine(*raw, envelopeReader());
      if (!line) throw rpc::nullMessageError(*wireTransport_, "a message");
      auto& envelope = *line;
      if (auto* response = std::get_if<S::Response<json::Json>>(&envelope)) {
        if (!response->data) throw rpc::nullMessageError(*wireTransport_, "Response data");
        if (response->data->index() == 0) {
          throw Result<>::SerializedException::from(std::get<0>(*response->data).exceptions);
        }
        json::JsonPath path;
        auto inData = path.key("data");
        auto inValue = path.index(1);
        return replyCodec.read(std::get<1>(*response->data), path);
      } else if (auto* ask = std::get_if<S::Ask<json::Json>>(&envelope)) {
        json::JsonPath path;
        auto inData = path.key("data");
        handleServerMessage(serverToClientCodec_.read(ask->data, path));
      } else if (auto* log = std::get_if<S::Log>(&envelope)) {
        if (!log->message) throw rpc::nullMessageError(*wireTransport_, "Log message");
        handleServerLog(*log->message);
      } else if (auto* out = std::get_if<S::Stdout>(&envelope)) {
        if (!out->msg) throw rpc::nullMessageError(*wireTransport_, "Stdout msg");
        stdout_(*out->msg);
      } else {
        auto& err = std::get<S::Stderr>(envelope);
        if (!err.msg) throw rpc::nullMessageError(*wireTransport_, "Stderr msg");
        stderr_(*err.msg);
      }
    }
  }

  // Console output is nearly all the traffic: a canonical console line goes to its handler
  // straight from the read buffer, its text decoded into a buffer kept from line to line.
  bool forwardConsoleLine(std::string_view line) {
    consoleText_.clear();
    const rpc::ConsoleLine kind = rpc::scanConsoleLine(line, consoleText_);
    if (kind == rpc::ConsoleLine::kOther) return false;
    const bool toStdout =
        kind == rpc::ConsoleLine::kStdoutPrint || kind == rpc::ConsoleLine::kStdoutFlush;
    const Console& to = toStdout ? stdout_ : stderr_;
    if (kind == rpc::ConsoleLine::kStdoutFlush || kind == rpc::ConsoleLine::kStderrFlush) {
      to(RpcConsole::Flush{});
      return true;
    }
    RpcConsole::Message message(RpcConsole::Print{std::move(consoleText_)});
    to(message);
    consoleText_ = std::move(std::get<RpcConsole::Print>(message).s);  // keeps its capacity
    return true;
  }

  // Answers one request of the peer before the loop reads on; an ordinary error of the handler
  // becomes the failure side of the answer.
  void handleServerMessage(const ServerToClient& request) {
    std::visit(
        [&](const auto& member) {
          using M = std::decay_t<decltype(member)>;
          using R = typename M::Response;
          constexpr std::size_t idx = variantIndex<ServerToClient, M>();
          auto outcome = NonFatal::Try([&]() -> R {
            auto reply = currentServerMessageHandler_->apply(request);
            if (reply.index() != idx) {
              throw IllegalState("Handler answered " + member.toString() +
                                 " with the reply of another request");
            }
            return std::get<idx>(std::move(reply));
          });
          json::FailureOrValue<RpcThrowable, R> data =
              outcome.isSuccess()
                  ? json::FailureOrValue<RpcThrowable, R>(std::in_place_index<1>,
                                                          std::move(outcome).get())
                  : json::FailureOrValue<RpcThrowable, R>(
                        std::in_place_index<0>, RpcThrowable::fromThrowable(outcome.error()));
          using Envelope = VornRpcClientToServer::Message<R>;
          wireTransport_->writeSerialized(
              Envelope(VornRpcClientToServer::Response<R>{std::move(data)}),
              VornRpcClientToServer::writer(member.responseRw()));
        },
        request);
  }

  void handleServerLog(const RpcLogger::Message& message) {
    std::visit(
        [&](const auto& m) {
          using K = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<K, RpcLogger::Error>) {
            log_->error(m.s);
          } else if constexpr (std::is_same_v<K, RpcLogger::Warn>) {
            log_->warn(m.s);
          } else if constexpr (std::is_same_v<K, RpcLogger::Info>) {
            log_->info(m.s);
          } else if constexpr (std::is_same_v<K, RpcLogger::Debug>) {
            log_->debug(m.s);
          } else {
            static_assert(std::is_same_v<K, RpcLogger::Ticker>);
            log_->ticker(m.s);
          }
        },
        message);
  }

  void logDebug(const std::string& text) {
    log_->debug("[RPC:" + wireTransport_->name() + "] " + text);
  }

  std::unique_ptr<VornRpcWireTransport> wireTransport_;
  json::Codec<VornRpcClientToServer::Message<ClientToServer>> askWriter_;
  std::shared_ptr<VornRpcChannel<ServerToClient>> currentServerMessageHandler_;
  json::Codec<ServerToClient> serverToClientCodec_;
  Console stdout_;
  Console stderr_;
  std::shared_ptr<Logger::Actions> log_;
  std::string consoleText_;
};

// Out of the class, so not inline: a program may instantiate it once (extern template) instead
// of in every file that calls it, each of which then compiled the whole exchange loop again.
template <class ClientToServer, class ServerToClient>
template <VornRpcChannelMessage M>
typename M::Response VornRpcClient<ClientToServer, ServerToClient>::apply(const M& request) {
  using Envelope = VornRpcClientToServer::Message<ClientToServer>;
  wireTransport_->writeSerialized(
      Envelope(VornRpcClientToServer::Ask<ClientToServer>{ClientToServer(request)}), askWriter_);
  return awaitForResponse<typename M::Response>(request.responseRw());
}

}  // namespace vorn
