#pragma once
// The tool's messages: one line each on standard error, "gca: ARCHIVE: MEMBER:
// problem", with names already escaped for the terminal. A progress bar that
// is on the screen is erased first so that no message lands inside it.
#include <string>

namespace duv {

class ProgressBar;

// The bar to erase before each message (null: none).
void SetActiveProgressBar(ProgressBar* bar);

void PrintError(const std::string& line);
void PrintError(const std::string& archive, const std::string& line);
void PrintError(const std::string& archive, const std::string& member, const std::string& line);

}  // namespace duv
