#pragma once
// How the write's progress is shown: on a terminal one bar redrawn in place with the
// bytes, the rate and the time left, never wider than the terminal (a line that wraps
// cannot be redrawn in place); elsewhere (a pipe, a file) a plain line at each tenth of
// the write, so that a log stays short and readable.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// The bar line without its carriage return, "[#####-----]  50%  32768/65536 bytes  ...",
// at most `columns` - 1 characters (the last column is left free: some terminals wrap a
// line that fills it): the bar shrinks first, then the figures are cut.
std::string BarLine(const ProgressFigures& figures, int columns);
// The plain line: "written 50%: 32768 of 65536 bytes, 12.0 KiB/s, 0:03 left".
std::string PlainLine(const ProgressFigures& figures);
// The plain lines for the tenths of the write passed after `lastTenth` (-1: none yet), one
// per tenth, each with the bytes that tenth stands for; the rate and time left are the
// current ones. Updates are a second apart, so a short write passes several at once.
std::vector<std::string> TenthLines(const ProgressFigures& figures, int lastTenth);
// The width of the terminal on `out` (else $COLUMNS, else 80).
int TerminalColumns(std::FILE* out);

class ProgressView {
  public:
    ProgressView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    // A terminal of a known width (tests); otherwise it is asked at each redraw, so that a
    // window made narrower takes effect.
    ProgressView(std::FILE* out, int columns) : out_(out), terminal_(true), columns_(columns) {}
    void Show(const ProgressFigures& figures);
    // Before any other line: ends a bar drawn in place so that the line starts clean.
    void Interrupt();

  private:
    std::FILE* out_;
    bool terminal_;
    int columns_ = 0;  // 0: ask the terminal
    bool barShown_ = false;
    int lastTenth_ = -1;
    int64_t lastDone_ = -1;
};

}  // namespace cli
