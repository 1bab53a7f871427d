/*
 * Compares, prints and stores the settings a daemon was launched with. Writing and reading share
 * one codec, so the stored text and the text read back have the same members. `asStored` passes a
 * value through both, which gives it the form a stored one has before the two are compared field
 * by field.
 */
#include "daemon/DaemonConfig.hpp"

#include <functional>

#include "shared/Text.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::ServerLauncher {

namespace {

// An empty list gives "List()". Items are joined as they are, so one that contains ", " looks like
// two; the text is for messages, not for reading back.
std::string listText(const std::vector<std::string>& items) {
  return "List(" + Text::join(items, ", ") + ")";
}

}  // namespace

// An empty result means the two match. Lists are compared element by element, so the same options
// in another order count as a change.
std::vector<std::string> DaemonConfig::checkMismatchAgainst(const DaemonConfig& current) const {
  std::vector<std::string> out;
  if (vornVersion != current.vornVersion) {
    out.push_back("Vorn version changed (" + vornVersion + " -> " + current.vornVersion + ")");
  }
  if (javaVersion != current.javaVersion) {
    out.push_back("Java version changed (" + javaVersion + " -> " + current.javaVersion + ")");
  }
  if (jvmOpts != current.jvmOpts) {
    out.push_back("JVM options changed (" + listText(jvmOpts) + " -> " + listText(current.jvmOpts) +
                  ")");
  }
  if (vornRepositories != current.vornRepositories) {
    out.push_back("Vorn repositories changed (" + listText(vornRepositories) + " -> " +
                  listText(current.vornRepositories) + ")");
  }
  return out;
}

std::string DaemonConfig::toString() const {
  return "DaemonConfig(" + vornVersion + "," + javaVersion + "," + listText(jvmOpts) + "," +
         listText(vornRepositories) + ")";
}

const json::Codec<DaemonConfig>& daemonConfigCodec() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const auto codec =
      json::record<DaemonConfig>(json::field("vornVersion", &DaemonConfig::vornVersion),
                                 json::field("javaVersion", &DaemonConfig::javaVersion),
                                 json::field("jvmOpts", &DaemonConfig::jvmOpts),
                                 json::field("vornRepositories", &DaemonConfig::vornRepositories));
  return codec;
}

std::string DaemonConfig::toJsonText() const {
  return json::dumpPretty(daemonConfigCodec().write(*this));
}

DaemonConfig DaemonConfig::fromJsonText(const std::string& text) {
  return daemonConfigCodec().decode(text);
}

DaemonConfig DaemonConfig::asStored() const { return fromJsonText(toJsonText()); }

}  // namespace vorn::ServerLauncher
