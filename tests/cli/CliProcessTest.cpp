// ostrel-cli as a separate process, the way scripts run it: its output parsed as JSON, its
// exit codes row by row, against ostrel-sim serving virtual projectors on a private socket.
#include <sys/stat.h>
#include <unistd.h>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"
#include "tests/cli/CliFixture.h"
#include "tests/logo/Fixtures.h"

namespace {

using nlohmann::json;

using clitest::CliProcess;
using clitest::Result;

// Generous: the waits end as soon as the projector is there.
const std::string kWait = "20";

// ldd lists the shared libraries the program loads. libc must appear, so an empty or failed
// listing cannot pass the check that no Qt library is linked.
TEST_F(CliProcess, LinksNoToolkitLibrary) {
    FILE* pipe = ::popen(("ldd " + std::string(OSTREL_CLI_PROGRAM)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        libraries += buffer;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

TEST_F(CliProcess, HelpVersionAndUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        int code;
        const char* printed;    // on standard output
        const char* said = "";  // on standard error
    } rows[] = {
        {{"--version"}, 0, "ostrel-cli " OSTREL_VERSION},
        {{"--help"}, 0, "Usage: ostrel-cli"},
        {{"list", "--help"}, 0, "Usage: ostrel-cli list"},
        {{"info", "--help"}, 0, "--wait"},
        {{"check", "--help"}, 0, "Usage: ostrel-cli check"},
        {{"logo", "--help"}, 0, "--decode"},
        {{}, 1, ""},
        {{"unknown"}, 1, "", "ostrel-cli: unknown command 'unknown' (commands: list, info"},
        {{"check"}, 1, ""},
        {{"logo", Path("picture.bmp")}, 1, ""},
        {{"check", Path("picture.bmp"), "--depth", "12"},
         1,
         "",
         "--depth: '12' is not one of 24, 16, 8"},
        {{"info", "--wait", "-1"}, 1, "", "--wait: '-1' is not a number of seconds (0 or more)"},
        {{"flash", "--wait", "x", "a.img"}, 1, "", "'x' is not a number of seconds"},
        {{"check", Path("picture.bmp"), "--model", "zz"}, 1, "", "is not a known product id"},
        {{"check", Path("picture.bmp"), "--model", "76166"}, 1, ""},
        {{"check", Path("picture.bmp"), "--model", "7616h"}, 1, ""},
        {{"check", Path("picture.bmp"), "--model", "1234"}, 1, "", "(5010, 7616)"},
        // Whole numbers are refused in one short sentence naming what is wanted.
        {{"flash", "--delay", "-1", "a.img"}, 1, "", "--delay: '-1' is not a whole number from 0"},
        {{"flash", "--delay", "1.5", "a.img"}, 1, "", "'1.5' is not a whole number from 0 to 1000"},
        {{"flash", "--delay", "0x10", "a.img"}, 1, "", "'0x10' is not a whole number"},
        {{"info", "--all", "--jobs", "-1"}, 1, "", "--jobs: '-1' is not a whole number from 0"},
        {{"verify", "--all", "--jobs", "99999999999999999999", "a.img"},
         1,
         "",
         "is not a whole number from 0 to 1000"},
        {{"logo", Path("picture.bmp"), "-o", "x.splb", "--width", "0"},
         1,
         "",
         "--width: '0' is not a whole number from 1 to 65535"},
        {{"logo", Path("picture.bmp"), "-o", "x.splb", "--height", "x"}, 1, "", "--height: 'x'"},
        {{"check", Path("picture.bmp"), "--depth", "x"}, 1, "", "'x' is not one of 24, 16, 8"},
        {{"flash", "--json", "--delay", "x", "a.img"},
         1,
         "{\"error\":\"--delay: 'x' is not a whole number from 0 to 1000\",\"exit_code\":1}"},
        // With --json a usage error is the error document too.
        {{"info", "--json", "--wait", "x"},
         1,
         "{\"error\":\"--wait: 'x' is not a number of seconds (0 or more)\",\"exit_code\":1}"},
        {{"bogus", "--json"}, 1, "{\"error\":\"unknown command 'bogus'"},
        {{"info", "--quiet", "--verbose"}, 1, "", "--quiet excludes --verbose"},
    };
    // An empty printed or said matches anywhere, since find("") returns 0, so such rows check only
    // the exit code and the other stream. "76166" and "7616h" show that extra digits and suffixes
    // are refused.
    for (const auto& row : rows) {
        const Result result = Run(row.arguments);
        // Label for failure messages: the first argument, or "(none)" for the row without
        // arguments.
        const std::string name = row.arguments.empty() ? "(none)" : row.arguments[0];
        EXPECT_EQ(result.code, row.code) << name << ": " << result.out << result.err;
        EXPECT_NE(result.out.find(row.printed), std::string::npos) << name << ": " << result.out;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << name << ": " << result.err;
        // Every row, help included, must keep standard error under 400 bytes.
        EXPECT_LT(result.err.size(), 400u) << name << ": a usage error is short: " << result.err;
    }
}

// check looks at what a file is before it reads a byte of it: a file too large for an
// image says so (not "invalid signature" after reading a gigabyte), a FIFO is refused at
// once instead of waiting for a writer.
TEST_F(CliProcess, CheckRefusesWhatItMustNotReadBeforeReadingIt) {
    // truncate fails on a path that does not exist, which proves the file is new. The next line
    // creates it empty, and truncate then extends it to 1 << 30 bytes (1 GiB) without writing
    // data.
    ASSERT_EQ(::truncate(Path("huge.img").c_str(), 0), -1);  // not there yet
    { std::ofstream(Path("huge.img")); }
    ASSERT_EQ(::truncate(Path("huge.img").c_str(), off_t{1} << 30), 0);  // sparse: no disk used
    // Opening a FIFO for reading waits for a writer, so a check that opened these before looking
    // at their type would hang the test.
    ASSERT_EQ(::mkfifo(Path("pipe.img").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    const struct {
        const char* file;
        const char* said;
    } rows[] = {
        {"huge.img", "too large for a firmware image"},
        {"pipe.img", "not a regular file"},
        {"pipe.bmp", "not a regular file"},
    };
    for (const auto& row : rows) {
        const Result result = Run({"check", Path(row.file)});
        // A file refused by its type or size exits with 3, the same as one with invalid contents.
        EXPECT_EQ(result.code, 3) << row.file << ": " << result.err;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << row.file << ": " << result.err;
    }
}

// check says why an image fails, names the layout and models it has, and warns of a
// release that is no date; in its text and in its JSON alike.
TEST_F(CliProcess, CheckSaysWhyAnImageIsInvalidAndWhatItIs) {
    // Builds a 0x8000-byte sample image, for model 7616 when model7616 is set. The release bytes
    // default to a valid date; {7, 13, 1, 0} yields the "2007/13/01A" that the month-13 row
    // expects.
    const auto sample = [](bool model7616, std::vector<uint8_t> release = {8, 1, 15, 1}) {
        firmware::SampleImageSpec spec;
        spec.size = 0x8000;
        spec.model7616 = model7616;
        std::copy(release.begin(), release.end(), spec.release);
        return firmware::MakeSampleImage(spec);
    };
    auto badApplication = sample(false);
    // Inverting one byte of the application code leaves the header and flash table intact, so
    // wrong_application_signature is the only reason given.
    badApplication[0x6000] ^= 0xFF;  // the application code the sample's table names
    WriteFile("one.img", sample(false));
    WriteFile("two.img", sample(true));
    WriteFile("noise.img", std::vector<uint8_t>(0x5000, 0x5A));
    WriteFile("short.img", std::vector<uint8_t>(100, 0));
    WriteFile("badapp.img", badApplication);
    WriteFile("month13.img", sample(false, {7, 13, 1, 0}));
    // layout and models are json so that null can stand for an image whose layout was not found.
    const struct {
        std::vector<std::string> arguments;
        int code;
        json layout;
        json models;
        std::vector<std::string> reasons;
        std::string said;
    } rows[] = {
        {{"one.img"}, 0, 1, {"5010"}, {}, ""},
        {{"two.img"}, 0, 2, {"7616"}, {}, ""},
        {{"two.img", "--model", "5010"},
         3,
         2,
         {"7616"},
         {"other_layout"},
         "The image has layout 2, for model 7616; the model asked for takes layout 1"},
        {{"one.img", "--model", "7616"}, 3, 1, {"5010"}, {"other_layout"}, "takes layout 2"},
        {{"noise.img"},
         3,
         nullptr,
         nullptr,
         {"no_flash_table", "no_header"},
         "Invalid firmware signature!"},
        {{"short.img"}, 3, nullptr, nullptr, {"too_short", "no_header"}, "Invalid firmware"},
        {{"badapp.img", "--model", "5010"},
         3,
         nullptr,
         nullptr,
         {"wrong_application_signature"},
         "Invalid firmware signature!"},
        {{"month13.img"}, 0, 1, {"5010"}, {}, "release 2007/13/01A is no date (month 13)"},
    };
    for (const auto& row : rows) {
        // "--wait 0" keeps check from waiting for a projector that is not there.
        std::vector<std::string> arguments = {"check", "--json", "--wait", "0"};
        for (const std::string& argument : row.arguments) {
            // Only the .img names become paths in the test folder; options such as --model and
            // their values pass unchanged.
            arguments.push_back(argument.ends_with(".img") ? Path(argument) : argument);
        }
        const std::string name = row.arguments[0] + (row.arguments.size() > 1 ? " --model" : "");
        const Result result = Run(arguments);
        EXPECT_EQ(result.code, row.code) << name << ": " << result.err;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << name << ": " << result.err;
        const json document = Document(result);
        // valid must be true exactly for the rows that exit 0, so the month-13 warning alone
        // leaves an image valid.
        EXPECT_EQ(document["valid"], row.code == 0) << name;
        EXPECT_EQ(document["layout"], row.layout) << name;
        EXPECT_EQ(document["models"], row.models) << name;
        std::vector<std::string> reasons;
        for (const json& reason : document["reasons"]) {
            reasons.push_back(reason["reason"]);
        }
        EXPECT_EQ(reasons, row.reasons) << name;

        // Removing "--json" at index 1 reruns the same command as text. Each reason's text from
        // the JSON must then appear in its output, and an image with a layout must print the
        // "layout N, for model M" line.
        arguments.erase(arguments.begin() + 1);  // the same as text
        const Result text = Run(arguments);
        EXPECT_EQ(text.code, row.code) << name;
        for (const json& reason : document["reasons"]) {
            EXPECT_NE(text.out.find(reason["text"].get<std::string>()), std::string::npos)
                << name << ": " << text.out;
        }
        if (!row.layout.is_null()) {
            EXPECT_NE(text.out.find("layout " + row.layout.dump() + ", for model " +
                                    row.models[0].get<std::string>() + "\n"),
                      std::string::npos)
                << name << ": " << text.out;
        }
    }
    // The release is kept as the image's raw text even though it is no date, and the warning names
    // the part at fault; a valid date gives a null warning.
    const Result date = Run({"check", "--json", "--wait", "0", Path("month13.img")});
    EXPECT_EQ(Document(date)["release"], "2007/13/01A") << "the raw text is kept";
    EXPECT_EQ(Document(date)["release_warning"], "month 13");
    EXPECT_TRUE(
        Document(Run({"check", "--json", "--wait", "0", Path("one.img")}))["release_warning"]
            .is_null());
}

TEST_F(CliProcess, ListInfoAndCheckAgainstTheSimulator) {
    // The simulator serves two projectors reporting "2007-03-01C", which the program prints with
    // slashes as "2007/03/01C".
    auto simulator = StartSimulator({"--count", "2", "--release", "2007-03-01C"});

    const Result list = Run({"list", "--json", "--wait", kWait});
    ASSERT_EQ(list.code, 0) << list.err;
    // The array is in port order, sim-1 first, and location is the value --device takes.
    const json projectors = Document(list)["projectors"];
    ASSERT_EQ(projectors.size(), 2u) << list.out;
    for (const json& projector : projectors) {
        EXPECT_EQ(projector["vendor_id"], 0x1501);
        EXPECT_EQ(projector["product_id"], 0x5010);
        EXPECT_EQ(projector["mode"], "application");
        EXPECT_EQ(projector["description"], "WXGA") << "the .USB file's description";
        EXPECT_EQ(projector["manufacturer"], "Virtual Optics");
    }
    EXPECT_EQ(projectors[0]["location"], "sim-1") << "the port path, the value --device takes";
    EXPECT_EQ(projectors[1]["location"], "sim-2");

    // Two projectors and none chosen: info names them and guesses nothing.
    const Result guess = Run({"info", "--json", "--wait", kWait});
    // With two projectors and no --device, info exits with 1 and names both ports on standard
    // error so the user can choose.
    EXPECT_EQ(guess.code, 1) << guess.err;
    EXPECT_NE(guess.err.find("sim-1"), std::string::npos) << guess.err;
    EXPECT_NE(guess.err.find("sim-2"), std::string::npos) << guess.err;

    const Result info = Run({"info", "--json", "--device", "sim-2", "--wait", kWait});
    ASSERT_EQ(info.code, 0) << info.err;
    const json facts = Document(info);
    EXPECT_EQ(facts["identity"]["mode"], "application");
    // The *_line fields carry the same text as the plain output, which is checked below against
    // the text run on sim-1.
    EXPECT_EQ(facts["identity"]["target_line"], "Attached:(0x1501)(0x5010)(0x0)Virtual Optics");
    const json& information = facts["information"];
    EXPECT_EQ(information["release"], "2007/03/01C");
    EXPECT_EQ(information["release_line"], "Release:2007/03/01C");
    EXPECT_TRUE(information["release_warning"].is_null());
    EXPECT_EQ(information["logo_address"], 0xFE380000u);
    EXPECT_EQ(information["logo_line"], "Logo:0xFE380000 ");
    EXPECT_EQ(information["width"], 1024);
    EXPECT_EQ(information["resolution_line"], "(1024X 768)");
    for (const char* field : {"config_line", "version_line", "life_line"}) {
        EXPECT_TRUE(information[field].is_string()) << field;
    }

    const Result text = Run({"info", "--device", "sim-1", "--wait", kWait});
    EXPECT_EQ(text.code, 0);
    // Each line must appear whole in the text output, newline included.
    for (const char* line : {"Release:2007/03/01C\n", "Logo:0xFE380000 \n", "(1024X 768)\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " missing from\n" << text.out;
    }

    // With a projector attached, check takes the logo format and limit from it. An over_limit_by
    // of 0 means the encoded picture fits.
    const Result picture = Run({"check", "--json", Path("picture.bmp"), "--wait", kWait});
    ASSERT_EQ(picture.code, 0) << picture.err;
    const json checked = Document(picture);
    EXPECT_EQ(checked["kind"], "bmp");
    EXPECT_EQ(checked["size_text"], "640 x 480 x 24bit");
    EXPECT_EQ(checked["logo"]["source"], "projector");
    EXPECT_EQ(checked["logo"]["format"], "splb");
    EXPECT_EQ(checked["logo"]["limit"], 0x58000);
    EXPECT_GT(checked["logo"]["encoded_size"], 0);
    EXPECT_EQ(checked["logo"]["over_limit_by"], 0);

    // No --wait here: checking a firmware image does not need the projector.
    const Result image = Run({"check", "--json", Path("sample.img")});
    ASSERT_EQ(image.code, 0) << image.err;
    const json firmware = Document(image);
    EXPECT_EQ(firmware["layout"], 1);
    EXPECT_EQ(firmware["release"], "2008/01/15B");
    EXPECT_EQ(firmware["flash_table"]["ft_signature"], 0x01234567);
}

// A release that is no date is shown as the projector answered it, with a warning.
TEST_F(CliProcess, InfoWarnsOfAReleaseThatIsNoDate) {
    // February 31 is no date. The release is shown as given, with a warning on standard error in
    // text and in release_warning with --json.
    auto simulator = StartSimulator({"--release", "2007-02-31A"});
    const Result info = Run({"info", "--json", "--wait", kWait});
    ASSERT_EQ(info.code, 0) << info.err;
    const json information = Document(info)["information"];
    EXPECT_EQ(information["release"], "2007/02/31A");
    EXPECT_EQ(information["release_warning"], "day 31 of month 2");
    const Result text = Run({"info", "--wait", kWait});
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("Release:2007/02/31A\n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("warning: the projector's release 2007/02/31A is no date"),
              std::string::npos)
        << text.err;
}

TEST_F(CliProcess, ReadsTheWindowsUsbFileBesideIt) {
    // The program alone in a folder of its own, then with the window's file beside it.
    const std::filesystem::path bin = folder_ / "bin";
    // A copy of the program in a folder of its own finds no .USB file beside it.
    std::filesystem::create_directories(bin);
    const std::string program = (bin / "ostrel-cli").string();
    std::filesystem::copy_file(OSTREL_CLI_PROGRAM, program);
    auto simulator = StartSimulator({});

    // (A machine with the window installed has the file in /etc/ostrel.)
    if (!std::filesystem::exists("/etc/ostrel/ostrel.USB")) {
        // With no file beside the program or in the system folder, list stops with code 2 and this
        // message. The check is skipped where the system folder has the file, since the program
        // would read that one.
        const Result without = Run({"list", "--wait", "0.3"}, program);
        EXPECT_EQ(without.code, 2);
        EXPECT_NE(without.err.find("No INI file found!"), std::string::npos) << without.err;
    }

    // A minimal file: VID under [USB] and a description for product 5010 under [PID_DMD], which
    // list must report in place of the usual one.
    std::ofstream(bin / "ostrel.USB") << "[USB]\nVID=1501\n[PID_DMD]\n5010=Hall projector\n";
    const Result with = Run({"list", "--json", "--wait", kWait}, program);
    ASSERT_EQ(with.code, 0) << with.err;
    EXPECT_EQ(Document(with)["projectors"][0]["description"], "Hall projector");
}

TEST_F(CliProcess, AProjectorInOstrelModeShowsItsIdentityOnly) {
    // One projector started in its bootloader mode, as model 7616 with a serial and a 1280x800
    // display.
    auto simulator = StartSimulator({"--start-mode", "ostrel", "--model", "7616", "--serial",
                                     "AB-77", "--resolution", "1280x800"});
    const Result info = Run({"info", "--json", "--wait", kWait});
    ASSERT_EQ(info.code, 0) << info.err;
    const json facts = Document(info);
    EXPECT_EQ(facts["identity"]["mode"], "ostrel");
    EXPECT_EQ(facts["identity"]["serial"], "AB-77");
    EXPECT_EQ(facts["identity"]["description"], "XGA");
    // In this mode only the identity is reported; information is null.
    EXPECT_TRUE(facts["information"].is_null());

    // Not asked for its display, the projector gets the default size, in its own format.
    const Result picture = Run({"check", "--json", Path("picture.bmp"), "--wait", kWait});
    ASSERT_EQ(picture.code, 0) << picture.err;
    // The format follows the model, splc for 7616, and the width falls back to 1024 since the
    // display was not asked for.
    EXPECT_EQ(Document(picture)["logo"]["format"], "splc");
    EXPECT_EQ(Document(picture)["logo"]["width"], 1024);
}

TEST_F(CliProcess, ExitCodesOfTheFailures) {
    // Contents that are no image, a bitmap cut off after its magic, and a picture of a kind that
    // is not imported.
    WriteFile("random.img", std::vector<uint8_t>(0x5000, 0x5A));
    WriteFile("cut.bmp", std::vector<uint8_t>{'B', 'M', 1, 2, 3});
    WriteFile("picture.png", std::vector<uint8_t>{1});
    // A folder that does not exist makes the output impossible to create, which the rows expect as
    // code 4.
    const std::string missingFolder = Path("missing") + "/logo.splb";
    const struct {
        std::vector<std::string> arguments;
        int code;
    } rows[] = {
        {{"list", "--wait", "0.3"}, 2},
        {{"info", "--wait", "0.3"}, 2},
        {{"check", Path("random.img")}, 3},
        {{"check", Path("no-such.img")}, 3},
        {{"check", Path("picture.png")}, 3},
        {{"check", Path("cut.bmp"), "--model", "5010"}, 3},
        {{"check", Path("noise.bmp"), "--model", "5010"}, 3},
        {{"logo", Path("noise.bmp"), "--model", "5010", "-o", Path("noise.splb")}, 3},
        {{"logo", "--decode", Path("picture.bmp"), "-o", Path("back.bmp")}, 3},
        {{"logo", Path("picture.bmp"), "--model", "5010", "-o", missingFolder}, 4},
    };
    // The rows use 2 for no projector within the wait, 3 for input that cannot be used, and 4 for
    // output that cannot be written.
    for (const auto& row : rows) {
        std::string name;
        for (const std::string& argument : row.arguments) {
            name += argument + " ";
        }
        const Result result = Run(row.arguments);
        EXPECT_EQ(result.code, row.code) << name << result.err;
        // Every failure must say something on standard error.
        EXPECT_FALSE(result.err.empty()) << name << "failed without a word";
        std::vector<std::string> withJson = row.arguments;
        // "--json" goes right after the command name. The exit code must stay the same, and
        // standard output must hold valid JSON even for a failure.
        withJson.insert(withJson.begin() + 1, "--json");
        const Result withDocument = Run(withJson);
        EXPECT_EQ(withDocument.code, row.code) << name << "--json";
        EXPECT_TRUE(json::accept(withDocument.out)) << name << "--json printed\n"
                                                    << withDocument.out;
    }
    // Failures leave no output: neither the over-limit logo nor a bitmap decoded from a file that
    // is no logo exists.
    EXPECT_FALSE(std::filesystem::exists(Path("noise.splb")))
        << "a logo over the limit was written";
    EXPECT_FALSE(std::filesystem::exists(Path("back.bmp")));
}

TEST_F(CliProcess, LogoIsTheWindowsEncodingAndDrawsBackToThePicture) {
    const struct {
        const char* model;
        const char* name;
    } rows[] = {{"5010", "logo.splb"}, {"7616", "logo.splc"}};
    const std::vector<uint8_t> bmp = vcl::ReadWholeFile(Path("picture.bmp"));
    // The expected bytes come from the library's own import and encoder at the same size, so the
    // program's file must match them byte for byte.
    const vcl::TBitmap scaled = logo::ImportBmp(bmp, 800, 600).scaled;
    for (const auto& row : rows) {
        const Result made = Run({"logo", Path("picture.bmp"), "--model", row.model, "--width",
                                 "800", "--height", "600", "-o", Path(row.name)});
        ASSERT_EQ(made.code, 0) << made.err;
        const std::vector<uint8_t> expected = std::string(row.model) == "7616"
                                                  ? logo::EncodeSplc(scaled, 800, 600)
                                                  : logo::EncodeSplb(scaled, 800, 600);
        EXPECT_EQ(vcl::ReadWholeFile(Path(row.name)), expected) << row.model;

        // Decoding the written logo back to a BMP must give exactly the scaled picture's pixels,
        // for both formats.
        const Result drawn = Run({"logo", "--decode", Path(row.name), "-o", Path("back.bmp")});
        ASSERT_EQ(drawn.code, 0) << drawn.err;
        const vcl::TBitmap back = vcl::LoadBmpFile(Path("back.bmp"));
        ASSERT_EQ(back.Width(), 800);
        ASSERT_EQ(back.Height(), 600);
        EXPECT_EQ(back.Pixels(), scaled.Pixels()) << row.model;
    }
}

// Every kind of picture the window imports, made into a logo of either format by the command
// line: the bytes are those of the window's import and encoder for the same display.
// A bitmap's depth is the file's own, also where the window's size text shows 0bit; the
// 32-bit bitfield bitmap is imported as the window imports it.
TEST_F(CliProcess, CheckAndLogoReportTheBitmapsOwnDepth) {
    // Makes a 2 x 2 BMP with the given depth, compression (0 is BI_RGB, 3 BI_BITFIELDS) and header
    // size, with the masks used for bitfields.
    const auto bitmap = [](uint16_t bits, uint32_t compression, uint32_t headerSize,
                           std::vector<uint32_t> masks) {
        logo_test::BmpSpec spec;
        spec.width = 2;
        spec.height = 2;
        spec.bitCount = bits;
        spec.compression = compression;
        spec.headerSize = headerSize;
        spec.masks = std::move(masks);
        // Row size rounded up to 4 bytes, times 2 rows. For 32 bits, (64 + 31) / 32 * 4 is 8 bytes
        // a row, 16 in all; 16 and 1 bits give 4 a row, 8 in all.
        spec.pixelData.assign(static_cast<size_t>((2 * bits + 31) / 32 * 4 * 2), 0x5A);
        if (bits == 1) {
            // A 1-bit bitmap needs a two-entry palette; the other depths here carry none.
            spec.palette = {vcl::RGB(0, 0, 0), vcl::RGB(255, 255, 255)};
        }
        return logo_test::MakeBmp(spec);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bits;
    } rows[] = {
        {"bitfields32.bmp", bitmap(32, 3, 40, {0xFF0000, 0xFF00, 0xFF}), 32},
        {"bitfields32v5.bmp", bitmap(32, 3, 124, {0xFF000000, 0xFF0000, 0xFF00}), 32},
        {"plain32.bmp", bitmap(32, 0, 40, {}), 32},
        {"rgb555.bmp", bitmap(16, 0, 40, {}), 16},
        {"mono.bmp", bitmap(1, 0, 40, {}), 1},
    };
    for (const auto& row : rows) {
        WriteFile(row.name, row.file);
        const std::string depth = std::to_string(row.bits);
        const Result checked = Run({"check", "--json", Path(row.name), "--model", "5010"});
        ASSERT_EQ(checked.code, 0) << row.name << ": " << checked.err;
        // The depth reported is the file's own bit count, in JSON and in the size text alike.
        EXPECT_EQ(Document(checked)["bit_count"], row.bits) << row.name;
        EXPECT_EQ(Document(checked)["size_text"], "2 x 2 x " + depth + "bit") << row.name;
        const Result text = Run({"check", Path(row.name), "--model", "5010"});
        EXPECT_NE(text.out.find("2 x 2 x " + depth + "bit"), std::string::npos) << text.out;
        const Result made = Run({"logo", "--json", Path(row.name), "--model", "5010", "--width",
                                 "64", "--height", "48", "-o", Path("depth.splb")});
        ASSERT_EQ(made.code, 0) << row.name << ": " << made.err;
        EXPECT_EQ(Document(made)["picture"]["bit_count"], row.bits) << row.name;
        // The expected logo is the library's import of the same file at 64 x 48, so a 32-bit
        // bitfield bitmap must be imported as the library does it.
        const vcl::TBitmap scaled = logo::ImportBmp(row.file, 64, 48).scaled;
        EXPECT_EQ(vcl::ReadWholeFile(Path("depth.splb")), logo::EncodeSplb(scaled, 64, 48))
            << row.name;
    }
}

// "-o -": the file's bytes alone on standard output, the result line on standard error.
TEST_F(CliProcess, LogoWritesStandardOutputWithTheResultOnStandardError) {
    // Writing to a file first gives the bytes that "-o -" must print.
    const Result file = Run({"logo", Path("picture.bmp"), "--model", "5010", "-o", Path("a.splb")});
    ASSERT_EQ(file.code, 0) << file.err;
    const Result piped = Run({"logo", Path("picture.bmp"), "--model", "5010", "-o", "-"});
    ASSERT_EQ(piped.code, 0) << piped.err;
    const std::vector<uint8_t> written = vcl::ReadWholeFile(Path("a.splb"));
    // Standard output holds only the logo's bytes.
    EXPECT_EQ(piped.out, std::string(written.begin(), written.end()));
    // The result line goes to standard error and starts with "-: ", the output's name.
    EXPECT_EQ(piped.err.rfind("-: ", 0), 0u) << piped.err;
    EXPECT_NE(piped.err.find(" logo 1024x768, "), std::string::npos) << piped.err;

    const Result decoded = Run({"logo", "--json", "--decode", Path("a.splb"), "-o", "-"});
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    // With "-o -" and --json, standard output carries only the BMP, starting with its "BM" magic,
    // and the JSON document moves to standard error.
    EXPECT_EQ(decoded.out.rfind("BM", 0), 0u) << "a BMP picture, nothing before it";
    EXPECT_NE(decoded.err.find("\"format\": \"splb\""), std::string::npos) << decoded.err;

    // From standard input to standard output, in both directions.
    const Result through =
        Run({"logo", "-", "--model", "5010", "-o", "-"}, OSTREL_CLI_PROGRAM, Path("picture.bmp"));
    EXPECT_EQ(through.code, 0) << through.err;
    EXPECT_EQ(through.out, piped.out);
    const Result back =
        Run({"logo", "--decode", "-", "-o", "-"}, OSTREL_CLI_PROGRAM, Path("a.splb"));
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(back.out, decoded.out);
    // A firmware image on standard input is not a picture, so it is refused with code 3 and a
    // message naming standard input.
    const Result image = Run({"logo", "-", "-o", "-"}, OSTREL_CLI_PROGRAM, Path("sample.img"));
    EXPECT_EQ(image.code, 3);
    EXPECT_NE(image.err.find("standard input: not a picture"), std::string::npos) << image.err;
}

// A 4 x 2 bitmap in BI_RLE8: a red row, and a row half blue, half black.
logo_test::BmpSpec SmallRle() {
    logo_test::BmpSpec rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = logo::kBiRle8;
    rle.palette = {vcl::RGB(0, 0, 0), vcl::RGB(250, 10, 10), vcl::RGB(10, 10, 250)};
    rle.pixelData = {4, 1, 0, 0, 2, 2, 2, 0, 0, 1};
    return rle;
}

TEST_F(CliProcess, LogoOfEveryPictureKindIsTheWindows) {
    const vcl::TBitmap picture = Picture(320, 200, false);
    const logo_test::BmpSpec rle = SmallRle();
    const struct {
        const char* name;
        logo::PictureKind kind;
        std::vector<uint8_t> file;
        int depth;
    } kinds[] = {
        {"kind.bmp", logo::PictureKind::bmp, cli::EncodeBmp24(picture), 24},
        {"kind.jpg", logo::PictureKind::jpeg, logo_test::MakeJpeg(picture), 24},
        {"kind.jpeg", logo::PictureKind::jpeg, logo_test::MakeJpeg(picture), 16},
        {"kind8.jpg", logo::PictureKind::jpeg, logo_test::MakeJpeg(picture), 8},
        {"kind.rle", logo::PictureKind::rle8, logo_test::MakeBmp(rle), 24},
        {"kind.splb", logo::PictureKind::splb, logo::EncodeSplb(picture, 320, 200), 24},
        {"kind.splc", logo::PictureKind::splc, logo::EncodeSplc(picture, 320, 200), 24},
    };
    // Each file is imported by the library at 800 x 600, with the JPEG colours chosen from the
    // row's depth. That picture, encoded for each model, is what the program must write.
    for (const auto& row : kinds) {
        WriteFile(row.name, row.file);
        // The depth column picks the JPEG colour button: 8 and 16 get their own and anything else
        // 24. Rows that are not JPEG use 24, and --depth passes the same number to the program.
        const logo::JpegDepthButton button = row.depth == 8    ? logo::JpegDepthButton::rb8bit
                                             : row.depth == 16 ? logo::JpegDepthButton::rb16bit
                                                               : logo::JpegDepthButton::rb24bit;
        const vcl::TBitmap scaled =
            logo::ImportPicture(row.kind, row.file, logo::ChooseJpegColours(24, button), 800, 600)
                .scaled;
        for (const char* model : {"5010", "7616"}) {
            const Result made =
                Run({"logo", Path(row.name), "--model", model, "--width", "800", "--height", "600",
                     "--depth", std::to_string(row.depth), "-o", Path("kind.logo")});
            ASSERT_EQ(made.code, 0) << row.name << " " << model << ": " << made.err;
            const std::vector<uint8_t> expected = std::string(model) == "7616"
                                                      ? logo::EncodeSplc(scaled, 800, 600)
                                                      : logo::EncodeSplb(scaled, 800, 600);
            EXPECT_EQ(vcl::ReadWholeFile(Path("kind.logo")), expected) << row.name << " " << model;
        }
    }
}

// --serial finds a projector in its bootloader, which names its serial; --capture writes
// the run's transfers, and a capture that cannot be written stops the command first.
TEST_F(CliProcess, ChoosingByDeviceOrSerialAndCapturing) {
    // Two projectors in bootloader mode, where they report serials that can be used to pick one.
    auto simulator = StartSimulator({"--count", "2", "--start-mode", "ostrel"});
    const struct {
        std::vector<std::string> choice;
        const char* serial;
    } rows[] = {
        {{"--serial", "SIM-000001-2"}, "SIM-000001-2"},
        {{"--device", "sim-1"}, "SIM-000001"},
    };
    // Choosing by serial or by port must bring back that projector's identity. The second
    // projector's serial is the first one's with "-2" added.
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"info", "--json", "--wait", kWait};
        arguments.insert(arguments.end(), row.choice.begin(), row.choice.end());
        const Result info = Run(arguments);
        ASSERT_EQ(info.code, 0) << row.serial << info.err;
        EXPECT_EQ(Document(info)["identity"]["serial"], row.serial);
    }
    // A serial that no projector reports ends with code 2 after the short wait, the same as no
    // projector at all.
    EXPECT_EQ(Run({"info", "--serial", "NO-SUCH", "--wait", "0.5"}).code, 2);

    const Result captured =
        Run({"info", "--device", "sim-2", "--wait", kWait, "--capture", Path("run.pcap")});
    EXPECT_EQ(captured.code, 0) << captured.err;
    // The file header (24 bytes) and at least one transfer record after it.
    EXPECT_GT(std::filesystem::file_size(Path("run.pcap")), 24u + 64u);
    // A capture file that cannot be created is a usage error, code 1, and no --wait is given since
    // the command stops before waiting.
    const Result unwritable =
        Run({"info", "--device", "sim-2", "--capture", Path("missing") + "/run.pcap"});
    EXPECT_EQ(unwritable.code, 1) << unwritable.err;
}

// "-" reads the file from standard input: told apart by its first bytes, it is checked as
// the same file by its name is, and named "-"; an empty input, or one larger than any file
// of its kind, is refused with a line that says so; no copy is left in $TMPDIR.
TEST_F(CliProcess, DashReadsTheFileFromStandardInput) {
    const vcl::TBitmap picture = Picture(320, 200, false);
    WriteFile("noise.img", std::vector<uint8_t>(0x5000, 0x5A));
    WriteFile("kind.jpg", logo_test::MakeJpeg(picture));
    WriteFile("kind.rle", logo_test::MakeBmp(SmallRle()));
    WriteFile("kind.splb", logo::EncodeSplb(picture, 320, 200));
    WriteFile("kind.splc", logo::EncodeSplc(picture, 320, 200));
    std::filesystem::create_directories(Path("tmp"));
    // env sets TMPDIR to a folder of the test's own, so a copy of standard input left there is
    // seen at the end. Run's third argument is what standard input reads.
    const auto check = [this](const std::string& file, const std::string& input) {
        return Run({"TMPDIR=" + Path("tmp"), OSTREL_CLI_PROGRAM, "check", "--json", "--model",
                    "5010", file},
                   "/usr/bin/env", input);
    };
    for (const char* name : {"sample.img", "noise.img", "picture.bmp", "kind.jpg", "kind.rle",
                             "kind.splb", "kind.splc"}) {
        // Named runs read /dev/null, so only the named file counts; piped runs get the same file
        // on standard input.
        const Result named = check(Path(name), "/dev/null");
        const Result piped = check("-", Path(name));
        EXPECT_EQ(piped.code, named.code) << name << ": " << piped.err;
        json fromName = Document(named);
        json fromInput = Document(piped);
        EXPECT_EQ(fromInput["file"], "-") << name;
        // "file" is "-" for the piped run; apart from it, the two documents must be equal field by
        // field.
        fromName.erase("file");
        fromInput.erase("file");
        EXPECT_EQ(fromInput, fromName) << name;
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int code;
        const char* said;
    } refusals[] = {
        {"empty", {"check", "-"}, "/dev/null", 3, "standard input: empty"},
        {"endless",
         {"check", "-"},
         "/dev/zero",
         3,
         "standard input: more than 67108864 bytes, the most a firmware image may have"},
        {"flash without --yes",
         {"flash", "-"},
         Path("sample.img"),
         1,
         "cannot answer the confirmations too: give --yes"},
    };
    // 67108864 is 64 × 1024 × 1024 bytes. /dev/zero never ends, so the program must stop reading
    // at that limit and not read forever.
    for (const auto& row : refusals) {
        std::vector<std::string> arguments{"TMPDIR=" + Path("tmp"), OSTREL_CLI_PROGRAM};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Result result = Run(arguments, "/usr/bin/env", row.input);
        EXPECT_EQ(result.code, row.code) << row.name << ": " << result.err;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << row.name << ": " << result.err;
        // Each refusal is exactly one line on standard error.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << row.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp"))) << "a copy of standard input was left";
}

}  // namespace
