/*
 * Makes the token that the browse server demands and judges a request's token, Host header and
 * path. HostAllowed cuts off the port and passes what is left to the two address checks above it.
 * The checks read the guard's token and port but change nothing, so their order does not matter to
 * them.
 */
#include "browse/RequestGuard.h"

#include <random>

namespace duv {
namespace {

bool IsIpv4(std::string_view host) {
    int parts = 0;
    size_t from = 0;
    while (from <= host.size()) {
        // Without a further dot the part runs to the end, and from then passes size() and ends the
        // loop. "127.0.0.1." leaves from equal to size(), so an empty fifth part is seen and
        // refused.
        const size_t dot = std::min(host.find('.', from), host.size());
        const std::string_view part = host.substr(from, dot - from);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++parts;
        from = dot + 1;
    }
    return parts == 4;
}

bool IsIpv6Literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string RequestGuard::NewToken() {
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = random();
        for (int k = 0; k < 8; ++k, word >>= 4) token += kHex[word & 15];
    }
    return token;
}

bool RequestGuard::TokenMatches(std::string_view given) const {
    if (given.size() != token.size()) return false;
    unsigned char differ = 0;
    // Differences are gathered with OR, with no early return, so the time does not tell how many
    // leading characters were right.
    for (size_t i = 0; i < token.size(); ++i) differ |= (unsigned char)(given[i] ^ token[i]);
    return differ == 0;
}

bool RequestGuard::HostAllowed(std::string_view host) const {
    std::string_view name = host;
    const size_t colon = host.rfind(':');
    // In "[::1]" the last colon has a ']' after it and belongs to the address; in "[::1]:80" it
    // starts the port.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        name = host.substr(0, colon);
        if (host.substr(colon + 1) != std::to_string(port)) return false;
    }
    return name == "localhost" || IsIpv4(name) || IsIpv6Literal(name);
}

bool SafeRequestPath(std::string_view path, bool folder) {
    if (path.find('\0') != std::string_view::npos) return false;
    if (path.empty()) return folder;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, slash - from);
        // "a//b", "/a" and "a/" each give an empty part here.
        if (part.empty() || part == "." || part == "..") return false;
        from = slash + 1;
    }
    return true;
}

}  // namespace duv
