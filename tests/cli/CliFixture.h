/*
 * Runs ostrel-cli as a child process against ostrel-sim on a socket inside a per-process temporary
 * folder. SetUp creates the folder, points OSTREL_SIM_SOCKET at the socket and writes two bitmaps
 * and a sample image there; TearDown deletes the folder. Run spawns a program with its three
 * standard streams redirected to files and returns its exit code and output. StartSimulator
 * launches the simulator on the same socket. Both depend on folder_ and socket_, so SetUp must run
 * first.
 */
#pragma once
// ostrel-cli run as a separate process against ostrel-sim on a private socket: the test
// folder with its sample files, the program's runs and the simulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "cli/BmpWriter.h"
#include "domain/firmware/SampleImage.h"
#include "platform/vcl/core/BmpFile.h"
#include "tests/app/ChildProcess.h"

namespace clitest {

using nlohmann::json;

// code stays -1 when the spawn fails or the child did not exit normally, for example when a signal
// killed it.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

class CliProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent test programs apart, while the tests of one program
        // reuse the folder in turn.
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostrel-cli-process-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        socket_ = (folder_ / "sim.sock").string();
        // The program and the simulator meet on this socket only, never on the user's.
        ::setenv("OSTREL_SIM_SOCKET", socket_.c_str(), 1);
        WriteBmp("picture.bmp", Picture(640, 480, false));
        WriteBmp("noise.bmp", Picture(1024, 768, true));
        firmware::SampleImageSpec spec;
        spec.size = 0x8000;
        WriteFile("sample.img", firmware::MakeSampleImage(spec));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void WriteBmp(const std::string& name, const vcl::TBitmap& picture) const {
        WriteFile(name, cli::EncodeBmp24(picture));
    }

    // Four flat bands, or noise that no run-length code can shrink.
    static vcl::TBitmap Picture(int width, int height, bool noise) {
        // Widening to size_t before multiplying keeps large sizes from overflowing int, e.g. 1024
        // * 768 = 786432 pixels.
        std::vector<vcl::TColor> pixels(static_cast<size_t>(width) * height);
        // A fixed seed makes the noise picture the same on every run.
        std::mt19937 random(7);
        const vcl::TColor bands[] = {vcl::RGB(200, 0, 0), vcl::RGB(0, 90, 0), vcl::RGB(1, 2, 250),
                                     vcl::RGB(255, 255, 255)};
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Column x maps to band x * 4 / width; for width 640, x = 159 gives 0, x = 160 gives 1
            // and x = 639 gives 3. The mask keeps the low 24 bits as the noise colour.
            pixels[i] = noise ? (random() & 0xFFFFFF) : bands[(i % width) * 4 / width];
        }
        vcl::TBitmap picture(width, height, vcl::pf24bit);
        picture.AssignPixels(std::move(pixels));
        return picture;
    }

    // Standard input reads the file `input`.
    Result Run(std::vector<std::string> arguments, const std::string& program = OSTREL_CLI_PROGRAM,
               const std::string& input = "/dev/null") const {
        // The program path becomes argv[0] and is also the path posix_spawn executes, with no PATH
        // search.
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const std::string out = Path("cli.out");
        const std::string err = Path("cli.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Each run truncates cli.out and cli.err, so a Result holds only that run's output.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        Result result;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // On a failed spawn, code is -1 and out and err are empty.
        if (spawned != 0) {
            return result;
        }
        int status = 0;
        // waitpid is retried when a signal interrupts it, so the status is always collected.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = apptest::Contents(out);
        result.err = apptest::Contents(err);
        return result;
    }

    // The whole standard output as one JSON document.
    static json Document(const Result& result) {
        json document;
        // On a parse failure the test is marked failed with the output, and a null document is
        // returned.
        EXPECT_NO_THROW(document = json::parse(result.out)) << result.out << result.err;
        return document;
    }

    // How many digits a JSON number shows after its point: a time must show at most 3.
    static size_t Decimals(const json& number) {
        const std::string shown = number.dump();
        const size_t point = shown.find('.');
        // For example "1.25" has its point at 1 in a string of length 4, giving 2; an integer with
        // no point gives 0.
        return point == std::string::npos ? 0 : shown.size() - point - 1;
    }

    std::unique_ptr<apptest::Child> StartSimulator(std::vector<std::string> options) const {
        // The caller's options are appended after the speed and socket arguments.
        std::vector<std::string> arguments{OSTREL_SIM_PROGRAM, "--fast", "100", "--socket",
                                           socket_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto simulator = std::make_unique<apptest::Child>(arguments, Path("sim.out"));
        EXPECT_TRUE(simulator->Spawned());
        return simulator;
    }

    std::filesystem::path folder_;
    std::string socket_;
};

}  // namespace clitest
