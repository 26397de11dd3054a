#pragma once
// Pictures for the logo tests, made in memory: 24-bit and 8-bit run-length Windows bitmaps.
#include <cstdint>
#include <vector>

namespace apptest {

// A bitmap file of `size` bytes, zeroed but for its two headers: pixel data at `offset`.
inline std::vector<uint8_t> BitmapHeaders(uint32_t size, uint32_t offset, int width, int height,
                                          uint8_t bitCount, uint32_t compression) {
    std::vector<uint8_t> file(size, 0);
    auto put32 = [&file](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = bitCount;
    put32(30, compression);
    return file;
}

// A 24-bit bottom-up Windows bitmap whose pixel (x, y) is colour(x, y) (0x00BBGGRR).
template <typename Colour>
std::vector<uint8_t> Bitmap24(int width, int height, Colour colour) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + static_cast<uint32_t>(stride * height);
    std::vector<uint8_t> file = BitmapHeaders(size, 54, width, height, 24, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &file[54 + static_cast<size_t>(stride) * (height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            row[3 * x] = static_cast<uint8_t>(c >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(c);
        }
    }
    return file;
}

// Four bands of colour on a white ground: few runs, a small logo.
inline std::vector<uint8_t> Bands(int width = 640, int height = 480) {
    return Bitmap24(width, height, [](int x, int y) -> uint32_t {
        if (y < 40) {
            return 0xFFFFFF;
        }
        static const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
        return colours[(x / 160) % 4];
    });
}

// An 8-bit run-length bitmap whose row y (from the top) is one run of palette index rows[y];
// width at most 255.
inline std::vector<uint8_t> Rle8Rows(int width, const std::vector<uint32_t>& palette,
                                     const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> data;
    for (size_t y = rows.size(); y-- > 0;) {
        data.insert(data.end(), {static_cast<uint8_t>(width), rows[y], 0, 0});
    }
    data.insert(data.end(), {0, 1});
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
    std::vector<uint8_t> file =
        BitmapHeaders(offset, offset, width, static_cast<int>(rows.size()), 8, 1);  // BI_RLE8
    for (size_t i = 0; i < palette.size(); ++i) {
        // Colours are 0x00BBGGRR; entries are blue, green, red, reserved.
        file[54 + 4 * i] = static_cast<uint8_t>(palette[i] >> 16);
        file[54 + 4 * i + 1] = static_cast<uint8_t>(palette[i] >> 8);
        file[54 + 4 * i + 2] = static_cast<uint8_t>(palette[i]);
    }
    file.insert(file.end(), data.begin(), data.end());
    const auto size = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return file;
}

}  // namespace apptest
