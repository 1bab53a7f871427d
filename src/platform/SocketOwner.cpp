#include "platform/SocketOwner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "platform/FileIo.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

namespace {

constexpr std::string_view kListen = "0A";

// The blank-separated fields of one table line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
std::optional<T> parseNumber(std::string_view text, int base) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether a listener bound to the address (its 32-bit words as they lie in memory) accepts a
// connection to 127.0.0.1.
bool addressReaches(const uint32_t (&seen)[4], bool ipv6) {
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (!ipv6) return seen[0] == loopback || seen[0] == htonl(INADDR_ANY);
  const bool any = seen[0] == 0 && seen[1] == 0 && seen[2] == 0 && seen[3] == 0;
  const bool mapped =
      seen[0] == 0 && seen[1] == 0 && seen[2] == htonl(0xffff) && seen[3] == loopback;
  return any || mapped;
}

// The table prints each 32-bit word of an address as the hexadecimal of its value in memory.
bool addressTextReaches(std::string_view hex, bool ipv6) {
  const size_t words = ipv6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  uint32_t seen[4] = {};
  for (size_t w = 0; w < words; ++w) {
    auto v = parseNumber<uint32_t>(hex.substr(w * 8, 8), 16);
    if (!v) return false;
    seen[w] = *v;
  }
  return addressReaches(seen, ipv6);
}

void collect(std::string_view table, bool ipv6, int port, std::vector<uint32_t>& owners) {
  size_t pos = table.find('\n');  // the heading line
  while (pos != std::string_view::npos && pos + 1 < table.size()) {
    size_t end = table.find('\n', pos + 1);
    std::string_view line =
        table.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
    pos = end;
    // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
    auto f = fields(line);
    if (f.size() < 8 || f[3] != kListen) continue;
    size_t colon = f[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto localPort = parseNumber<int>(f[1].substr(colon + 1), 16);
    auto uid = parseNumber<uint32_t>(f[7], 10);
    if (!localPort || *localPort != port || !uid) continue;
    if (addressTextReaches(f[1].substr(0, colon), ipv6)) owners.push_back(*uid);
  }
}

// The kernel's socket diagnostics, asked for the listening TCP sockets of one address family:
// only listeners are walked, where the text tables list every connection of the machine.
// False when the interface is not there (then the text tables answer).
bool collectFromDiag(int family, int port, std::vector<uint32_t>& owners) {
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1U << TCP_LISTEN;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return false;
  }
  char buffer[32768];
  for (;;) {
    ssize_t n = ::recv(nl.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // One read holds whole messages; each is copied out, as the buffer keeps no alignment.
    const size_t total = static_cast<size_t>(n);
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= total) {
      nlmsghdr h;
      std::memcpy(&h, buffer + offset, sizeof h);
      if (h.nlmsg_len < sizeof h || h.nlmsg_len > total - offset) return false;
      if (h.nlmsg_type == NLMSG_DONE) return true;
      if (h.nlmsg_type == NLMSG_ERROR) return false;
      if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        inet_diag_msg d;
        std::memcpy(&d, buffer + offset + NLMSG_HDRLEN, sizeof d);
        uint32_t words[4];
        std::memcpy(words, d.id.idiag_src, sizeof words);
        if (ntohs(d.id.idiag_sport) == port && addressReaches(words, family == AF_INET6)) {
          owners.push_back(d.idiag_uid);
        }
      }
      offset += NLMSG_ALIGN(h.nlmsg_len);
    }
  }
}

}  // namespace

std::vector<uint32_t> loopbackListenerOwners(int port, std::string_view tcp,
                                             std::string_view tcp6) {
  std::vector<uint32_t> owners;
  collect(tcp, false, port, owners);
  collect(tcp6, true, port, owners);
  return owners;
}

std::vector<uint32_t> loopbackListenerOwners(int port) {
  std::vector<uint32_t> owners;
  if (collectFromDiag(AF_INET, port, owners) && collectFromDiag(AF_INET6, port, owners)) {
    return owners;
  }
  const std::string tcp = readFile("/proc/net/tcp");
  std::string tcp6;
  try {
    tcp6 = readFile("/proc/net/tcp6");
  } catch (const IoError&) {
    // No IPv6 on this system: nothing listens there.
  }
  return loopbackListenerOwners(port, tcp, tcp6);
}

uint32_t fileOwner(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw IoError(systemErrorText("Cannot read the status of " + path.string(), errno));
  }
  return st.st_uid;
}

}  // namespace vorn::platform
