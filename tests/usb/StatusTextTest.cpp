/*
 * Checks that StatusText turns a status code into the text of the first table row holding that
 * code, and gives "Unrecognized error code" for codes with no row. It also checks that the
 * pointers it returns are constant strings that later calls leave untouched. Each case carries a
 * name that the failure message prints.
 */
#include "usb/StatusText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusText, GivesTheFirstRowWithTheCode) {
    struct Case {
        const char* name;
        uint32_t code;
        const char* text;
    };
    // A code held by two rows must give the first row. Texts are compared exactly, so a trailing
    // blank counts. Codes on both sides of a gap between rows must still resolve.
    const Case cases[] = {
        {"success wins over the USBD row with the same code", 0x00000000, "Success"},
        {"unreachable driver", 0xFFFFFFFF, "Invalid WinDriver handle"},
        {"driver error", 0x2000000F, "Device not found"},
        {"time-out", 0x20000015, "Timeout expired"},
        {"old driver", 0x2000001C, "Incorrect WinDriver version installed"},
        {"last driver row", 0x20000020, "Operation failed"},
        {"trailing blank kept", 0xC0000002, "HC status: Bit stuffing "},
        {"before the gap", 0xC000000D, "HC status: Buffer Underrun"},
        {"after the gap", 0xC000000F, "HC status: Not accessed"},
        {"last row", 0xC0000D00,
         "USBD: Attemped operation on frame length control not owned by caller"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(usb::StatusText(c.code)), c.text) << c.name;
    }
}

TEST(StatusText, CodesWithoutARowAreUnrecognized) {
    struct Case {
        const char* name;
        uint32_t code;
    };
    // These codes sit right next to codes that have rows, so only an exact match on the code gives
    // the fallback text for them.
    const Case cases[] = {
        {"the gap after 0xC000000D", 0xC000000E}, {"hole in the driver rows", 0x20000009},
        {"past the driver rows", 0x20000021},     {"arbitrary", 0x12345678},
        {"one below all bits", 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(usb::StatusText(c.code), "Unrecognized error code") << c.name;
    }
}

TEST(StatusText, TextsAreConstantsThatStay) {
    // Callers keep the text while they format others: a shared buffer would change it.
    const char* timeout = usb::StatusText(0x20000015);
    for (uint32_t code : {0x00000000u, 0x2000000Fu, 0xC0000002u, 0x12345678u, 0xFFFFFFFFu}) {
        usb::StatusText(code);
    }
    EXPECT_STREQ(timeout, "Timeout expired");
    // Comparing pointers, not only the text, shows that each code maps to one fixed string; the
    // next check shows that a different code gets a different string.
    EXPECT_EQ(timeout, usb::StatusText(0x20000015)) << "one constant per code";
    EXPECT_NE(timeout, usb::StatusText(0x2000000F));
}

}  // namespace
