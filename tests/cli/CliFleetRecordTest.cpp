// The fleet's records and the range verify compares, without a projector.
#include <gtest/gtest.h>

#include "cli/FlashCompare.h"
#include "cli/Fleet.h"
#include "cli/FleetRecord.h"
#include "domain/firmware/FirmwareImage.h"

namespace {

using cli::Json;

// PortBefore orders ports the way a person reads them: runs of digits compare by value, so "sim-2"
// comes before "sim-10" and "2-1" before "10-1". A port that is a prefix of another comes first
// ("1-4" before "1-4.1"). A port is never before itself, so the order is strict.
TEST(CliFleetRecord, PortsSortAsAPersonReadsThem) {
    const struct {
        const char* a;
        const char* b;
        bool before;
    } rows[] = {
        {"sim-2", "sim-10", true}, {"sim-10", "sim-2", false}, {"1-4.2", "1-4.10", true},
        {"1-4", "1-4.1", true},    {"1-4.1", "1-4", false},    {"sim-1", "sim-1", false},
        {"2-1", "10-1", true},     {"a", "b", true},
    };
    // Several pairs appear in both directions, which shows that PortBefore does not hold both
    // ways.
    for (const auto& row : rows) {
        EXPECT_EQ(cli::PortBefore(row.a, row.b), row.before) << row.a << " < " << row.b;
    }
}

// --all with --capture F: one file per projector, named after its port.
TEST(CliFleetRecord, EachProjectorsCaptureFileIsNamedAfterItsPort) {
    // CaptureFileOf inserts "-port" before a ".pcap" extension, matched in any case and written
    // back in lower case: "logs/Run.PCAP" with "2-1" gives "logs/Run-2-1.pcap". Any other name,
    // including one with ".pcapng" or one that is only ".pcap", is kept whole with "-port.pcap"
    // appended.
    const struct {
        const char* capture;
        const char* port;
        const char* file;
    } rows[] = {
        {"run.pcap", "sim-1", "run-sim-1.pcap"},       {"run", "1-4.2", "run-1-4.2.pcap"},
        {"logs/Run.PCAP", "2-1", "logs/Run-2-1.pcap"}, {"a.pcapng", "sim-1", "a.pcapng-sim-1.pcap"},
        {".pcap", "sim-1", ".pcap-sim-1.pcap"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cli::CaptureFileOf(row.capture, row.port), row.file) << row.capture;
    }
    // Options without a capture file give no arguments. With one, the result is the "--capture"
    // flag followed by that port's own file name.
    EXPECT_TRUE(cli::CaptureArguments({}, "sim-1").empty());
    cli::LinkOptions link;
    link.capture = "run.pcap";
    EXPECT_EQ(cli::CaptureArguments(link, "sim-1"),
              (std::vector<std::string>{"--capture", "run-sim-1.pcap"}));
}

TEST(CliFleetRecord, WhatAProjectorDidNotTellIsNull) {
    // FleetFields turns the empty serial into null, and it also turns this logo_address value into
    // null. The product id 0x7616 becomes the model string "7616" in hex digits, and release and
    // mode pass through unchanged.
    const Json application = {
        {"identity", {{"product_id", 0x7616}, {"mode", "application"}, {"serial", ""}}},
        {"information", {{"release", "2008/01/15B"}, {"logo_address", 0xDEADBEEF}}}};
    const Json fields = cli::FleetFields(cli::RecordOfFacts("1-4.2", application));
    EXPECT_EQ(fields, Json({{"port", "1-4.2"},
                            {"serial", nullptr},
                            {"mode", "application"},
                            {"release", "2008/01/15B"},
                            {"model", "7616"},
                            {"logo_address", nullptr}}))
        << "the link's stand-in for a failed logo-address answer is no address";

    // Facts from a projector in its bootloader have null information, so the serial is kept and
    // the release stays empty.
    const Json bootloader = {
        {"identity", {{"product_id", 0x5010}, {"mode", "ostrel"}, {"serial", "AB-7"}}},
        {"information", nullptr}};
    const cli::FleetRecord inOstrelMode = cli::RecordOfFacts("sim-1", bootloader);
    EXPECT_EQ(inOstrelMode.serial, "AB-7");
    EXPECT_FALSE(inOstrelMode.release.has_value());

    // A record built from an error document keeps only the error text; every other field stays
    // absent.
    const cli::FleetRecord failed =
        cli::RecordOfFacts("sim-2", {{"error", "no projector attached"}, {"exit_code", 2}});
    EXPECT_EQ(failed.error, "no projector attached");
    // The table is a header and then one line per record. Each column is padded to its widest cell
    // plus two spaces; for example, "release" is 7 wide, so the column is 9 wide. Absent values
    // print as "-", the last column has no padding, and an error follows in parentheses.
    const std::vector<std::string> table = cli::FleetTable({inOstrelMode, failed});
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], "port   serial  mode    release  model  logo");
    EXPECT_EQ(table[1], "sim-1  AB-7    ostrel  -        5010   -");
    EXPECT_EQ(table[2], "sim-2  -       -       -        -      -  (no projector attached)");
}

// Wraps bytes as a job source of the given kind under the fixed file name "file".
job::Source SourceOf(job::Source::Kind kind, std::vector<uint8_t> bytes) {
    job::Source source;
    source.kind = kind;
    source.bytes = std::move(bytes);
    source.fileName = "file";
    return source;
}

TEST(CliVerifyRange, TheRangeAFlashOfTheFileWouldWrite) {
    // The checksum here is the byte sum: 0x4FFF bytes of 1 plus the 200 at offset 0 gives 0x5000 -
    // 1 + 200.
    std::vector<uint8_t> image(0x5000, 1);
    image[0] = 200;  // in the boot area
    cli::ProjectorFacts facts;
    facts.identity.productId = 0x5010;
    facts.information = cli::ProjectorInformation{};
    facts.information->logoAddress = 0xFE380000;

    // Without sparing, the range starts at flash address 0 and covers the whole file.
    const cli::FlashRange whole =
        cli::RangeOf(SourceOf(job::Source::Kind::Firmware, image), facts, false);
    EXPECT_EQ(whole.address, 0u);
    EXPECT_EQ(whole.size, 0x5000u);
    EXPECT_EQ(whole.fileChecksum, 0x5000u - 1 + 200);

    // Sparing the boot area starts the range at kBootSize and leaves out byte 0, so only the
    // remaining ones are summed.
    const cli::FlashRange spared =
        cli::RangeOf(SourceOf(job::Source::Kind::Firmware, image), facts, true);
    EXPECT_EQ(spared.address, firmware::kBootSize);
    EXPECT_EQ(spared.size, 0x5000u - firmware::kBootSize);
    EXPECT_EQ(spared.fileChecksum, 0x5000u - firmware::kBootSize);

    // A logo's flash address depends on both the product id and the logo address, and sparing does
    // not move it. For 0x5010 with 0xFE380000 it is 0x180000, and the checksum is 9 + 9 + 9 = 27.
    const cli::FlashRange logo =
        cli::RangeOf(SourceOf(job::Source::Kind::Logo, {9, 9, 9}), facts, true);
    EXPECT_EQ(logo.address, 0x180000u) << "the logo's address in the flash";
    EXPECT_EQ(logo.size, 3u);
    EXPECT_EQ(logo.fileChecksum, 27u);

    // With product id 0x7616 and logo address 0xFD1F0000, the logo goes to 0x1F0000.
    facts.identity.productId = 0x7616;
    facts.information->logoAddress = 0xFD1F0000;
    EXPECT_EQ(cli::RangeOf(SourceOf(job::Source::Kind::Logo, {1}), facts, false).address,
              0x1F0000u);
}

TEST(CliVerifyRange, WhatCannotBeComparedIsSaidBeforeTheProjectorIsTouched) {
    cli::ProjectorFacts inBootloader;  // not asked for its information
    // RangeOf needs only the file and the facts, so it fails before any projector is touched: a
    // logo without a logo address is a JobFailed failure.
    try {
        cli::RangeOf(SourceOf(job::Source::Kind::Logo, {1, 2}), inBootloader, false);
        ADD_FAILURE() << "a logo without a logo address";
    } catch (const cli::Failure& failure) {
        EXPECT_EQ(failure.Code(), cli::ExitCode::JobFailed);
    }
    // A 0x4000-byte image that spares the boot area leaves nothing past it to compare. This is
    // reported as FileInvalid, a fault of the file rather than of the job.
    try {
        cli::RangeOf(SourceOf(job::Source::Kind::Firmware, std::vector<uint8_t>(0x4000)),
                     inBootloader, true);
        ADD_FAILURE() << "an image that ends within the boot area it spares";
    } catch (const cli::Failure& failure) {
        EXPECT_EQ(failure.Code(), cli::ExitCode::FileInvalid);
    }
}

}  // namespace
