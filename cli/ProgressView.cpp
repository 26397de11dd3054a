/*
 * Shows the progress of a byte transfer. On a terminal, one bar line is redrawn in place. Anywhere
 * else, a plain line is written for each tenth reached. Show skips an update whose byte count has
 * not changed. It keeps lastTenth_ across calls so that each tenth's line is written once.
 * Interrupt ends a shown bar with a newline so that later output starts on a fresh line. The rate
 * is the average since the start, and the time left comes from that rate.
 */
#include "cli/ProgressView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;  // below this the bar says nothing: it goes

// The average rate since the start; 0 until any time has passed.
double Rate(const ProgressFigures& f) {
    return f.elapsedSeconds > 0 ? static_cast<double>(f.done) / f.elapsedSeconds : 0;
}

// -1 when there is no rate yet, which DurationText shows as "--:--".
double SecondsLeft(const ProgressFigures& f) {
    const double rate = Rate(f);
    return rate > 0 ? static_cast<double>(f.total - f.done) / rate : -1;
}

// Integer percent clamped to 0..100, e.g. 512 of 2048 bytes gives 25; 0 when the total is unknown.
int Percent(const ProgressFigures& f) {
    return f.total > 0 ? static_cast<int>(std::clamp<int64_t>(f.done * 100 / f.total, 0, 100)) : 0;
}

}  // namespace

std::string RateText(double bytesPerSecond) {
    char text[32];
    // From 1 MiB/s up in MiB, below in KiB, so 512 bytes a second reads "0.5 KiB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    }
    return text;
}

std::string DurationText(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) {
        return "--:--";
    }
    // Rounded to whole seconds; 125 gives "2:05" and 3725 gives "1:02:05".
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    }
    return text;
}

// The bar uses one column less than the terminal and two for its brackets, and is at most 30 wide.
// With 80 columns and 50 characters of figures, room is 79 and the bar is min(30, 27) = 27. Under
// kNarrowestBar the figures alone are returned, without their leading blank and cut to the room.
std::string BarLine(const ProgressFigures& f, int columns) {
    char figures[160];
    std::snprintf(figures, sizeof figures, " %3d%%  %lld/%lld bytes  %s  %s left", Percent(f),
                  static_cast<long long>(f.done), static_cast<long long>(f.total),
                  RateText(Rate(f)).c_str(), DurationText(SecondsLeft(f)).c_str());
    const std::string text = figures;
    const int room = std::max(columns - 1, 0);
    const int width = std::min(kBarWidth, room - static_cast<int>(text.size()) - 2);
    if (width < kNarrowestBar) {
        return text.substr(1, static_cast<size_t>(room));
    }
    // Filled cells scale like the percent, e.g. half the bytes fill 13 of 27.
    const int filled =
        f.total > 0 ? static_cast<int>(std::clamp<int64_t>(f.done * width / f.total, 0, width)) : 0;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + text;
}

namespace {

// The plain line for `done` bytes, with the rate and time left of `now`.
std::string PlainLineAt(int64_t done, const ProgressFigures& now) {
    // Only `done` is replaced, so a past tenth's line still carries the current rate and time
    // left.
    ProgressFigures at = now;
    at.done = done;
    char text[160];
    std::snprintf(text, sizeof text, "written %d%%: %lld of %lld bytes, %s, %s left", Percent(at),
                  static_cast<long long>(done), static_cast<long long>(now.total),
                  RateText(Rate(now)).c_str(), DurationText(SecondsLeft(now)).c_str());
    return text;
}

}  // namespace

std::string PlainLine(const ProgressFigures& f) {
    return PlainLineAt(f.done, f);
}

// With lastTenth 2 and 57% reached (tenth 5), tenths 3 and 4 get lines at ceil(total × 3/10) and
// ceil(total × 4/10) bytes, then the update's own line follows. The loop starts no lower than 1,
// so no line is made for 0%.
std::vector<std::string> TenthLines(const ProgressFigures& f, int lastTenth) {
    std::vector<std::string> lines;
    const int reached = Percent(f) / 10;
    // A tenth passed before this update came is told by the bytes it stands for (rounded
    // up, so that the line says the tenth itself); the last line is the update's own.
    for (int tenth = std::max(lastTenth + 1, 1); tenth < reached; ++tenth) {
        lines.push_back(PlainLineAt((f.total * tenth + 9) / 10, f));
    }
    // An update that reaches no new tenth writes nothing.
    if (reached > lastTenth) {
        lines.push_back(PlainLine(f));
    }
    return lines;
}

// The width comes from the stream's terminal, else from a positive COLUMNS, else 80.
int TerminalColumns(std::FILE* out) {
    winsize size{};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    const char* columns = std::getenv("COLUMNS");
    const int fromEnvironment = columns != nullptr ? std::atoi(columns) : 0;
    return fromEnvironment > 0 ? fromEnvironment : 80;
}

void ProgressView::Show(const ProgressFigures& figures) {
    if (figures.done == lastDone_) {
        return;
    }
    lastDone_ = figures.done;
    if (terminal_) {
        // A fixed columns_ overrides; otherwise the width is asked again each time, so a resized
        // terminal is followed.
        const int columns = columns_ > 0 ? columns_ : TerminalColumns(out_);
        // Erases to the end of the line: a shorter line leaves nothing of the last.
        std::fprintf(out_, "\r%s\x1b[K", BarLine(figures, columns).c_str());
        barShown_ = true;
    } else {
        for (const std::string& line : TenthLines(figures, lastTenth_)) {
            std::fprintf(out_, "%s\n", line.c_str());
        }
        // max keeps lastTenth_ from going back if a later figure reports less.
        lastTenth_ = std::max(lastTenth_, Percent(figures) / 10);
    }
    std::fflush(out_);
}

// Only a bar left without its newline needs one; plain lines already end theirs.
void ProgressView::Interrupt() {
    if (barShown_) {
        std::fputc('\n', out_);
        barShown_ = false;
    }
}

}  // namespace cli
