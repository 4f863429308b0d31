#pragma once
// The folder a host extracts members into. Files appear whole or not at all
// (written under a temporary name beside their final one, then renamed), and
// never outside the folder: the path below it comes from SplitMemberName, and
// no existing link or reparse point inside the folder is followed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duv {

class OutputFolder {
  public:
    explicit OutputFolder(std::string root);

    // Creates the folder itself (its parents must exist); false on failure.
    bool Create();
    // Writes bytes to the file named by components below the folder, creating
    // subfolders as needed. On failure *error says why.
    bool WriteMember(const std::vector<std::string>& components, const uint8_t* bytes, size_t count,
                     std::string* error);
    // The path of a member file as the system sees it.
    std::string PathOf(const std::vector<std::string>& components) const;

  private:
    std::string root;
};

}  // namespace duv
