/*
 * Turns a picture delivered row by row into a display-sized bitmap. Construction places the
 * picture, either centred or scaled, and precomputes the source column of each display column.
 * AddRow is then called for each picture row in increasing y, appending finished display rows to
 * pixels_, with rowsDone_ counting them. Finish pads the remaining rows with the fill colour,
 * taken from the first pixel of row 0, and moves pixels_ into the bitmap, which ends the scaler's
 * use.
 */
#include "domain/logo/DisplayScaler.h"

#include <algorithm>
#include <string>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"

namespace logo {

using vcl::TColor;

namespace {

// What a display-sized bitmap holds of a colour: its colour value without the upper byte.
constexpr TColor kColourBits = 0xFFFFFF;

}  // namespace

DisplayScaler::DisplayScaler(int pictureWidth, int pictureHeight, int displayWidth,
                             int displayHeight)
    : pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight),
      displayWidth_(displayWidth),
      displayHeight_(displayHeight) {
    // Display sizes out of range are refused before any buffer is sized.
    if (displayWidth < 0 || displayHeight < 0 || displayWidth > kMaxLogoDimension ||
        displayHeight > kMaxLogoDimension) {
        throw LogoSizeError("a display of " + std::to_string(displayWidth) + " x " +
                            std::to_string(displayHeight) + " pixels cannot take a logo");
    }
    const Placement place =
        PlaceOnDisplay(pictureWidth, pictureHeight, displayWidth, displayHeight);
    centred_ = place.centred;
    left_ = place.rect.Left;
    top_ = place.rect.Top;
    if (!centred_) {
        for (int x = 0; x < displayWidth; ++x) {
            // Each display column samples the picture at its centre: floor((2x + 1) * pw / (2 *
            // dw)). With pw = 800 and dw = 1024, x = 0 gives 0 and x = 1023 gives 799. The 64-bit
            // arithmetic keeps the product from overflowing.
            columns_.push_back(static_cast<int>((2 * int64_t{x} + 1) * pictureWidth /
                                                (2 * int64_t{displayWidth})));
        }
    }
    row_.resize(static_cast<size_t>(displayWidth));
    // Reserving the full bitmap up front means the row appends never reallocate.
    pixels_.reserve(static_cast<size_t>(displayWidth) * static_cast<size_t>(displayHeight));
}

int DisplayScaler::SourceRow(int displayRow) const {
    // Rows use the same centre rule as columns.
    return static_cast<int>((2 * int64_t{displayRow} + 1) * pictureHeight_ /
                            (2 * int64_t{displayHeight_}));
}

void DisplayScaler::PutRow(const std::vector<TColor>& row) {
    pixels_.insert(pixels_.end(), row.begin(), row.end());
    ++rowsDone_;
}

void DisplayScaler::PutFillRows(int untilRow) {
    if (fillRow_.empty()) {
        // The fill row is built on first use, so it carries fill_ as AddRow set it from row 0.
        fillRow_.assign(static_cast<size_t>(displayWidth_), fill_);
    }
    // The count is clamped to the display height. In the centred case, picture row y lands on
    // display row top_ + y, and every row above it becomes fill.
    while (rowsDone_ < std::min(untilRow, displayHeight_)) {
        PutRow(fillRow_);
    }
}

void DisplayScaler::AddRow(int y, const TColor* row) {
    // AddRow does nothing for an empty picture, and Finish then fills every display row.
    if (pictureWidth_ <= 0) {
        return;  // an empty picture draws nothing: the logo is all fill colour
    }
    if (y == 0) {
        // The top-left pixel sets the fill colour, with its upper byte dropped.
        fill_ = row[0] & kColourBits;
    }
    if (centred_) {
        PutFillRows(top_ + y);
        std::fill_n(row_.begin(), left_, fill_);
        std::transform(row, row + pictureWidth_, row_.begin() + left_,
                       [](TColor c) { return c & kColourBits; });
        std::fill(row_.begin() + left_ + pictureWidth_, row_.end(), fill_);
        PutRow(row_);
        return;
    }
    // Every display row whose centre lies on this picture row: the first is gathered
    // straight into the logo, any further one is a copy of it.
    const size_t width = columns_.size();
    // When downscaling, a picture row that no display row centres on emits nothing.
    if (rowsDone_ < displayHeight_ && SourceRow(rowsDone_) == y) {
        const int* columns = columns_.data();
        vcl::AppendColours(pixels_, displayWidth_,
                           [row, columns](int x) { return row[columns[x]]; });
        ++rowsDone_;
    }
    while (rowsDone_ < displayHeight_ && SourceRow(rowsDone_) == y) {
        // When upscaling, a picture row that feeds several display rows repeats the row just
        // appended. For example, 600 picture rows on 768 display rows feed some rows twice.
        std::copy_n(pixels_.end() - static_cast<ptrdiff_t>(width), width, row_.begin());
        PutRow(row_);
    }
}

vcl::TBitmap DisplayScaler::Finish() {
    // This pads the rows the picture did not reach: the bottom margin when centred, or every row
    // when the picture was empty.
    PutFillRows(displayHeight_);
    vcl::TBitmap scaled;
    scaled.Canvas().Brush.Color = fill_;
    // pixels_ is moved out here, so Finish is the scaler's last use.
    scaled.AssignPixels(displayWidth_, displayHeight_, std::move(pixels_));
    return scaled;
}

}  // namespace logo
