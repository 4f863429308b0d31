// gca browse on an archive whose names reach outside it or clash, written
// by the library's writer (gca create refuses to make one): the page's
// listing and the member route show and serve the tree the mount shows, and
// nothing else.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/GcaProgram.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace {

namespace fs = std::filesystem;
using namespace duv::testing;

// Each test gets a directory of its own and runs the real program as a child process, talking to
// it over HTTP. Start must come first, because it fills in the pid, port and token that Get and
// Stop rely on.
class BrowseNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes running at the same time out of
        // each other's directories; leftovers under the same name are removed before use.
        root = fs::temp_directory_path() /
               ("browse-names-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "run");
    }
    void TearDown() override { fs::remove_all(root); }

    // Starts gca browse and reads the port and token from the line it prints.
    void Start(const fs::path& archive) {
        pid = StartProgram(GcaProgram(), {"browse", archive.string()}, {}, root / "run");
        // The server keeps running, so its output file is polled instead of waiting for an exit.
        // Only text up to a newline is taken, so a half-written line is never parsed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::string line;
        for (;;) {
            const std::string out = ReadFile(root / "run" / "stdout.txt");
            const size_t end = out.find('\n');
            if (end != std::string::npos) {
                line = out.substr(0, end);
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gca browse printed no URL";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const size_t colon = line.find("127.0.0.1:"), token = line.find("token=");
        ASSERT_NE(colon, std::string::npos) << line;
        ASSERT_NE(token, std::string::npos) << line;
        // The search string with address and colon is ten characters long, so colon + 10 is the
        // first digit of the port, and stoi stops at the first non-digit. The token is taken to
        // the end of the line, so it has to come last there.
        port = std::stoi(line.substr(colon + 10));
        this->token = line.substr(token + 6);
    }

    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60);
        // A path that already has a query, such as /api/list?folder=, gets the token after "&", a
        // plain one after "?".
        return client.Get(path + (path.find('?') == std::string::npos ? "?" : "&") +
                          "token=" + token);
    }

    RunResult Stop() {
        // Needs a pid set by Start: kill with -1 would signal every process the caller may signal.
        kill(pid, SIGINT);
        return WaitProgram(pid, root / "run");
    }

    fs::path root;
    int pid = -1;
    int port = 0;
    std::string token;
};

TEST_F(BrowseNamesTest, NamesOutsideTheArchiveAreNeitherListedNorServedAndDuplicatesAreNumbered) {
    std::vector<WriterMember> members;
    // Order matters: the ok.txt added first keeps its name and the later one becomes "ok (2).txt".
    auto add = [&](const std::string& name, const std::string& data) {
        WriterMember m;
        m.name = name;
        m.data.assign(data.begin(), data.end());
        members.push_back(std::move(m));
    };
    add("ok.txt", "first");
    add("..\\evil.txt", "up");
    add("\\absolute.txt", "root");
    add("dir\\..\\..\\x", "up twice");
    add("ok.txt", "second");
    add("f", "a file");
    add("f\\g", "under a file");
    add("dir\\in.txt", "inside");
    add("\x95\x5C.txt", "sjis");  // 表.txt: 0x5C is the second byte, not a separator
    const fs::path archive = root / "names.gca";
    std::string error;
    WriterOptions options;
    options.allowDuplicateNames = true;
    ASSERT_TRUE(GcaWriter(options).Write(archive.string(), members, &error)) << error;

    Start(archive);
    // A failed ASSERT inside Start only returns from Start, so the test has to stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    auto listing = Get("/api/list?folder=");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->status, 200);
    // From here on root is the parsed listing and hides the fixture's directory of the same name.
    const nlohmann::json root = nlohmann::json::parse(listing->body);
    std::set<std::string> files, folders;
    for (const auto& entry : root["entries"]) files.insert(entry["path"]);
    for (const auto& entry : root["subfolders"]) folders.insert(entry["path"]);
    // The second ok.txt under the name extraction gives it.
    EXPECT_EQ(files, (std::set<std::string>{"f", "ok (2).txt", "ok.txt", "表.txt"}));
    EXPECT_EQ(folders, std::set<std::string>{"dir"});
    // Nine members less the three that lead outside and f\g, which would need the file f to be a
    // folder, leaves five. The count also covers what the sets would hide, such as a path listed
    // twice.
    EXPECT_EQ(root["files"], 5);  // dir/in.txt too
    auto everything = Get("/api/list?folder=&pattern=**");
    ASSERT_TRUE(everything);
    const nlohmann::json matches = nlohmann::json::parse(everything->body);
    std::set<std::string> all;
    for (const auto& entry : matches["entries"]) all.insert(entry["path"]);
    EXPECT_EQ(all, (std::set<std::string>{"dir/in.txt", "f", "ok (2).txt", "ok.txt", "表.txt"}));

    // A null body means that only the status is checked. Plain ".." or empty path segments expect
    // 400, while names that are merely absent from the tree expect 404, including one with an
    // encoded backslash.
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/api/member/ok.txt", 200, "first"},  // the earlier of two members of one name
        {"/api/member/ok%20(2).txt", 200, "second"},
        {"/api/member/%E8%A1%A8.txt", 200, "sjis"},
        {"/api/member/dir/in.txt", 200, "inside"},
        {"/api/member/f", 200, "a file"},
        {"/api/member/f/g", 404, nullptr},
        {"/api/member/evil.txt", 404, nullptr},
        {"/api/member/../evil.txt", 400, nullptr},
        {"/api/member/..%5Cevil.txt", 404, nullptr},
        {"/api/member/absolute.txt", 404, nullptr},
        {"/api/member//absolute.txt", 400, nullptr},
        {"/api/member/x", 404, nullptr},
        {"/api/member/dir/../../x", 400, nullptr},
        {"/api/tar?folder=..", 400, nullptr},
    };
    for (const Case& c : cases) {
        auto result = Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.body != nullptr) {
            EXPECT_EQ(result->body, c.body) << c.path;
        }
    }

    const RunResult run = Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    // Members left out of the tree must be named on stderr, with "/" in place of the stored
    // backslash.
    for (const char* shown : {"../evil.txt", "/absolute.txt", "dir/../../x", "f/g"})
        EXPECT_NE(run.err.find(shown), std::string::npos) << shown << "\n" << run.err;
    // The numbered duplicate is still served, so no such message may appear for ok.txt.
    EXPECT_EQ(run.err.find(": ok.txt: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace duv
