#pragma once
// What `flash --all` shows while its jobs run: one line per projector, redrawn in place
// as a block on a terminal, printed as plain lines (on a change of status, a tenth of
// the write, or the result) elsewhere; then the summary table.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ProjectorJob {
    std::string where;
    std::string serial;
    std::string state = "starting";
    std::string status;   // the last status line or message, trailing blanks removed
    int percent = -1;     // of the write; -1 before it
    std::string result;   // "verified", ..., or "error"; empty while it runs
    std::string message;  // the failure's words, for the summary
    std::string checksum;
    std::string flash;              // what the flash holds ("partly_written", ...); empty: unknown
    std::optional<double> seconds;  // the job's own time, from its result
    int exitCode = -1;
};

// "sim-1  Writing  42%  Upgrading new firmware..." / "sim-1  verified  ...".
std::string JobLine(const ProjectorJob& job);
// The summary: a header and one row per projector (where, serial, result, checksum,
// time), the failure's message under a failed one.
std::vector<std::string> SummaryRows(const std::vector<ProjectorJob>& jobs);

class AllView {
  public:
    AllView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    // Shows the jobs after job `changed` changed.
    void Show(const std::vector<ProjectorJob>& jobs, size_t changed);

  private:
    std::FILE* out_;
    bool terminal_;
    size_t drawn_ = 0;  // lines of the block on the terminal
    std::vector<std::string> printed_;
};

}  // namespace cli
