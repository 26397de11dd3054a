/*
 * Turns the argument list into an Options value. ParseOptions splits each "--name=value" or takes
 * the next argument as the value, finds the rule for that name in the table from Rules, and lets
 * the rule's setter check and store the value; the first refusal ends the parse. Number, Decimal,
 * Release and Resolution accept a value only when its whole text parses and lies in range.
 * SetString and SetList accept only printable ASCII of at most kMaxStringLength characters.
 * ProjectorAt derives each projector's serial and port path from the parsed options, and Describe
 * and UsageText give the text printed to the user.
 */
#include "sim/cli/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

namespace sim::cli {
namespace {

constexpr size_t kMaxStringLength = 126;  // a USB string descriptor's UTF-16 units
// Upper bound for --count, whose lower bound is 1.
constexpr int kMaxCount = 16;
// Upper bound for --fast; its lower bound of 1.0 means the clock is never slowed.
constexpr double kMaxClockSpeed = 10000.0;

// Parses all of `text` as a number in `base`; a "0x" prefix is allowed in base 16.
template <typename T>
std::optional<T> Number(std::string_view text, int base) {
    // std::from_chars takes no "0x" itself, so the prefix is stripped first: "0x1F" parses as 31.
    // A bare "0x" keeps its prefix, parses only the "0" and fails the end check below.
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    T value{};
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses empty text, a value too large for T (result_out_of_range), and trailing characters:
    // "12ab" in base 10 stops at 'a'. For a signed T, "-5" parses, so callers check the range.
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Uses the same whole-text rule as Number. from_chars may accept "nan" or "inf"; the --fast range
// check refuses both, since every comparison with NaN is false and infinity exceeds
// kMaxClockSpeed.
std::optional<double> Decimal(const std::string& text) {
    double value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Whether char is signed or not, each byte of a multi-byte UTF-8 character falls outside
// 0x20..0x7E and is refused.
bool PrintableAscii(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// "YYYY-MM-DD" with an optional revision letter: 2007-03-01C is revision 2.
std::optional<std::array<uint8_t, 4>> Release(const std::string& text) {
    // The length is 10 for a date alone and 11 with a revision letter.
    if (text.size() != 10 && text.size() != 11) {
        return std::nullopt;
    }
    if (text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    // Each field must parse whole, so "2007-3-01" fails: its dashes are not at positions 4 and 7.
    const auto year = Number<int>(std::string_view(text).substr(0, 4), 10);
    const auto month = Number<int>(std::string_view(text).substr(5, 2), 10);
    const auto day = Number<int>(std::string_view(text).substr(8, 2), 10);
    // With no letter the revision is 'A', which is stored as 0.
    const char revision = text.size() == 11 ? text[10] : 'A';
    // The year is limited to 2000..2255 so that year minus 2000 fits a byte. The day is checked
    // only against 1..31, whatever the month.
    if (!year || !month || !day || *year < 2000 || *year > 2255 || *month < 1 || *month > 12 ||
        *day < 1 || *day > 31 || revision < 'A' || revision > 'Z') {
        return std::nullopt;
    }
    // For example, "2010-12-25" gives {10, 12, 25, 0}.
    return std::array<uint8_t, 4>{static_cast<uint8_t>(*year - 2000), static_cast<uint8_t>(*month),
                                  static_cast<uint8_t>(*day), static_cast<uint8_t>(revision - 'A')};
}

bool Resolution(const std::string& text, Information& information) {
    // Splits at the first 'x' or 'X': "1024x768" gives 1024 and 768. In "1024x768x2" the height
    // text is "768x2", which fails the whole-text parse.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    const auto width = Number<uint16_t>(std::string_view(text).substr(0, x), 10);
    const auto height = Number<uint16_t>(std::string_view(text).substr(x + 1), 10);
    // Both numbers are checked before either is stored, so a refused value leaves `information`
    // unchanged. A width above 65535 fails in Number.
    if (!width || !height || *width == 0 || *height == 0) {
        return false;
    }
    information.width = *width;
    information.height = *height;
    return true;
}

using Setter = std::function<bool(const std::string& value, Options& options)>;

// An empty value passes both checks and is stored. A refused value leaves `field` as it was.
bool SetString(std::string& field, const std::string& value) {
    if (value.size() > kMaxStringLength || !PrintableAscii(value)) {
        return false;
    }
    field = value;
    return true;
}

struct OptionRule {
    const char* name;
    Setter set;                  // empty for the flags --help and --version
    bool valueOptional = false;  // only "--name=VALUE" gives it a value
};

// "A,B,C" into its non-empty parts; false for an empty part.
bool SetList(std::vector<std::string>& field, const std::string& value) {
    // The list is cleared first, so a refusal leaves it holding only the parts before the bad one.
    field.clear();
    size_t start = 0;
    // The loop runs while start is at most the size, so the part after a final comma is visited
    // and refused as empty. For "a,b": "a" ends at 1, start becomes 2, "b" ends at 3, and start
    // becomes 4, which ends the loop.
    while (start <= value.size()) {
        // find gives npos for the last part; min turns that into the end of the text.
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string part = value.substr(start, comma - start);
        if (part.empty() || !PrintableAscii(part) || part.size() > kMaxStringLength) {
            return false;
        }
        field.push_back(part);
        start = comma + 1;
    }
    return true;
}

const std::vector<OptionRule>& Rules() {
    // Built once, on the first call. Each setter returns false to refuse its value. The form "x &&
    // (field = *x, true)" stores only when the parse succeeded.
    static const std::vector<OptionRule> rules = {
        {"--model",
         [](const std::string& v, Options& o) {
             const auto id = Number<uint16_t>(v, 16);
             // --model and --product set the same field, so the later of the two on the command
             // line wins.
             return id && (o.projector.identity.productId = *id, true);
         }},
        {"--product",
         [](const std::string& v, Options& o) {
             const auto id = Number<uint16_t>(v, 16);
             return id && (o.projector.identity.productId = *id, true);
         }},
        {"--chip",
         [](const std::string& v, Options& o) {
             const auto chip = Number<uint16_t>(v, 16);
             // A chip code is taken only when GeometryOf gives a value for it.
             if (!chip || !GeometryOf(*chip)) {
                 return false;
             }
             o.projector.flash.chip = *chip;
             return true;
         }},
        {"--manufacturer",
         [](const std::string& v, Options& o) {
             return SetString(o.projector.identity.manufacturer, v);
         }},
        {"--product-string", [](const std::string& v,
                                Options& o) { return SetString(o.projector.identity.product, v); }},
        {"--serial", [](const std::string& v,
                        Options& o) { return SetString(o.projector.identity.serial, v); }},
        {"--logo-address",
         [](const std::string& v, Options& o) {
             const auto address = Number<uint32_t>(v, 16);
             return address && (o.projector.information.logoAddress = *address, true);
         }},
        {"--resolution",
         [](const std::string& v, Options& o) { return Resolution(v, o.projector.information); }},
        {"--release",
         [](const std::string& v, Options& o) {
             const auto release = Release(v);
             return release && (o.projector.information.release = *release, true);
         }},
        {"--start-mode",
         [](const std::string& v, Options& o) {
             // Each mode has two accepted names.
             if (v == "normal" || v == "application") {
                 o.projector.startMode = Mode::Application;
             } else if (v == "ostrel" || v == "bootloader") {
                 o.projector.startMode = Mode::Bootloader;
             } else {
                 return false;
             }
             return true;
         }},
        {"--count",
         [](const std::string& v, Options& o) {
             const auto count = Number<int>(v, 10);
             return count && *count >= 1 && *count <= kMaxCount && (o.count = *count, true);
         }},
        {"--socket",
         [](const std::string& v, Options& o) { return !v.empty() && (o.socketPath = v, true); }},
        {"--restart-ms",
         [](const std::string& v, Options& o) {
             const auto ms = Number<uint32_t>(v, 10);
             // At most 600000 ms, that is ten minutes.
             return ms && *ms <= 600000 && (o.projector.timing.restartMs = *ms, true);
         }},
        {"--fast",
         [](const std::string& v, Options& o) {
             const auto speed = Decimal(v);
             return speed && *speed >= 1.0 && *speed <= kMaxClockSpeed &&
                    (o.clockSpeed = *speed, true);
         }},
        {"--capture",
         [](const std::string& v, Options& o) { return !v.empty() && (o.capturePath = v, true); }},
        {"--latency-us",
         [](const std::string& v, Options& o) {
             // Decimal, up to one second; 0 is accepted.
             const auto us = Number<uint32_t>(v, 10);
             return us && *us <= 1000000 && (o.latencyUs = *us, true);
         }},
        {"--flash-dir",
         [](const std::string& v, Options& o) { return !v.empty() && (o.flashDir = v, true); }},
        {"--fault",
         [](const std::string& v, Options& o) {
             std::string ignored;
             // ParseFault's own message is dropped, so a refusal reports only the generic "bad
             // value" error. Each --fault appends, so the option may repeat.
             auto fault = ParseFault(v, ignored);
             return fault && (o.faults.push_back(*fault), true);
         }},
        {"--gadget",
         [](const std::string& v, Options& o) {
             // On a bare "--gadget" the value is empty and `controllers` stays empty.
             o.gadget = true;
             return v.empty() || SetList(o.controllers, v);
         },
         true},
        {"--help", {}},
        {"--version", {}},
    };
    return rules;
}

// Names must match exactly, so an abbreviation such as "--gad" is unknown.
const OptionRule* FindRule(const std::string& name) {
    for (const OptionRule& rule : Rules()) {
        if (name == rule.name) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string& error) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only arguments that start with "--" are split, and only at the first '=':
        // "--socket=/tmp/a=b" gives the value "/tmp/a=b", and "--serial=" gives an empty value.
        if (const size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "-h") {
            name = "--help";
        }
        const OptionRule* rule = FindRule(name);
        if (rule == nullptr) {
            error = "unknown option: " + arguments[i];
            return std::nullopt;
        }
        // A value given to a flag is ignored: "--help=x" still sets help.
        if (!rule->set) {
            (name == "--help" ? options.help : options.version) = true;
            continue;
        }
        // A rule with an optional value never takes the next argument: in "--gadget udc0", "udc0"
        // is read as an option and is refused as unknown.
        if (!value && rule->valueOptional) {
            value = "";
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as the value even when it looks like an option: "--serial
            // --count" sets the serial to "--count".
            value = arguments[++i];
        }
        // Options are set in order, so a repeated option keeps its last value, apart from --fault,
        // which appends.
        if (!rule->set(*value, options)) {
            error = "bad value for " + name + ": " + *value;
            return std::nullopt;
        }
    }
    return options;
}

// Index 0 keeps its serial. Index 2 with serial "SIM-000001" gets "SIM-000001-3" and port path
// "sim-3".
ProjectorConfig ProjectorAt(const Options& options, int index) {
    ProjectorConfig config = options.projector;
    if (index > 0) {
        config.identity.serial += "-" + std::to_string(index + 1);
    }
    config.identity.portPath = "sim-" + std::to_string(index + 1);
    return config;
}

std::string Describe(const ProjectorConfig& config, const std::array<uint8_t, 4>& release) {
    const auto& id = config.identity;
    const auto& info = config.information;
    // snprintf cuts longer text to fit the buffer. The temporary string built for the port path
    // lives until the end of the call, so its c_str() stays valid while it is used.
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s%04X:%04X \"%s\" \"%s\" serial \"%s\", flash chip %04X, release "
                  "%04d-%02d-%02d%c, logo address 0x%08X, %ux%u, starts in %s mode",
                  id.portPath.empty() ? "" : ("at " + id.portPath + ": ").c_str(), id.vendorId,
                  id.productId, id.manufacturer.c_str(), id.product.c_str(), id.serial.c_str(),
                  config.flash.chip, 2000 + release[0], release[1], release[2],
                  'A' + std::min<int>(release[3], 25), info.logoAddress, info.width, info.height,
                  ModeName(config.startMode));
    return text;
}

const char* UsageText() {
    return R"(Usage: ostrel-sim [options]

Serves virtual projectors on this user's simulator socket, where Ostrel and
OstrelProbe find them as if they were plugged in over USB. Prints one line per
command each projector receives and per attach, detach and mode change.
Stop it with Ctrl+C (or SIGTERM): the projectors leave the bus first.

Options (numbers in hexadecimal unless said otherwise):
  --model ID, --product ID   USB product id (default 5010; 7616 is the model
                             whose flash window starts at 0xFD000000)
  --chip CODE                flash chip: 2249 (2 MB), 22a8 or 2016 (4 MB); default 2249
  --manufacturer TEXT        manufacturer string (default "Virtual Optics")
  --product-string TEXT      product string (default "Virtual Projector")
  --serial TEXT              serial string (default "SIM-000001"); further
                             projectors get "-2", "-3", ... appended
  --logo-address ADDR        processor address of the splash logo (default FE380000)
  --resolution WxH           display resolution, decimal (default 1024x768)
  --release YYYY-MM-DD[R]    firmware release date and revision letter
                             (default 2007-03-01C), answered while the flash
                             holds no valid firmware image; with one (a flashed
                             image, a kept flash file) the image's release
  --start-mode normal|ostrel the mode the projectors start in (default normal)
  --count N                  number of projectors, decimal 1..16 (default 1)
  --socket PATH              socket path (default: $OSTREL_SIM_SOCKET, else
                             $XDG_RUNTIME_DIR/ostrel-sim.sock, else
                             /tmp/ostrel-sim-<uid>.sock)
  --restart-ms MS            time off the bus when switching modes, decimal
                             milliseconds (default 1500)
  --fast N                   run the clock N times faster (for tests), decimal
  --capture FILE             write the projectors' USB traffic to FILE as a pcap
                             capture (Linux USB link type) for Wireshark or tshark
  --latency-us N             each USB transaction takes N clock microseconds
                             from its request's arrival, decimal (default 1000,
                             a full-speed request and reply; 0: as fast as
                             possible)
  --flash-dir DIR            keep each projector's flash in DIR/<serial>.flash
                             across runs: read at start (no file: erased flash),
                             saved after each write (at the checksum), at the end
                             of each job, when it leaves the bus and at exit
  --fault WHAT[@WHO]         a fault (see below)
  --gadget[=UDC[,UDC...]]    serve each projector as a real USB device through
                             configfs and FunctionFS on a USB device controller
                             (root; default: the controllers under
                             /sys/class/udc in name order, one per projector)
                             instead of on the socket
  -h, --help                 show this text
  --version                  show the version

Projectors sit at port paths sim-1, sim-2, ... (shown by 'ostrel-cli list'); the
port path stays when a projector switches to its bootloader and back.
)";
}

}  // namespace sim::cli
