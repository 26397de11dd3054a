// The simulator's output: lines go out in order, and a reader that stalls holds up
// neither the threads that print nor the end of the program.
#include "sim/cli/Console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/socket/SocketFixture.h"

namespace sim::cli {
namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    std::string ReadAvailable() const {
        std::string bytes;
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<size_t>(got));
        }
        return bytes;
    }
    int ends[2] = {-1, -1};
};

TEST(Console, LinesGoOutWholeAndInOrder) {
    Pipe pipe;
    std::string expected;
    {
        Console console(pipe.ends[1]);
        for (int i = 0; i < 200; ++i) {
            console.Line("#1 line " + std::to_string(i));
            expected += "#1 line " + std::to_string(i) + "\n";
        }
        console.Close();
        EXPECT_EQ(console.Dropped(), 0u);
    }
    EXPECT_EQ(pipe.ReadAvailable(), expected);
}

TEST(Console, AReaderThatStallsHoldsUpNeitherThePrintersNorTheEnd) {
    Pipe pipe;  // nobody reads it until the end
    Console console(pipe.ends[1]);
    std::atomic<bool> printed{false};
    const std::string line(100, 'x');
    std::thread printer([&] {
        // Far more than the pipe holds.
        for (int i = 0; i < 20000; ++i) {
            console.Line(line);
        }
        printed = true;
    });
    EXPECT_TRUE(socktest::WaitUntil([&] { return printed.load(); }))
        << "a projector thread waits for the reader";
    console.Close(std::chrono::milliseconds(100));  // returns although nobody reads
    printer.join();
    EXPECT_GT(console.Dropped(), 0u);
    const std::string out = pipe.ReadAvailable();
    EXPECT_GT(out.size(), 0u);
    EXPECT_EQ(out.substr(0, line.size() + 1), line + "\n");
}

TEST(Console, AReaderThatCatchesUpIsToldHowManyLinesItMissed) {
    Pipe pipe;
    Console console(pipe.ends[1]);
    const std::string line(100, 'y');
    for (size_t i = 0; i < 3 * Console::kMaxQueued; ++i) {
        console.Line(line);
    }
    // Reads until the console tells of the lines it dropped.
    std::string out;
    char chunk[4096];
    ssize_t got;
    while (out.find(" not shown") == std::string::npos &&
           (got = ::read(pipe.ends[0], chunk, sizeof chunk)) > 0) {
        out.append(chunk, static_cast<size_t>(got));
    }
    console.Close();
    EXPECT_NE(out.find(" lines not shown: the output was not read in time)"), std::string::npos);
    EXPECT_GT(console.Dropped(), 0u);
}

}  // namespace
}  // namespace sim::cli
