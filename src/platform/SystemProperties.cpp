/*
 * Keeps one process-wide table of named texts behind a mutex. The first operation to run fills it
 * from the machine, the user database, the environment and the working folder. After that, each
 * operation locks the table while it works, and readers get copies, so nothing outside refers into
 * it.
 */
#include "platform/SystemProperties.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/Machine.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::SystemProperties {

namespace {

EnvMap runtimeEntries() {
  EnvMap e;
  const platform::MachineName& machine = platform::machineName();
  e.set("os.name", platform::MachineNaming::javaOsName(machine));
  e.set("os.arch", platform::MachineNaming::javaOsArch(machine));
  e.set("os.version", machine.release);

  std::string home;
  std::string user;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // The found strings point into buf, so they are copied before it goes away. No entry for the
  // user leaves both empty, and the fallbacks below apply: environment first, then "?".
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
    home = found->pw_dir ? found->pw_dir : "";
    user = found->pw_name ? found->pw_name : "";
  }
  if (home.empty()) {
    const char* h = std::getenv("HOME");
    home = h ? h : "?";
  }
  if (user.empty()) {
    const char* u = std::getenv("USER");
    user = u ? u : "?";
  }
  e.set("user.home", home);
  std::string cwd;
  std::vector<char> dir(4096);
  // On failure user.dir becomes an empty text.
  if (::getcwd(dir.data(), dir.size())) cwd = dir.data();
  e.set("user.dir", cwd);
  e.set("user.name", user);
  e.set("file.separator", "/");
  e.set("path.separator", ":");
  e.set("line.separator", "\n");
  return e;
}

struct Table {
  std::mutex mutex;
  EnvMap entries = runtimeEntries();
};

// Built on first use, and the language makes concurrent first callers wait for it.
Table& table() {
  static Table t;
  return t;
}

}  // namespace

std::optional<std::string> get(const std::string& name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const std::string* value = t.entries.find(name);
  if (!value) return std::nullopt;
  return *value;
}

void set(const std::string& name, std::string value) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.entries.set(name, std::move(value));
}

bool remove(const std::string& name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.entries.erase(name);
}

std::vector<std::pair<std::string, std::string>> snapshot() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.entries.entries();
}

}  // namespace vorn::SystemProperties
