#include "records/DaemonRpcResults.hpp"

#include "shared/RecordText.hpp"

namespace vorn::DaemonRpc {

std::string StdinResult::toString() const {
  std::vector<int32_t> signedBytes(bytes.begin(), bytes.end());
  for (auto& b : signedBytes) b = static_cast<int8_t>(b);
  return RecordText::fields("StdinResult", signedBytes, eof);
}

const json::Codec<StdinResult>& StdinResult::codec() {
  static const auto c =
      json::record<StdinResult>(json::field("bytes", &StdinResult::bytes),
                                json::field("eof", &StdinResult::eof).withDefault(false));
  return c;
}

std::string SubprocessResult::toString() const {
  return RecordText::fields("SubprocessResult", exitCode);
}

const json::Codec<SubprocessResult>& SubprocessResult::codec() {
  static const auto c =
      json::record<SubprocessResult>(json::field("exitCode", &SubprocessResult::exitCode));
  return c;
}

std::string TerminalDimsResult::toString() const {
  return RecordText::fields("TerminalDimsResult", width, height);
}

const json::Codec<TerminalDimsResult>& TerminalDimsResult::codec() {
  static const auto c =
      json::record<TerminalDimsResult>(json::field("width", &TerminalDimsResult::width),
                                       json::field("height", &TerminalDimsResult::height));
  return c;
}

}  // namespace vorn::DaemonRpc
