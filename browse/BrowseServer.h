#pragma once
// The HTTP side of gca browse: the page and its JSON API over one opened
// archive, on cpp-httplib's threads.
//
//   GET /                        the page (static/... its script and style)
//   GET /api/info                the archive's facts, as gca info shows them
//   GET /api/list?folder=F       a folder: its subfolders and files, with
//                                counts and sizes (&folders=1: subfolders
//                                only; &pattern=P: the files below F that
//                                match)
//   GET /api/member/PATH         a file's bytes, with Range support
//                                (&download=1: as an attachment)
//   GET /api/check/PATH          decodes the whole file: {"ok", "reason"}
//   GET /api/tar?folder=F        a folder as a tar stream
//
// Every request needs ?token=TOKEN and an allowed Host header (see
// RequestGuard); GET and HEAD are the only methods. Paths are the
// percent-encoded bytes of the names ("ref" in the listings); a path with a
// NUL byte or an empty, "." or ".." component is refused.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "archive/RandomAccessReader.h"
#include "browse/BrowseCatalog.h"
#include "browse/RequestGuard.h"

namespace httplib {
class Server;
class Request;
class Response;
}  // namespace httplib

namespace duv {

struct BrowseSite {
    const BrowseCatalog& catalog;
    RandomAccessReader& reader;
    nlohmann::json info;      // /api/info
    std::string archiveName;  // the archive's file name, less its extension: the root's tar name
    int64_t mtime = 0;        // the archive's, for the tar headers
};

class BrowseServer {
  public:
    static constexpr unsigned kThreads = 24;

    explicit BrowseServer(BrowseSite site);
    ~BrowseServer();

    // Binds to address and port (0: a free one); false when it cannot.
    bool Bind(const std::string& address, int port);
    int Port() const { return port; }
    const std::string& Token() const { return guard->Token(); }
    // Serves until Stop (from another thread).
    void Serve();
    void Stop();

    // Called by the reader's damage handler: the words a later read of the
    // same member gives (the reader says why only the first time).
    void NoteDamage(int32_t entry, const DamagedBlock& block);

  private:
    bool Admit(const httplib::Request& request, httplib::Response& response);
    void Page(const httplib::Request& request, httplib::Response& response);
    void Static(const httplib::Request& request, httplib::Response& response);
    void Info(const httplib::Request& request, httplib::Response& response);
    void List(const httplib::Request& request, httplib::Response& response);
    void Member(const httplib::Request& request, httplib::Response& response);
    void Check(const httplib::Request& request, httplib::Response& response);
    void Tar(const httplib::Request& request, httplib::Response& response);
    // The folder named by ?folder=, or -1 after an error response.
    int64_t FolderParameter(const httplib::Request& request, httplib::Response& response);
    // The file named by the path after the route, or -1 after an error response.
    int64_t FilePath(const std::string& path, httplib::Response& response);
    std::string DamageText(int32_t entry, const DamagedBlock& block);

    BrowseSite site;
    std::unique_ptr<httplib::Server> server;
    std::atomic<bool> serveEnded{false};
    std::unique_ptr<RequestGuard> guard;
    int port = 0;
    std::mutex damageLock;
    std::map<int32_t, std::string> damage;
};

// The bytes a Range header asks for: [first, end) of a member of size
// bytes. Whole when there is none, when it names several ranges or is not
// understood (the whole member is then the answer).
struct ByteRange {
    enum Kind { Whole, Part, Unsatisfiable } kind;
    uint64_t first;
    uint64_t end;
};
ByteRange ParseRange(const std::string& header, uint64_t size);

// The type a member is served as, from its name's extension: images and
// sound the page shows, application/octet-stream for anything else (never a
// type a browser would run, such as HTML or SVG).
const char* MemberContentType(const std::string& name);

}  // namespace duv
