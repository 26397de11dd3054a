#pragma once
// How the write's progress is shown: on a terminal one bar redrawn in place with the
// bytes, the rate and the time left; elsewhere (a pipe, a file) a plain line at each
// tenth of the write, so that a log stays short and readable.
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct ProgressFigures {
    int64_t done = 0;
    int64_t total = 0;
    double elapsedSeconds = 0;
};

// "12.0 KiB/s", "1.5 MiB/s".
std::string RateText(double bytesPerSecond);
// "0:07", "12:34", "1:02:03"; "--:--" when unknown.
std::string DurationText(double seconds);
// The bar line without its carriage return: "[#####-----]  50%  32768/65536 bytes  ...".
std::string BarLine(const ProgressFigures& figures, int width);
// The plain line: "written 50%: 32768 of 65536 bytes, 12.0 KiB/s, 0:03 left".
std::string PlainLine(const ProgressFigures& figures);

class ProgressView {
  public:
    ProgressView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    void Show(const ProgressFigures& figures);
    // Before any other line: ends a bar drawn in place so that the line starts clean.
    void Interrupt();

  private:
    std::FILE* out_;
    bool terminal_;
    bool barShown_ = false;
    int lastTenth_ = -1;
    int64_t lastDone_ = -1;
};

}  // namespace cli
