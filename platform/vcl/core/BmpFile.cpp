/*
 * Decodes Windows BMP files into TBitmap. LoadBmp reads the header, which is either the 12-byte
 * core form or an information header of 40 to 1024 bytes. It then checks that the format is
 * supported, reads the palette of the indexed depths and locates the pixel data. Plain rows, or
 * RLE8 and RLE4 runs, are decoded into top-down 0x00BBGGRR colours. A TBitmap of the matching
 * pixel format then takes the palette and those colours. ReadWholeFile reads a regular file up to
 * a size cap, and LoadBmpFile reports its failures as EInvalidGraphic.
 */
#include "platform/vcl/core/BmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace vcl {
namespace {

// Values of the information header's compression field.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr size_t kInfoHeaderSize = 40;

// Little-endian field readers; the callers check the span's length first.
uint16_t U16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// One channel of a BI_BITFIELDS pixel, widened or narrowed to 8 bits by shifting.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (m != 0) {
            // Example: mask 0x7C00 gives shift 10 and bits 5.
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
        }
    }
    uint8_t Read(uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t value = (pixel & mask) >> shift;
        // Narrower channels are shifted up and wider ones are shifted down. Example: 5 bits
        // holding 31 become 31 << 3 = 248; a 10-bit channel loses its two low bits.
        return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    }
};

struct Header {
    uint32_t dataOffset = 0;
    bool core = false;
    size_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // as stored: negative for top-down rows
    int bitCount = 0;
    uint32_t compression = kRgb;
    uint32_t colorsUsed = 0;
    // Set only for 16- and 32-bit pixels; indexed and 24-bit data do not read them.
    Channel red, green, blue;
    size_t paletteOffset = 0;
};

Header ReadHeader(std::span<const uint8_t> file) {
    // 18 bytes at least: the 14-byte file header plus the information header's own size field.
    if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') {
        throw EInvalidGraphic("not a bitmap file");
    }
    Header h;
    h.dataOffset = U32(file, 10);
    h.headerSize = U32(file, kFileHeaderSize);
    // The upper bound keeps the header and palette offsets small, whatever the file claims.
    if (h.headerSize != kCoreHeaderSize &&
        (h.headerSize < kInfoHeaderSize || h.headerSize > 1024)) {
        throw EInvalidGraphic("unsupported bitmap header");
    }
    if (file.size() < kFileHeaderSize + h.headerSize) {
        throw EInvalidGraphic("bitmap header cut short");
    }
    const size_t at = kFileHeaderSize;
    if (h.headerSize == kCoreHeaderSize) {
        h.core = true;
        // The core header stores unsigned 16-bit sizes, so its rows are always bottom-up.
        h.width = U16(file, at + 4);
        h.height = U16(file, at + 6);
        h.bitCount = U16(file, at + 10);
    } else {
        h.width = static_cast<int32_t>(U32(file, at + 4));
        h.height = static_cast<int32_t>(U32(file, at + 8));
        h.bitCount = U16(file, at + 14);
        h.compression = U32(file, at + 16);
        h.colorsUsed = U32(file, at + 32);
    }
    h.paletteOffset = kFileHeaderSize + h.headerSize;
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
        // The masks always sit at file offset 54, right after a 40-byte information header.
        const size_t masksAt = at + kInfoHeaderSize;
        if (h.headerSize == kInfoHeaderSize) {
            // The masks follow a plain information header; the later headers hold them.
            h.paletteOffset += h.compression == kBitfields ? 12 : 16;
        }
        if (file.size() < masksAt + 12) {
            throw EInvalidGraphic("bitmap colour masks cut short");
        }
        h.red = Channel(U32(file, masksAt));
        h.green = Channel(U32(file, masksAt + 4));
        h.blue = Channel(U32(file, masksAt + 8));
    } else if (h.bitCount == 16) {
        h.red = Channel(0x7C00);
        h.green = Channel(0x03E0);
        h.blue = Channel(0x001F);
    } else if (h.bitCount == 32) {
        h.red = Channel(0xFF0000);
        h.green = Channel(0xFF00);
        h.blue = Channel(0xFF);
    }
    return h;
}

void CheckFormat(const Header& h) {
    const bool supported =
        (h.compression == kRgb && (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 ||
                                   h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32)) ||
        (h.compression == kRle8 && h.bitCount == 8) ||
        (h.compression == kRle4 && h.bitCount == 4) ||
        ((h.compression == kBitfields || h.compression == kAlphaBitfields) &&
         (h.bitCount == 16 || h.bitCount == 32));
    if (!supported) {
        throw EInvalidGraphic("unsupported bitmap format");
    }
    // The minimum int32 height is refused because its magnitude would not fit the int size that
    // TBitmap takes.
    if (h.width <= 0 || h.height == 0 || h.height == std::numeric_limits<int32_t>::min()) {
        throw EInvalidGraphic("invalid bitmap size");
    }
    if ((h.compression == kRle8 || h.compression == kRle4) && h.height < 0) {
        throw EInvalidGraphic("compressed bitmaps are stored bottom-up");
    }
    // Both factors are below 2^32, so the 64-bit product cannot overflow. Example: 10000 by 10000
    // is 10^8 pixels, more than 2^26, and is refused.
    if (h.width * (h.height < 0 ? -h.height : h.height) > TBitmap::kMaxPixels) {
        throw EInvalidGraphic("bitmap too large");
    }
}

TPixelFormat FormatOf(const Header& h) {
    switch (h.bitCount) {
        case 1:
            return pf1bit;
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        case 16:
            // Masks that match a standard layout exactly give that format; any other mask set
            // gives pfCustom.
            if (h.red.mask == 0x7C00 && h.green.mask == 0x03E0 && h.blue.mask == 0x001F) {
                return pf15bit;
            }
            if (h.red.mask == 0xF800 && h.green.mask == 0x07E0 && h.blue.mask == 0x001F) {
                return pf16bit;
            }
            return pfCustom;
        case 24:
            return pf24bit;
        // Only 32-bit data reaches here, because CheckFormat has admitted no other depth.
        default:
            return h.red.mask == 0xFF0000 && h.green.mask == 0xFF00 && h.blue.mask == 0xFF
                       ? pf32bit
                       : pfCustom;
    }
}

std::vector<TColor> ReadPalette(std::span<const uint8_t> file, const Header& h) {
    if (h.bitCount > 8) {
        return {};
    }
    const size_t room = size_t{1} << h.bitCount;
    // A colorsUsed of zero, or one above 2^bitCount, means the full table. Example: a 4-bit file
    // with zero gives 16 entries.
    size_t count = h.colorsUsed == 0 || h.colorsUsed > room ? room : h.colorsUsed;
    // Core entries are 3 bytes (blue, green, red); information entries add a reserved fourth byte.
    const size_t entrySize = h.core ? 3 : 4;
    const size_t available =
        file.size() > h.paletteOffset ? (file.size() - h.paletteOffset) / entrySize : 0;
    // A palette that the file cuts short is kept as far as it goes.
    count = std::min(count, available);
    std::vector<TColor> palette;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = h.paletteOffset + i * entrySize;
        palette.push_back(RGB(file[at + 2], file[at + 1], file[at]));
    }
    return palette;
}

TColor Entry(const std::vector<TColor>& palette, unsigned index) {
    // Indexes past a short palette read as black instead of reading out of range.
    return index < palette.size() ? palette[index] : clBlack;
}

std::span<const uint8_t> PixelData(std::span<const uint8_t> file, const Header& h) {
    // An offset equal to the file size gives empty data, which the decoders then reject or treat
    // as ending the picture.
    if (h.dataOffset > file.size()) {
        throw EInvalidGraphic("bitmap pixel data missing");
    }
    return file.subspan(h.dataOffset);
}

std::vector<TColor> DecodeRows(std::span<const uint8_t> data, const Header& h,
                               const std::vector<TColor>& palette) {
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height < 0 ? -h.height : h.height);
    // Rows are padded to 4 bytes, but the last row needs no padding. Example: width 10 at 24 bits
    // is 240 bits, so the stride is 32 bytes and the last row needs 30.
    const size_t stride = ((static_cast<size_t>(width) * h.bitCount + 31) / 32) * 4;
    const size_t lastRow = (static_cast<size_t>(width) * h.bitCount + 7) / 8;
    if (data.size() < static_cast<size_t>(height - 1) * stride + lastRow) {
        throw EInvalidGraphic("bitmap pixel data cut short");
    }
    std::vector<TColor> pixels(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = data.data() + static_cast<size_t>(row) * stride;
        // A positive height stores rows bottom-up, so stored row 0 becomes the last output row.
        const int y = h.height < 0 ? row : height - 1 - row;
        TColor* out = pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            switch (h.bitCount) {
                case 1:
                    // The leftmost pixel sits in the highest bit.
                    out[x] = Entry(palette, (in[x / 8] >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    // The high nibble holds the left pixel.
                    out[x] = Entry(palette, x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15);
                    break;
                case 8:
                    out[x] = Entry(palette, in[x]);
                    break;
                case 16: {
                    const uint32_t v = in[2 * x] | (in[2 * x + 1] << 8);
                    out[x] = RGB(h.red.Read(v), h.green.Read(v), h.blue.Read(v));
                    break;
                }
                case 24:
                    out[x] = RGB(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
                    break;
                default: {
                    const uint32_t v = in[4 * x] | (in[4 * x + 1] << 8) | (in[4 * x + 2] << 16) |
                                       (static_cast<uint32_t>(in[4 * x + 3]) << 24);
                    out[x] = RGB(h.red.Read(v), h.green.Read(v), h.blue.Read(v));
                    break;
                }
            }
        }
    }
    return pixels;
}

// Run-length data of 8 or 4 bits per index, bottom-up. Runs and absolute blocks that pass
// the right edge are clipped; data that ends early ends the picture.
std::vector<TColor> DecodeRle(std::span<const uint8_t> data, const Header& h,
                              const std::vector<TColor>& palette) {
    const int64_t width = h.width;
    const int64_t height = h.height;
    // Pixels that runs never reach, such as those skipped by deltas or left by an early end, keep
    // palette entry 0.
    std::vector<TColor> pixels(static_cast<size_t>(width * height), Entry(palette, 0));
    const bool four = h.compression == kRle4;
    auto put = [&](int64_t x, int64_t y, unsigned index) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            // y counts from the bottom, so it is flipped to the top-down output row.
            pixels[static_cast<size_t>((height - 1 - y) * width + x)] = Entry(palette, index);
        }
    };
    int64_t x = 0;
    int64_t y = 0;  // counted from the bottom row
    size_t pos = 0;
    while (pos + 2 <= data.size() && y < height) {
        const unsigned count = data[pos];
        const unsigned value = data[pos + 1];
        pos += 2;
        // Encoded run: count pixels of one index; RLE4 alternates the high and low nibble of
        // value.
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i, ++x) {
                put(x, y, four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (pos + 2 > data.size()) {
                break;
            }
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (pos + bytes > data.size()) {
                break;
            }
            for (unsigned i = 0; i < value; ++i, ++x) {
                const uint8_t b = data[pos + (four ? i / 2 : i)];
                put(x, y, four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            // Example: 5 RLE4 pixels take 3 bytes plus 1 pad byte; 4 RLE8 pixels take 4 bytes and
            // no pad.
            pos += bytes + (bytes & 1);  // absolute blocks end on a 16-bit boundary
        }
    }
    return pixels;
}

// Run-length data draws at most 255 pixels for every two bytes. A bitmap larger than its data
// could draw would be made up of skipped pixels almost whole; it is refused before its
// pixels are allocated, so that a few bytes cannot ask for hundreds of megabytes.
void CheckRleCanDescribe(std::span<const uint8_t> data, const Header& h) {
    if (h.compression != kRle8 && h.compression != kRle4) {
        return;
    }
    // Example: 100 bytes of data can draw at most 50 × 255 = 12750 pixels.
    const uint64_t drawable = static_cast<uint64_t>(data.size() / 2) * 255;
    // CheckFormat has already refused negative heights for run-length data, so both casts see
    // positive values.
    if (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) > drawable) {
        throw EInvalidGraphic("bitmap larger than its run-length data can describe");
    }
}

}  // namespace

TBitmap LoadBmp(std::span<const uint8_t> file) {
    const Header h = ReadHeader(file);
    CheckFormat(h);
    // The palette is read before decoding because both decoders map indexes through it.
    const std::vector<TColor> palette = ReadPalette(file, h);
    const std::span<const uint8_t> data = PixelData(file, h);
    // Runs before DecodeRle allocates the full picture.
    CheckRleCanDescribe(data, h);
    std::vector<TColor> pixels = h.compression == kRle8 || h.compression == kRle4
                                     ? DecodeRle(data, h, palette)
                                     : DecodeRows(data, h, palette);
    TBitmap bitmap;
    // The format is set before the size and the palette so that both apply to it. AssignPixels
    // then stores the decoded colours as they are, replacing the black fill that SetSize made.
    bitmap.SetPixelFormat(FormatOf(h));
    bitmap.SetSize(static_cast<int>(h.width),
                   static_cast<int>(h.height < 0 ? -h.height : h.height));
    bitmap.SetPalette(palette);
    bitmap.AssignPixels(std::move(pixels));
    return bitmap;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO; O_NOCTTY keeps a terminal from becoming
    // the controlling one. Files that are not regular are refused just after the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    // Errors are collected here so that the descriptor is closed on one path before anything is
    // thrown.
    std::string refused;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refused = path + " is not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        refused = path + " is too large (" + std::to_string(info.st_size) + " bytes; at most " +
                  std::to_string(maxBytes) + ")";
    }
    // Sized from fstat, and empty when the file is refused, so the read loop does nothing.
    std::vector<uint8_t> bytes(refused.empty() ? static_cast<size_t>(info.st_size) : 0);
    size_t got = 0;
    while (refused.empty() && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            refused = "cannot read " + path + ": " + std::strerror(errno);
        }
        if (n <= 0) {
            break;  // a file that became shorter is read as far as it goes
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!refused.empty()) {
        throw std::runtime_error(refused);
    }
    // Trims to the bytes actually read when the file shrank after fstat.
    bytes.resize(got);
    return bytes;
}

TBitmap LoadBmpFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const std::runtime_error& e) {
        // Open and read failures become EInvalidGraphic, so callers get the same exception type as
        // for malformed data.
        throw EInvalidGraphic(e.what());
    }
    return LoadBmp(bytes);
}

}  // namespace vcl
