#include "resolver/cache/Credentials.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "shared/Error.hpp"
#include "shared/PropertiesText.hpp"

namespace vorn::resolver::Credentials {
namespace {

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const std::string* nonEmpty(const EnvMap& env, std::string_view name) {
  const std::string* v = env.find(name);
  return v && !v->empty() ? v : nullptr;
}

std::vector<DirectCredentials> fromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parseProperties(text.str());
}

}  // namespace

std::vector<DirectCredentials> parseInline(const std::string& text) {
  std::vector<DirectCredentials> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    auto blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    std::string host = line.substr(0, blank);
    std::string secret = trim(line.substr(blank));
    // "host(realm)": the realm is not needed to pick the credentials.
    if (auto paren = host.find('('); paren != std::string::npos) host = host.substr(0, paren);
    auto colon = secret.find(':');
    if (host.empty() || colon == std::string::npos) continue;
    out.push_back({host, {secret.substr(0, colon), secret.substr(colon + 1)}});
  }
  return out;
}

std::vector<DirectCredentials> parseProperties(const std::string& text) {
  // The file is a Java properties file, often written by tools that escape ":" and "=" inside
  // passwords ("p\\:w"), so it is read by the full properties rules.
  PropertiesText::Table table;
  try {
    table = PropertiesText::parse(text);
  } catch (const InvalidArgument&) {
    return {};  // a malformed escape: the file is unusable, as if it were missing
  }
  std::map<std::string, std::map<std::string, std::string>> byName;
  for (const auto& [key, value] : table) {
    auto dot = key.rfind('.');
    if (dot == std::string::npos) continue;
    byName[key.substr(0, dot)][key.substr(dot + 1)] = value;
  }
  std::vector<DirectCredentials> out;
  for (const auto& [name, fields] : byName) {
    auto host = fields.find("host");
    auto user = fields.find("username");
    auto pass = fields.find("password");
    if (host == fields.end() || user == fields.end() || pass == fields.end()) continue;
    out.push_back({host->second, {user->second, pass->second}});
  }
  return out;
}

std::vector<DirectCredentials> fromEnv(const EnvMap& env) {
  if (const std::string* v = nonEmpty(env, "COURSIER_CREDENTIALS")) {
    std::string value = trim(*v);
    if (value.rfind("file:", 0) == 0) return fromFile(value.substr(5));
    if (value.rfind('/', 0) == 0) return fromFile(value);
    return parseInline(value);
  }
  std::filesystem::path dir;
  if (const std::string* v = nonEmpty(env, "COURSIER_CONFIG_DIR")) {
    dir = *v;
  } else if (const std::string* x = nonEmpty(env, "XDG_CONFIG_HOME")) {
    dir = std::filesystem::path(*x) / "coursier";
  } else if (const std::string* h = nonEmpty(env, "HOME")) {
    dir = std::filesystem::path(*h) / ".config" / "coursier";
  } else {
    return {};
  }
  return fromFile(dir / "credentials.properties");
}

std::optional<Authentication> forHost(const std::vector<DirectCredentials>& all,
                                      const std::string& host) {
  for (const auto& c : all) {
    if (lower(c.host) == lower(host)) return c.authentication;
  }
  return std::nullopt;
}

}  // namespace vorn::resolver::Credentials
