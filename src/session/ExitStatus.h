#pragma once
// The exit status of the programs over a session (gca's commands and its
// mount): 0 success, 1 when some member failed (CRC-32, damaged data, refused
// name), 2 for usage errors and archives that cannot be opened or written.
namespace duv {

constexpr int kExitOk = 0;
constexpr int kExitMemberFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace duv
