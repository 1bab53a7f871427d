#include "records/Initialize.hpp"

#include "shared/RecordText.hpp"

namespace vorn {

std::string Initialize::toString() const {
  return RecordText::fields("Initialize", interactive, clientPid, clientVornVersion,
                            clientJavaVersion, clientJvmOpts, args, env, userSpecifiedProperties,
                            vornRepositories);
}

namespace {

void appendTexts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    json::appendCompactString(out, texts[i]);
  }
  out += ']';
}

}  // namespace

std::string Initialize::jsonLine() const {
  std::string out;
  out.reserve(256 + 64 * env.size());
  out += R"({"interactive":)";
  out += interactive ? "true" : "false";
  out += R"(,"clientPid":)";
  out += json::dumpCompact(json::int64().write(clientPid));  // a text past 2^53
  out += R"(,"clientVornVersion":)";
  json::appendCompactString(out, clientVornVersion);
  out += R"(,"clientJavaVersion":)";
  json::appendCompactString(out, clientJavaVersion);
  out += R"(,"clientJvmOpts":)";
  appendTexts(out, clientJvmOpts);
  out += R"(,"args":)";
  appendTexts(out, args);
  out += R"(,"env":{)";
  bool first = true;
  for (const auto& [name, value] : env) {
    if (!first) out += ',';
    first = false;
    json::appendCompactString(out, name);
    out += ':';
    json::appendCompactString(out, value);
  }
  out += R"(},"userSpecifiedProperties":)";
  if (userSpecifiedProperties.empty()) {
    out += "{}";
  } else {  // a repeated name keeps its first place and its last value: the codec's rule
    using Properties = std::vector<std::pair<std::string, std::string>>;
    out += json::dumpCompact(json::map<Properties>(json::text()).write(userSpecifiedProperties));
  }
  out += R"(,"vornRepositories":)";
  appendTexts(out, vornRepositories);
  out += '}';
  return out;
}

const json::Codec<Initialize>& Initialize::codec() {
  using Properties = std::vector<std::pair<std::string, std::string>>;
  static const auto c = json::record<Initialize>(
      json::field("interactive", &Initialize::interactive),
      json::field("clientPid", &Initialize::clientPid),
      json::field("clientVornVersion", &Initialize::clientVornVersion),
      json::field("clientJavaVersion", &Initialize::clientJavaVersion),
      json::field("clientJvmOpts", &Initialize::clientJvmOpts),
      json::field("args", &Initialize::args),
      json::field("env", &Initialize::env, json::map<EnvMap>(json::text())),
      json::field("userSpecifiedProperties", &Initialize::userSpecifiedProperties,
                  json::map<Properties>(json::text())),
      json::field("vornRepositories", &Initialize::vornRepositories));
  return c;
}

}  // namespace vorn
