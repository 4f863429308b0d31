#include "browse/BrowseServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "browse/TarStream.h"
#include "browse/WebAssets.h"

namespace duv {
namespace {

constexpr uint64_t kPiece = 256u << 10;
// A member's first bytes are read before the answer's headers go out, so a
// member damaged there gets an error status instead of a broken transfer.
constexpr uint64_t kProbeBytes = 64u << 10;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "media-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
// A member opened on its own in a tab runs nothing.
constexpr char kMemberPolicy[] = "default-src 'none'; img-src 'self'; media-src 'self'; sandbox";

void SendError(httplib::Response& response, int status, const std::string& error,
               const std::string& reason = "") {
    nlohmann::json body = {{"error", error}};
    if (!reason.empty()) body["reason"] = reason;
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         kJson);
}

void SendJson(httplib::Response& response, const nlohmann::json& body) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         kJson);
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// The last component of a path.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// filename= for old clients (ASCII, no quotes), filename*= for the rest.
std::string Attachment(const std::string& name) {
    std::string plain;
    for (unsigned char c : name)
        plain += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : char(c);
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + PercentEncoded(name);
}

}  // namespace

ByteRange ParseRange(const std::string& header, uint64_t size) {
    ByteRange range{ByteRange::Whole, 0, size};
    // One range of bytes; several ranges or another unit are answered with
    // the whole member, as a server may.
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return range;
    const std::string text = header.substr(6);
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return range;
    auto number = [](const std::string& text, uint64_t* value) {
        if (text.empty() || text.size() > 19) return false;
        *value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            *value = *value * 10 + uint64_t(c - '0');
        }
        return true;
    };
    uint64_t first = 0, last = 0;
    const std::string from = text.substr(0, dash), to = text.substr(dash + 1);
    if (from.empty()) {  // "-N": the last N bytes
        if (!number(to, &last)) return range;
        if (last == 0 || size == 0) return {ByteRange::Unsatisfiable, 0, 0};
        return {ByteRange::Part, size - std::min(last, size), size};
    }
    if (!number(from, &first) || (!to.empty() && !number(to, &last))) return range;
    if (!to.empty() && last < first) return range;
    if (first >= size) return {ByteRange::Unsatisfiable, 0, 0};
    return {ByteRange::Part, first, to.empty() ? size : std::min(last + 1, size)};
}

const char* MemberContentType(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"png", "image/png"}, {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"bmp", "image/bmp"}, {"webp", "image/webp"}, {"wav", "audio/wav"},   {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"}, {"mp3", "audio/mpeg"},
    };
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return "application/octet-stream";
}

BrowseServer::BrowseServer(BrowseSite siteGiven)
    : site(std::move(siteGiven)), server(std::make_unique<httplib::Server>()) {
    server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // The headers and the body go out in separate writes: without this a
    // small answer on a kept-alive connection waits for the client's
    // delayed acknowledgement of the headers (some 40 ms).
    server->set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which lets a second server
    // of the same user bind the same port and take half its connections.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Cross-Origin-Resource-Policy", "same-origin"}});
    server->set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
        return Admit(q, r) ? httplib::Server::HandlerResponse::Unhandled
                           : httplib::Server::HandlerResponse::Handled;
    });
    using namespace std::placeholders;
    server->Get("/", std::bind(&BrowseServer::Page, this, _1, _2));
    server->Get("/static/([^/]+)", std::bind(&BrowseServer::Static, this, _1, _2));
    server->Get("/api/info", std::bind(&BrowseServer::Info, this, _1, _2));
    server->Get("/api/list", std::bind(&BrowseServer::List, this, _1, _2));
    server->Get("/api/member/(.*)", std::bind(&BrowseServer::Member, this, _1, _2));
    server->Get("/api/check/(.*)", std::bind(&BrowseServer::Check, this, _1, _2));
    server->Get("/api/tar", std::bind(&BrowseServer::Tar, this, _1, _2));
}

BrowseServer::~BrowseServer() = default;

bool BrowseServer::Bind(const std::string& address, int wanted) {
    port = wanted == 0 ? server->bind_to_any_port(address) : wanted;
    if (wanted != 0 && !server->bind_to_port(address, wanted)) port = -1;
    if (port <= 0) return false;
    guard = std::make_unique<RequestGuard>(RequestGuard::NewToken(), port);
    return true;
}

void BrowseServer::Serve() {
    server->listen_after_bind();
    serveEnded.store(true);
}

// The library's stop() does nothing until its listening loop has begun, and
// a loop begun after it then serves for ever: a stop that comes right after
// the server thread started (a signal at once, a loaded machine) waits for
// the loop to run, or for Serve to have ended by itself.
void BrowseServer::Stop() {
    while (!server->is_running() && !serveEnded.load()) std::this_thread::yield();
    server->stop();
}

bool BrowseServer::Admit(const httplib::Request& request, httplib::Response& response) {
    // Ranges are the member route's own business (ParseRange): the library
    // would apply them to every answer, error statuses too, and does not
    // clip a range that reaches past the end. The request is the library's
    // own modifiable object, handed to its handlers as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", "GET, HEAD");
        SendError(response, 405, "only GET and HEAD are served");
        return false;
    }
    if (!guard->HostAllowed(request.get_header_value("Host"))) {
        SendError(response, 403, "the Host header names no address of this machine");
        return false;
    }
    if (!guard->TokenMatches(request.get_param_value("token"))) {
        SendError(response, 403, "the token is missing or wrong");
        return false;
    }
    return true;
}

void BrowseServer::Page(const httplib::Request&, httplib::Response& response) {
    const WebAssetFile* page = WebAsset("index.html");
    std::string html(reinterpret_cast<const char*>(page->bytes), page->size);
    // The page's own files are asked for with the token, as every request is.
    for (size_t at = html.find("__TOKEN__"); at != std::string::npos; at = html.find("__TOKEN__"))
        html.replace(at, 9, guard->Token());
    response.set_header("Content-Security-Policy", kPagePolicy);
    response.set_header("Cache-Control", "no-store");
    response.set_content(html, "text/html; charset=utf-8");
}

void BrowseServer::Static(const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    const WebAssetFile* asset = name == "index.html" ? nullptr : WebAsset(name);
    if (asset == nullptr) return SendError(response, 404, "no such file");
    const char* type = name.ends_with(".js")    ? "text/javascript; charset=utf-8"
                       : name.ends_with(".css") ? "text/css; charset=utf-8"
                       : name.ends_with(".svg") ? "image/svg+xml"
                                                : "application/octet-stream";
    response.set_header("Cache-Control", "no-store");
    response.set_content(reinterpret_cast<const char*>(asset->bytes), asset->size, type);
}

void BrowseServer::Info(const httplib::Request&, httplib::Response& response) {
    SendJson(response, site.info);
}

int64_t BrowseServer::FolderParameter(const httplib::Request& request,
                                      httplib::Response& response) {
    const std::string folder = request.get_param_value("folder");
    if (!SafeRequestPath(folder, true)) {
        SendError(response, 400, "a folder path with a NUL byte or an empty, '.' or '..' part");
        return -1;
    }
    const int64_t node = site.catalog.Folder(folder);
    if (node < 0) SendError(response, 404, "no such folder");
    return node;
}

int64_t BrowseServer::FilePath(const std::string& path, httplib::Response& response) {
    if (!SafeRequestPath(path, false)) {
        SendError(response, 400, "a name with a NUL byte or an empty, '.' or '..' part");
        return -1;
    }
    const int64_t node = site.catalog.File(path);
    if (node < 0) SendError(response, 404, "no such file");
    return node;
}

void BrowseServer::List(const httplib::Request& request, httplib::Response& response) {
    const int64_t folder = FolderParameter(request, response);
    if (folder < 0) return;
    const std::string pattern = request.get_param_value("pattern");
    if (pattern.find('\0') != std::string::npos)
        return SendError(response, 400, "a pattern with a NUL byte");
    if (!pattern.empty())
        return SendJson(response, site.catalog.Matches(uint32_t(folder), pattern));
    SendJson(response,
             site.catalog.Listing(uint32_t(folder), request.get_param_value("folders") == "1"));
}

void BrowseServer::NoteDamage(int32_t entry, const DamagedBlock& block) {
    std::string text = block.ordinal == UINT64_MAX ? std::string("its block headers")
                                                   : "block " + std::to_string(block.ordinal);
    if (!block.reason.empty()) text += ": " + block.reason;
    std::lock_guard<std::mutex> hold(damageLock);
    damage.emplace(entry, text);
}

std::string BrowseServer::DamageText(int32_t entry, const DamagedBlock& block) {
    {
        std::lock_guard<std::mutex> hold(damageLock);
        auto found = damage.find(entry);
        if (found != damage.end()) return found->second;
    }
    return block.reason.empty() ? "the data cannot be decoded" : block.reason;
}

void BrowseServer::Member(const httplib::Request& request, httplib::Response& response) {
    const std::string path = request.matches[1];
    const int64_t node = FilePath(path, response);
    if (node < 0) return;
    const MountNode& file = site.catalog.Tree().Node(uint32_t(node));
    const uint64_t size = file.size;
    const ByteRange range = ParseRange(request.get_header_value("Range"), size);
    if (range.kind == ByteRange::Unsatisfiable) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return SendError(response, 416, "the range lies outside the member");
    }
    const int32_t entry = file.entry;
    // Members asked for in table order (a folder's thumbnails) have the next
    // ones' first blocks decoded ahead; the cursor makes the transfer's
    // reads one sequential run, which the readahead's window follows.
    site.reader.Opened(entry);
    auto cursor = std::make_shared<RandomAccessReader::Cursor>();
    try {
        std::string probe(std::min(kProbeBytes, range.end - range.first), '\0');
        if (!probe.empty())
            site.reader.Read(entry, range.first, probe.data(), probe.size(), cursor.get());
    } catch (const DamagedBlock& block) {
        return SendError(response, 422, "damaged", DamageText(entry, block));
    }
    if (range.kind == ByteRange::Part) {
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.end - 1) + "/" +
                                                 std::to_string(size));
    }
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("Content-Security-Policy", kMemberPolicy);
    response.set_header("Cache-Control", "private, no-cache");
    if (request.get_param_value("download") == "1")
        response.set_header("Content-Disposition", Attachment(BaseName(file.name)));
    // The library waits for a provider's bytes even when there are none.
    if (range.end == range.first) return response.set_content("", MemberContentType(file.name));
    const uint64_t start = range.first;
    response.set_content_provider(
        range.end - range.first, MemberContentType(file.name),
        [this, entry, cursor, start](size_t offset, size_t length, httplib::DataSink& sink) {
            std::string piece;
            try {
                piece.resize(std::min<uint64_t>(kPiece, length));
                const uint64_t got = site.reader.Read(entry, start + offset, piece.data(),
                                                      piece.size(), cursor.get());
                if (got != piece.size()) return false;
            } catch (const DamagedBlock&) {
                return false;  // the transfer breaks off; /api/check says why
            }
            return sink.write(piece.data(), piece.size());
        });
}

void BrowseServer::Check(const httplib::Request& request, httplib::Response& response) {
    const int64_t node = FilePath(request.matches[1], response);
    if (node < 0) return;
    const MountNode& file = site.catalog.Tree().Node(uint32_t(node));
    std::string piece(size_t(std::min(kPiece, file.size)), '\0');
    RandomAccessReader::Cursor cursor;
    try {
        for (uint64_t at = 0; at < file.size; at += piece.size()) {
            const uint64_t n = std::min<uint64_t>(piece.size(), file.size - at);
            if (site.reader.Read(file.entry, at, piece.data(), n, &cursor) != n)
                return SendJson(response,
                                {{"ok", false}, {"reason", "shorter than its entry says"}});
        }
    } catch (const DamagedBlock& block) {
        return SendJson(response, {{"ok", false}, {"reason", DamageText(file.entry, block)}});
    }
    SendJson(response, {{"ok", true}});
}

void BrowseServer::Tar(const httplib::Request& request, httplib::Response& response) {
    const int64_t folder = FolderParameter(request, response);
    if (folder < 0) return;
    const std::string top = folder == MountTree::kRoot
                                ? site.archiveName
                                : site.catalog.Tree().Node(uint32_t(folder)).name;
    std::vector<TarStream::Item> items;
    site.catalog.ForEachFile(uint32_t(folder), [&](const std::string& path, uint32_t node) {
        const MountNode& file = site.catalog.Tree().Node(node);
        items.push_back({top + "/" + path, file.entry, file.size});
    });
    auto stream = std::make_shared<TarStream>(std::move(items), site.reader, site.mtime);
    response.set_header("Content-Disposition", Attachment(top + ".tar"));
    response.set_chunked_content_provider(
        "application/x-tar", [stream](size_t, httplib::DataSink& sink) {
            std::string piece;
            try {
                if (!stream->Next(piece)) {
                    sink.done();
                    return true;
                }
            } catch (const DamagedBlock&) {
                return false;  // a damaged member ends the download unfinished
            }
            return sink.write(piece.data(), piece.size());
        });
}

}  // namespace duv
