/*
 * Builds the bytes a virtual projector shows a USB host, and answers the standard control requests
 * from those bytes. BuildDescriptors picks the product id, serial index and interface order for
 * the mode. It then assembles the device, configuration and string descriptors and records the
 * serial the host would learn. AnswerControlRequest serves the stored bytes, cut to the host's
 * wLength. Strings pass from UTF-8 through NextCodePoint into UTF-16LE code units. No state is
 * kept between calls, so a new mode needs a newly built UsbDescriptors.
 */
#include "sim/Descriptors.h"

namespace sim {
namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;

constexpr uint8_t kRequestGetStatus = 0x00;
constexpr uint8_t kRequestGetDescriptor = 0x06;
constexpr uint8_t kRequestGetConfiguration = 0x08;
constexpr uint8_t kRequestSetConfiguration = 0x09;
constexpr uint8_t kRequestGetInterface = 0x0A;
constexpr uint8_t kRequestSetInterface = 0x0B;

constexpr uint8_t kConfigurationValue = 1;
constexpr uint16_t kMaxPacket = 64;

// Little-endian, low byte first, as every multi-byte descriptor field is laid out: 0x0200 becomes
// 00 02.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> DeviceDescriptor(const Identity& identity, Mode mode) {
    const bool bootloader = mode == Mode::Bootloader;
    // The bootloader product id is used only in bootloader mode and only when it is set; otherwise
    // both personalities share productId.
    const uint16_t product = bootloader && identity.bootloaderProductId
                                 ? *identity.bootloaderProductId
                                 : identity.productId;
    std::vector<uint8_t> d = {18, kDescriptorDevice};
    Put16(d, 0x0200);                                                         // bcdUSB
    d.insert(d.end(), {0x00, 0x00, 0x00, static_cast<uint8_t>(kMaxPacket)});  // class per interface
    Put16(d, identity.vendorId);
    Put16(d, product);
    Put16(d, bootloader ? 0x0001 : 0x0100);  // bcdDevice: each personality its own release
    d.push_back(1);                          // iManufacturer
    d.push_back(2);                          // iProduct
    // Byte 16, iSerialNumber: index 0 means no serial string, and index 3 points at strings[3].
    // BuildDescriptors reads this byte back.
    d.push_back(bootloader ? kSerialIndexBootloader : kSerialIndexApplication);
    d.push_back(1);  // bNumConfigurations
    return d;
}

void AppendCommandInterface(std::vector<uint8_t>& out) {
    // Interface number 0, alternate setting 0, two endpoints, class 0xFF. Its two endpoint
    // descriptors follow it directly.
    out.insert(out.end(), {9, kDescriptorInterface, kCommandInterface, 0, 2, 0xFF, 0, 0, 0});
    for (uint8_t endpoint : {kBulkOut, kBulkIn}) {
        // Attribute 0x02 marks a bulk endpoint; a maximum packet size of 64 and an interval of 0
        // follow.
        out.insert(out.end(), {7, kDescriptorEndpoint, endpoint, 0x02});  // bulk
        Put16(out, kMaxPacket);
        out.push_back(0);
    }
}

void AppendSecondInterface(std::vector<uint8_t>& out) {
    out.insert(out.end(), {9, kDescriptorInterface, 1, 0, 0, 0xFF, 0, 0, 0});
}

std::vector<uint8_t> InterfaceOrder(InterfaceLayout layout) {
    switch (layout) {
        case InterfaceLayout::Interface0:
            return {0};
        case InterfaceLayout::Interface0Then1:
            return {0, 1};
        case InterfaceLayout::Interface1Then0:
            return {1, 0};
    }
    return {0};
}

std::vector<uint8_t> ConfigurationDescriptor(const std::vector<uint8_t>& interfaces) {
    std::vector<uint8_t> body;
    for (uint8_t number : interfaces) {
        if (number == kCommandInterface) {
            AppendCommandInterface(body);
        } else {
            AppendSecondInterface(body);
        }
    }
    std::vector<uint8_t> c = {9, kDescriptorConfiguration};
    // wTotalLength is the 9-byte header plus every interface and endpoint descriptor. Interface 0
    // adds 9 + 7 + 7 = 23 and interface 1 adds 9, so Interface0Then1 gives 9 + 23 + 9 = 41.
    Put16(c, static_cast<uint16_t>(9 + body.size()));
    c.push_back(static_cast<uint8_t>(interfaces.size()));
    c.insert(c.end(), {kConfigurationValue, 0, 0xC0, 50});  // self-powered, 100 mA
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// Decodes one code point of UTF-8; malformed bytes read as U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // i moves past the lead byte first, so a truncated sequence consumes only that byte. A bad
    // continuation byte is not consumed and is read again as the next lead.
    const unsigned char lead = byte(i++);
    if (lead < 0x80) {
        return lead;
    }
    // The lead's high bits give the count of continuation bytes; a continuation byte (0x80..0xBF)
    // standing as lead gives -1.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) > text.size()) {
        return 0xFFFD;
    }
    // Keeps the lead's payload bits. For C3 A9, extra is 1 and the mask 0x3F >> 1 = 0x1F gives
    // 0x03; the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

}  // namespace

std::vector<uint8_t> StringDescriptor(std::string_view utf8) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = NextCodePoint(utf8, i);
        // A four-byte lead can encode values past the Unicode range; these also become U+FFFD.
        if (cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D (high 10 bits) and
            // 0xDE00 (low 10 bits).
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 | (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
    }
    // bLength is one byte: at most 126 code units after the 2-byte header.
    constexpr size_t kMaxUnits = (255 - 2) / 2;
    if (units.size() > kMaxUnits) {
        units.resize(kMaxUnits);
        if ((units.back() & 0xFC00) == 0xD800) {
            units.pop_back();  // never leave half a surrogate pair
        }
    }
    // bLength is the two header bytes plus two per unit, at most 2 + 252 = 254.
    std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * units.size()), kDescriptorString};
    for (uint16_t unit : units) {
        Put16(d, unit);
    }
    return d;
}

UsbDescriptors BuildDescriptors(const Identity& identity, Mode mode) {
    UsbDescriptors descriptors;
    descriptors.device = DeviceDescriptor(identity, mode);
    descriptors.interfaces = InterfaceOrder(mode == Mode::Bootloader ? identity.bootloaderLayout
                                                                     : identity.applicationLayout);
    descriptors.configuration = ConfigurationDescriptor(descriptors.interfaces);
    descriptors.strings = {
        {4, kDescriptorString, 0x09, 0x04},  // one language: US English
        StringDescriptor(identity.manufacturer),
        StringDescriptor(identity.product),
        StringDescriptor(identity.serial),
    };
    descriptors.portPath = identity.portPath;
    // iSerialNumber is 0 in application mode, so the serial is recorded only in bootloader mode,
    // where the descriptor names index 3.
    if (descriptors.device[16] != 0) {
        descriptors.serial = identity.serial;
    }
    return descriptors;
}

std::optional<std::vector<uint8_t>> AnswerControlRequest(const UsbDescriptors& descriptors,
                                                         std::span<const uint8_t, 8> setup) {
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint8_t valueLow = setup[2];
    const uint8_t valueHigh = setup[3];
    // wIndex, including the language id of string requests, is never read.
    const uint16_t length = static_cast<uint16_t>(setup[6] | (setup[7] << 8));

    // A host asking for only the first 8 bytes of the device descriptor gets just that prefix; a
    // larger wLength returns the whole descriptor.
    auto cut = [length](std::vector<uint8_t> bytes) {
        if (bytes.size() > length) {
            bytes.resize(length);
        }
        return bytes;
    };

    if (requestType == 0x80 && request == kRequestGetDescriptor) {
        switch (valueHigh) {
            case kDescriptorDevice:
                return cut(descriptors.device);
            case kDescriptorConfiguration:
                if (valueLow != 0) {
                    return std::nullopt;
                }
                return cut(descriptors.configuration);
            case kDescriptorString:
                // With four strings, index 4 and above stall.
                if (valueLow >= descriptors.strings.size()) {
                    return std::nullopt;
                }
                return cut(descriptors.strings[valueLow]);
            default:
                return std::nullopt;
        }
    }
    if (requestType == 0x80 && request == kRequestGetStatus) {
        return cut({0x01, 0x00});  // self-powered
    }
    if (requestType == 0x80 && request == kRequestGetConfiguration) {
        return cut({kConfigurationValue});
    }
    if (requestType == 0x81 && request == kRequestGetInterface) {
        return cut({0});
    }
    if (requestType == 0x00 && request == kRequestSetConfiguration &&
        (valueLow == kConfigurationValue || valueLow == 0)) {
        return std::vector<uint8_t>{};
    }
    // Only alternate setting 0 is accepted, whatever interface wIndex names.
    if (requestType == 0x01 && request == kRequestSetInterface && valueLow == 0) {
        return std::vector<uint8_t>{};
    }
    return std::nullopt;
}

}  // namespace sim
