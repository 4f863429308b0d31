// gca test: decodes every member and compares its CRC-32 with the entry's.
#include <cstdio>
#include <string>
#include <vector>

#include "tool/ArchiveSession.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/MemberRun.h"
#include "tool/NativePath.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"

namespace duv {

int RunTest(const ListOptions& options) {
    return WithArchive(
        options.archive, options.common.passphraseFile,
        [&](ArchiveSession& session, const std::string& shown) {
            GcaArchive& reader = session.Reader();
            NameCodec codec(options.common.names);

            uint64_t total = 0;
            for (int32_t i = 0; i < session.Count(); ++i) total += reader.GetEntryInfo(i).size;
            ProgressBar bar(!options.common.quiet && IsTerminal(stderr));
            SetActiveProgressBar(&bar);
            uint64_t completed = 0, memberSize = 0;
            session.SetProgress([&](uint64_t done, uint64_t memberTotal) {
                double fraction =
                    memberTotal ? double(done > memberTotal ? memberTotal : done) / memberTotal : 0;
                uint64_t part = static_cast<uint64_t>(fraction * static_cast<double>(memberSize));
                bar.Update(completed + part, total);
            });

            // Prints each member's outcome as it comes, in table order.
            class TestTask : public MemberTask {
              public:
                TestTask(GcaArchive& reader, const NameCodec& codec, ProgressBar& bar,
                         const ListOptions& options, const std::string& shown, uint64_t& completed,
                         uint64_t& memberSize)
                    : reader(reader),
                      codec(codec),
                      bar(bar),
                      options(options),
                      shown(shown),
                      completed(completed),
                      memberSize(memberSize) {}
                bool Begin(int32_t i, Stream** destination) override {
                    name = codec.Decode(reader.GetEntryName(i));
                    memberSize = reader.GetEntryInfo(i).size;
                    bar.SetLabel(name);
                    *destination = nullptr;
                    return true;
                }
                void End(int32_t, MemberOutcome outcome, const std::string& detail) override {
                    completed += memberSize;
                    if (outcome != MemberOutcome::Ok) {
                        ++failed;
                        std::string text = DescribeOutcome(outcome);
                        if (!detail.empty()) text += " (" + detail + ")";
                        PrintError(shown, EscapeForTerminal(name), text);
                    } else if (options.common.verbose) {
                        bar.Clear();
                        std::printf("OK  %s\n", EscapeForTerminal(name).c_str());
                    }
                }
                int failed = 0;

              private:
                GcaArchive& reader;
                const NameCodec& codec;
                ProgressBar& bar;
                const ListOptions& options;
                const std::string& shown;
                uint64_t& completed;
                uint64_t& memberSize;
                CodePoints name;
            } task(reader, codec, bar, options, shown, completed, memberSize);
            std::vector<int32_t> members(size_t(session.Count()));
            for (int32_t i = 0; i < session.Count(); ++i) members[size_t(i)] = i;
            RunMembers(session, members, options.common.threads, task);
            const int failed = task.failed;
            bar.Clear();
            SetActiveProgressBar(nullptr);

            if (!reader.IsChecksummed() && session.Count() > 0)
                PrintError(shown,
                           "the archive keeps no CRC-32: members were decoded but not verified");
            if (failed) {
                PrintError(shown, std::to_string(failed) + " of " +
                                      std::to_string(session.Count()) + " members failed");
                return kExitMemberFailed;
            }
            if (!options.common.quiet)
                std::printf("%s: %d members OK\n", shown.c_str(), session.Count());
            return kExitOk;
        });
}

}  // namespace duv
