// Where members that land on one file go: each case lists an archive's names
// (with '\' between folders; a trailing '/' marks a folder entry, which holds
// no bytes) and the path every member is written to, "!" for a refused name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/MemberTargets.h"
#include "text/NameCodec.h"

namespace duv {
namespace {

// paths holds one entry for each name, in the same order. windows goes to both PlaceMember and
// MemberTargets, so it picks how names are mapped as well as which of them count as equal.
struct Case {
    const char* what;
    bool windows;
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

// The targets are built from the whole list before the first Apply, which is how a name that comes
// later can already be kept for its owner. Apply then changes a fresh placement in place.
std::vector<std::string> Paths(const Case& c) {
    const NameCodec codec(NameEncoding::Utf8);
    auto stored = [&](int32_t i) {
        std::string name = c.names[size_t(i)];
        if (!name.empty() && name.back() == '/') name.back() = '\\';
        return name;
    };
    auto place = [&](int32_t i) { return PlaceMember(codec.Split(stored(i)), c.windows); };
    // Reads the name as the case lists it, before stored() turns the final '/' into a backslash:
    // "f/" has size 0 and "dir\" size 1, though both reach the codec ending in a backslash. back()
    // needs a non-empty name, so no case may list an empty one.
    auto size = [&](int32_t i) { return uint64_t(c.names[size_t(i)].back() == '/' ? 0 : 1); };
    const MemberTargets targets(int32_t(c.names.size()), place, size, c.windows);
    std::vector<std::string> paths;
    for (int32_t i = 0; i < int32_t(c.names.size()); ++i) {
        MemberPlacement placement = place(i);
        targets.Apply(i, &placement);
        // A refused member starts as "!", so a component left in its placement would show as
        // "!/name" and fail the case.
        std::string path = placement.ok ? "" : "!";
        for (const CodePoints& part : placement.components)
            path += (path.empty() ? "" : "/") + EncodeUtf8(part);
        paths.push_back(path);
    }
    return paths;
}

TEST(MemberTargetsTest, TheLaterOfTwoMembersOfOneFileTakesTheFirstFreeNumber) {
    // With same.txt, same.txt, same (2).txt, same.txt the second member skips 2, which the third
    // owns, and takes 3; the fourth then gets 4. A number is added to the whole stem, not counted
    // up from one already there, hence "a (2) (2).txt".
    const Case cases[] = {
        {"distinct names keep theirs",
         false,
         {"a.txt", "b.txt", "d\\a.txt"},
         {"a.txt", "b.txt", "d/a.txt"}},
        {"one name thrice",
         false,
         {"a.txt", "a.txt", "a.txt"},
         {"a.txt", "a (2).txt", "a (3).txt"}},
        {"a member's own numbered name is not taken from it, even when it comes later",
         false,
         {"same.txt", "same.txt", "same (2).txt", "same.txt"},
         {"same.txt", "same (3).txt", "same (2).txt", "same (4).txt"}},
        {"no extension, a leading dot, a dot in a folder",
         false,
         {"README", "README", ".profile", ".profile", "v1.2\\notes", "v1.2\\notes"},
         {"README", "README (2)", ".profile", ".profile (2)", "v1.2/notes", "v1.2/notes (2)"}},
        {"both separators, and a name ending in one that holds bytes",
         false,
         {"d/e.txt", "d\\e.txt", "dir\\", "dir"},
         {"d/e.txt", "d/e (2).txt", "dir", "dir (2)"}},
        {"refused names and folder entries claim nothing",
         false,
         {"..\\a.txt", "a.txt", "f/", "f\\a.txt", "f/"},
         {"!", "a.txt", "f", "f/a.txt", "f"}},
        {"case tells names apart on POSIX", false, {"A.txt", "a.txt"}, {"A.txt", "a.txt"}},
        {"case folded on Windows, the numbered name keeps the member's case",
         true,
         {"A.txt", "a.txt", "A (2).TXT"},
         {"A.txt", "a (3).txt", "A (2).TXT"}},
        {"names Windows makes equal", true, {"x<y.txt", "x_y.txt"}, {"x_y.txt", "x_y (2).txt"}},
        {"a numbered name is claimed for later members of another name",
         false,
         {"a.txt", "a.txt", "a (2).txt", "a (2).txt"},
         {"a.txt", "a (3).txt", "a (2).txt", "a (2) (2).txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Paths(c), c.paths);
    }
}

// Thousands of members of one name each get a name of their own.
TEST(MemberTargetsTest, ManyMembersOfOneNameAllGetNamesOfTheirOwn) {
    // The member at index i gets number i + 1, so the last, at 19999, gets 20000. Searching from 2
    // again for each member would take about 200 million tries.
    Case c{"many", false, std::vector<std::string>(20000, "x.bin"), {}};
    const std::vector<std::string> paths = Paths(c);
    EXPECT_EQ(paths.front(), "x.bin");
    EXPECT_EQ(paths[1], "x (2).bin");
    EXPECT_EQ(paths.back(), "x (20000).bin");
}

}  // namespace
}  // namespace duv
