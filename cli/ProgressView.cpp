#include "cli/ProgressView.h"

#include <algorithm>
#include <cmath>

namespace cli {
namespace {

constexpr int kBarWidth = 30;

double Rate(const ProgressFigures& f) {
    return f.elapsedSeconds > 0 ? static_cast<double>(f.done) / f.elapsedSeconds : 0;
}

double SecondsLeft(const ProgressFigures& f) {
    const double rate = Rate(f);
    return rate > 0 ? static_cast<double>(f.total - f.done) / rate : -1;
}

int Percent(const ProgressFigures& f) {
    return f.total > 0 ? static_cast<int>(std::clamp<int64_t>(f.done * 100 / f.total, 0, 100)) : 0;
}

}  // namespace

std::string RateText(double bytesPerSecond) {
    char text[32];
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

std::string BarLine(const ProgressFigures& f, int width) {
    const int filled =
        f.total > 0 ? static_cast<int>(std::clamp<int64_t>(f.done * width / f.total, 0, width)) : 0;
    char figures[160];
    std::snprintf(figures, sizeof figures, "] %3d%%  %lld/%lld bytes  %s  %s left", Percent(f),
                  static_cast<long long>(f.done), static_cast<long long>(f.total),
                  RateText(Rate(f)).c_str(), DurationText(SecondsLeft(f)).c_str());
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + figures;
}

std::string PlainLine(const ProgressFigures& f) {
    char text[160];
    std::snprintf(text, sizeof text, "written %d%%: %lld of %lld bytes, %s, %s left", Percent(f),
                  static_cast<long long>(f.done), static_cast<long long>(f.total),
                  RateText(Rate(f)).c_str(), DurationText(SecondsLeft(f)).c_str());
    return text;
}

void ProgressView::Show(const ProgressFigures& figures) {
    if (figures.done == lastDone_) {
        return;
    }
    lastDone_ = figures.done;
    if (terminal_) {
        // Erases to the end of the line: a shorter line leaves nothing of the last.
        std::fprintf(out_, "\r%s\x1b[K", BarLine(figures, kBarWidth).c_str());
        barShown_ = true;
    } else {
        const int tenth = Percent(figures) / 10;
        if (tenth == lastTenth_) {
            return;
        }
        lastTenth_ = tenth;
        std::fprintf(out_, "%s\n", PlainLine(figures).c_str());
    }
    std::fflush(out_);
}

void ProgressView::Interrupt() {
    if (barShown_) {
        std::fputc('\n', out_);
        barShown_ = false;
    }
}

}  // namespace cli
