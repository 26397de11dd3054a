// What `ostrel-cli info` reads from a projector and prints, against the virtual projector
// in this process: a value the projector did not answer is null in JSON and "unknown" in
// the lines, never zeros.
#include <gtest/gtest.h>

#include "cli/FlashSource.h"
#include "cli/ProjectorFacts.h"
#include "tests/link/LinkFixture.h"

namespace linktest {
namespace {

using CliFacts = LinkTest;

TEST_F(CliFacts, UnansweredValuesAreNullAndUnknown) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    // "34 05" and nothing after: a frame that passes every check but carries no value.
    faults.shortenAnswer = {sim::Command::ReadReleaseDate, 0, sim::kForever};
    faults.corruptChecksum = {sim::Command::ReadUnitLife, 0, sim::kForever};
    projector.SetFaults(faults);

    const cli::ProjectorFacts facts = cli::ReadFacts();
    const cli::Json information = cli::FactsDocument(facts)["information"];
    EXPECT_TRUE(information["release"].is_null()) << information.dump();
    EXPECT_EQ(information["release_line"], "Release:unknown");
    EXPECT_TRUE(information["life_minutes"].is_null());
    EXPECT_EQ(information["life_line"], "Life:unknown");
    // What was answered stays as it was.
    EXPECT_EQ(information["config"], cli::Json::array({1, 2, 3}));
    EXPECT_EQ(information["logo_address"], 0xFE380000u);
    EXPECT_EQ(information["width"], 1024);

    const std::vector<std::string> lines = cli::FactLines(facts);
    for (const char* line : {"Release:unknown", "Life:unknown", "Config:1.2.3"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_EQ(facts.information->failedQueries, "release, unit life");

    // The job's record of the projector: no release to compare an image with, and the
    // process log's line says it is unknown.
    const job::Projector forJob = cli::EngineProjector(facts);
    EXPECT_FALSE(forJob.release.has_value());
    EXPECT_EQ(forJob.releaseLine, "Release:unknown");
}

TEST_F(CliFacts, NothingAnsweredIsNullEverywhere) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    faults.shortenAnswer = {std::nullopt, 0, sim::kForever};
    projector.SetFaults(faults);

    const cli::Json information = cli::FactsDocument(cli::ReadFacts())["information"];
    for (const char* field :
         {"config", "version", "release", "logo_address", "life_minutes", "width", "height"}) {
        EXPECT_TRUE(information[field].is_null()) << field << ": " << information[field].dump();
    }
    EXPECT_EQ(information["logo_usable"], false);
    EXPECT_EQ(information["logo_line"], "Logo:unknown");
    EXPECT_EQ(information["resolution_known"], false);
    EXPECT_EQ(information["resolution_line"], "(DMD Unknown!)");
}

}  // namespace
}  // namespace linktest
