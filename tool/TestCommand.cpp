// gca test: decodes every member (or those selected) and compares its CRC-32
// with the entry's. The summary goes to standard output when every member
// passed and to standard error, with the other problems, when some failed.
#include <cstdio>
#include <string>

#include "session/ArchiveSession.h"
#include "session/MemberRun.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/AllocatorSettings.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/JsonReport.h"
#include "tool/MemberSelection.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/WithArchive.h"

namespace duv {
namespace {

const char* JsonResult(MemberOutcome outcome) {
    switch (outcome) {
        case MemberOutcome::Ok:
            return "ok";
        case MemberOutcome::CrcMismatch:
            return "crc-mismatch";
        case MemberOutcome::Damaged:
            return "damaged";
        case MemberOutcome::WriteFailed:
            return "write-failed";
        case MemberOutcome::NotReadable:
            return "unreadable";
    }
    return "?";
}

// The count with its noun: 1 gives "1 member", 0 gives "0 members".
std::string Members(int n) {
    return std::to_string(n) + (n == 1 ? " member" : " members");
}

}  // namespace

// Selects the members, has RunMembers decode them and reports each one from the task's second
// callback, then settles the exit status: a failed member or a pattern that matched nothing gives
// kExitMemberFailed, otherwise the result is kExitOk. With json set the report is written to
// standard output piece by piece, while problems still go through PrintError.
int RunTest(const ListOptions& options) {
    AllocatorSettings::ForParallelCoding();
    SessionOptions sessionOptions{options.common.passphraseFile, options.common.names, true};
    return WithArchive(
        options.archive, sessionOptions, [&](ArchiveSession& session, const std::string& shown) {
            GcaArchive& reader = session.Reader();
            NameCodec codec(options.common.names);
            MemberSelection selection(options.select.patterns, options.select.excludes);
            bool unmatched = false;
            const std::vector<int32_t> selected =
                selection.Select(reader, session.Count(), codec, &unmatched);

            uint64_t total = 0;
            for (int32_t i : selected) total += reader.GetEntryInfo(i).size;
            ProgressBar bar(!options.common.quiet && !options.json && IsTerminal(stderr));
            // bar is a local, so the pointer registered here is taken back before the lambda
            // returns.
            SetActiveProgressBar(&bar);
            uint64_t completed = 0, memberSize = 0;
            session.SetProgress([&](uint64_t done, uint64_t memberTotal) {
                // Progress within a member is scaled to its size in the entry, because total is
                // the sum of those sizes and memberTotal need not equal memberSize. With
                // memberSize 1000, a report of 50 out of 200 gives 0.25 and adds 250 to completed.
                // done is capped at memberTotal and a memberTotal of 0 counts as no progress, so
                // part cannot pass memberSize.
                double fraction =
                    memberTotal ? double(done > memberTotal ? memberTotal : done) / memberTotal : 0;
                uint64_t part = static_cast<uint64_t>(fraction * static_cast<double>(memberSize));
                bar.Update(completed + part, total);
            });

            // Opens the object and the members array. The second callback adds the elements and
            // the block after RunMembers closes both, so nothing else may be printed to standard
            // output in between.
            if (options.json)
                std::printf("{%s,\n \"members\": [",
                            JsonArchiveFields(reader, options.archive).c_str());
            int failed = 0, tested = 0;
            CodePoints name;
            FunctionTask task(
                [&](int32_t i, Stream** destination) {
                    // name and memberSize are shared by both callbacks and the progress function.
                    // The second callback has to run for this member before the first one runs for
                    // the next, or a result would be reported under the wrong name.
                    name = codec.Decode(reader.GetEntryName(i));
                    memberSize = reader.GetEntryInfo(i).size;
                    bar.SetLabel(name);
                    *destination = nullptr;
                    return true;
                },
                [&](int32_t i, MemberOutcome outcome, const std::string& detail) {
                    // Counted in full whatever the outcome, so the bar still reaches the total
                    // when members fail.
                    completed += memberSize;
                    if (options.json) {
                        std::string line = (tested ? ",\n  {" : "\n  {") +
                                           JsonMemberFields(reader, i, codec) + ", \"result\": \"" +
                                           JsonResult(outcome) + "\"";
                        if (!detail.empty())
                            line += ", \"detail\": " + JsonString(DecodeUtf8(detail));
                        std::fputs((line + "}").c_str(), stdout);
                    }
                    // Raised only after the JSON line is built, since a tested count of 0 is what
                    // leaves out the comma before the first element.
                    ++tested;
                    if (outcome != MemberOutcome::Ok) {
                        ++failed;
                        std::string text = DescribeOutcome(outcome);
                        if (!detail.empty()) text += " (" + detail + ")";
                        PrintError(shown, ShowName(name), text);
                    } else if (options.common.verbose && !options.json) {
                        // The bar and this line can share one terminal, so the bar is erased
                        // before the text is printed.
                        bar.Clear();
                        std::printf("OK  %s\n", ShowName(name).c_str());
                    }
                });
            RunMembers(session, selected, options.common.threads, task);
            bar.Clear();
            SetActiveProgressBar(nullptr);

            // Decoding without an error proves less when there is no checksum to compare with.
            // With no member tested there is nothing to warn about, and the flag stays false.
            const bool unverified = !reader.IsChecksummed() && tested > 0;
            if (options.json) {
                std::printf("%s \"total\": {\"members\": %d, \"failed\": %d, \"verified\": %s}}\n",
                            tested ? "\n ],\n" : "],\n", tested, failed,
                            unverified ? "false" : "true");
            }
            if (unverified)
                PrintError(shown,
                           "the archive keeps no CRC-32: members were decoded but not verified");
            // Failures are reported ahead of unmatched patterns: when both occur only the failure
            // summary is printed, and the exit status is the same.
            if (failed) {
                PrintError(shown, std::to_string(failed) + " of " + Members(tested) + " failed");
                return kExitMemberFailed;
            }
            if (unmatched) {
                PrintError(shown, Members(tested) + " OK, but some patterns matched nothing");
                return kExitMemberFailed;
            }
            if (!options.common.quiet && !options.json)
                std::printf("%s: %s OK\n", shown.c_str(), Members(tested).c_str());
            return kExitOk;
        });
}

}  // namespace duv
