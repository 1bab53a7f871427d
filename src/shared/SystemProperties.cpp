/*
 * Keeps one process-wide table of named text properties, filled from the operating system on first
 * use and changeable afterwards. Whichever of get, set, remove or snapshot runs first builds the
 * table; each then holds its mutex while searching or copying. Results leave by value, so a caller
 * keeps no reference into the table once the lock is released.
 */
#include "shared/SystemProperties.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vorn::SystemProperties {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string archName(const std::string& machine) {
  // The names a Java runtime reports, so properties read the same on both sides of the wire.
  if (machine == "x86_64") return "amd64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return "x86";
  }
  // Other names, such as "aarch64", pass through unchanged.
  return machine;
}

Entries runtimeEntries() {
  Entries e;
  struct utsname uts {};
  const bool haveUts = ::uname(&uts) == 0;
  e.emplace_back("os.name", haveUts ? uts.sysname : "Linux");
  e.emplace_back("os.arch", haveUts ? archName(uts.machine) : "");
  e.emplace_back("os.version", haveUts ? uts.release : "");

  std::string home;
  std::string user;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are checked. The strings in `pw`
  // point into `buf`, hence the copies.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
    home = found->pw_dir ? found->pw_dir : "";
    user = found->pw_name ? found->pw_name : "";
  }
  // HOME stands in for a missing directory, then "?"; a HOME that is set but empty stays "".
  if (home.empty()) {
    const char* h = std::getenv("HOME");
    home = h ? h : "?";
  }
  if (user.empty()) {
    const char* u = std::getenv("USER");
    user = u ? u : "?";
  }
  e.emplace_back("user.home", home);
  std::string cwd;
  std::vector<char> dir(4096);
  // The directory at first use: a later chdir does not show here, and a failure leaves "".
  if (::getcwd(dir.data(), dir.size())) cwd = dir.data();
  e.emplace_back("user.dir", cwd);
  e.emplace_back("user.name", user);
  e.emplace_back("file.separator", "/");
  e.emplace_back("path.separator", ":");
  e.emplace_back("line.separator", "\n");
  return e;
}

struct Table {
  std::mutex mutex;
  Entries entries = runtimeEntries();
};

Table& table() {
  static Table t;
  return t;
}

// Call with the mutex held; the iterator is good only until `entries` changes.
Entries::iterator find(Entries& entries, const std::string& name) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& entry) { return entry.first == name; });
}

}  // namespace

std::optional<std::string> get(const std::string& name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = find(t.entries, name);
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

// Replacing keeps the entry's position and a new name goes last, so set never duplicates a name.
void set(const std::string& name, std::string value) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = find(t.entries, name);
  if (it == t.entries.end()) {
    t.entries.emplace_back(name, std::move(value));
  } else {
    it->second = std::move(value);
  }
}

bool remove(const std::string& name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = find(t.entries, name);
  if (it == t.entries.end()) return false;
  t.entries.erase(it);
  return true;
}

std::vector<std::pair<std::string, std::string>> snapshot() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.entries;
}

}  // namespace vorn::SystemProperties
