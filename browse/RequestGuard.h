#pragma once
// What every request to the browse server must show before it is served:
// the random token of the printed URL (so other users of the machine and
// web pages in the browser cannot read the archive), and a Host header that
// names this machine by address or as localhost (a web page whose own name
// was made to resolve to 127.0.0.1, DNS rebinding, sends its own name).
#include <cstdint>
#include <string>
#include <string_view>

namespace duv {

class RequestGuard {
  public:
    RequestGuard(std::string token, int port) : token(std::move(token)), port(port) {}

    // 32 hex digits from the system's random source.
    static std::string NewToken();

    const std::string& Token() const { return token; }
    // Compared in time that does not depend on where they differ.
    bool TokenMatches(std::string_view given) const;
    // "127.0.0.1:PORT", "localhost:PORT", "[::1]:PORT", any IPv4 or IPv6
    // address; the port, when given, must be the server's.
    bool HostAllowed(std::string_view host) const;

  private:
    std::string token;
    int port;
};

// A path a request may name: no NUL byte, no empty, "." or ".." component
// (the empty path is the root folder, allowed only when folder is true).
bool SafeRequestPath(std::string_view path, bool folder);

}  // namespace duv
