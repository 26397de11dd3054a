/*
 * Turns the jobs of `flash --all` into text: JobLine formats one projector's line, Show prints
 * those lines and SummaryRows builds the closing table on its own. On a terminal Show moves the
 * cursor back over the block it drew last time and rewrites every line. Elsewhere it prints only
 * the changed job's line, with the state dropped and the percent rounded down to tenths, and only
 * when that line differs from the last one printed for that job.
 */
#include "cli/AllView.h"

#include <algorithm>

namespace cli {
namespace {

// Wide enough for the longest result, "verified_not_booted", so the columns stay aligned.
constexpr size_t kResultWidth = 19;

std::string Padded(const std::string& text, size_t width) {
    // Never truncates: a text at or over the width comes back unchanged, so a long field pushes
    // the later columns right.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string JobLine(const ProjectorJob& job) {
    std::string line = Padded(job.where, 10) + "  ";
    // Once a job has a result, its line shows only the result and status; the state and percent
    // are no longer shown.
    if (!job.result.empty()) {
        line += Padded(job.result, kResultWidth) + "  " + job.status;
        return line;
    }
    if (!job.state.empty()) {
        line += Padded(job.state, kResultWidth);
    }
    if (job.percent >= 0) {
        line += "  " + std::to_string(job.percent) + "%";
    }
    return line + "  " + job.status;
}

std::vector<std::string> SummaryRows(const std::vector<ProjectorJob>& jobs) {
    std::vector<std::string> rows{Padded("where", 10) + "  " + Padded("serial", 12) + "  " +
                                  Padded("result", kResultWidth) + "  " + Padded("checksum", 10) +
                                  "  time"};
    for (const ProjectorJob& job : jobs) {
        char time[32] = "-";
        // Without a time from the result, the column keeps "-".
        if (job.seconds) {
            std::snprintf(time, sizeof time, "%.1f s", *job.seconds);
        }
        rows.push_back(Padded(job.where, 10) + "  " +
                       Padded(job.serial.empty() ? "-" : job.serial, 12) + "  " +
                       Padded(job.result.empty() ? "error" : job.result, kResultWidth) + "  " +
                       Padded(job.checksum.empty() ? "-" : job.checksum, 10) + "  " + time);
        // Only jobs not verified get their status and message as indented rows; a failure with
        // both adds two rows.
        if (job.result == "verified") {
            continue;
        }
        for (const std::string* words : {&job.status, &job.message}) {
            if (!words->empty()) {
                rows.push_back("    " + *words);
            }
        }
    }
    return rows;
}

void AllView::Show(const std::vector<ProjectorJob>& jobs, size_t changed) {
    if (terminal_) {
        if (drawn_ > 0) {
            // Moves up by the count drawn last time, which assumes the jobs list has not changed
            // length since.
            std::fprintf(out_, "\x1b[%zuA", drawn_);  // back to the block's first line
        }
        for (const ProjectorJob& job : jobs) {
            // Erasing to the line's end keeps a shorter new line from leaving old characters
            // behind.
            std::fprintf(out_, "\r%s\x1b[K\n", JobLine(job).c_str());
        }
        drawn_ = jobs.size();
    } else {
        // A plain line when what the line says changed, the percent only by tenths.
        printed_.resize(jobs.size());
        // The state alone is no news on a pipe: the status line tells it.
        ProjectorJob coarse = jobs[changed];
        coarse.state.clear();
        if (coarse.percent >= 0) {
            // 47 becomes 40, so 40 to 49 print once; -1 is left as it is.
            coarse.percent = coarse.percent / 10 * 10;
        }
        const std::string line = JobLine(coarse);
        if (line == printed_[changed]) {
            return;
        }
        printed_[changed] = line;
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

}  // namespace cli
