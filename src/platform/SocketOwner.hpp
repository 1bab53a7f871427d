// Who owns a loopback listener, from the kernel's socket tables, and who owns a file: together
// they tell whether a port named in a file is served by the program that wrote the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vorn::platform {

// The user ids owning the listening TCP sockets that a connection to 127.0.0.1:`port` can reach
// (bound to 127.0.0.1 or to any IPv4 address, to ::ffff:127.0.0.1 or to any IPv6 address), from
// the kernel's socket diagnostics, or where those cannot be asked from /proc/net/tcp and
// /proc/net/tcp6; empty when nobody listens there. Throws IoError when the IPv4 table cannot be
// read (a system without IPv6 has no IPv6 table).
std::vector<uint32_t> loopbackListenerOwners(int port);

// The same, from the text of the IPv4 and IPv6 tables of /proc/net.
std::vector<uint32_t> loopbackListenerOwners(int port, std::string_view tcp, std::string_view tcp6);

// The user id owning `path` (a link is followed). Throws IoError naming it.
uint32_t fileOwner(const std::filesystem::path& path);

}  // namespace vorn::platform
