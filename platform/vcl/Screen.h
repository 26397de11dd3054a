#pragma once
// TScreen: the size of the screen the windows are placed on and the program-wide
// cursor. The size can be fixed for tests (offscreen platforms report whatever they like).
#include <optional>

#include "platform/vcl/core/Types.h"

namespace vcl {

class TScreen {
  public:
    int Width() const;
    int Height() const;
    // Pixels per inch of the coordinates the forms are placed in. The toolkit already
    // scales its logical pixels by the desktop's scale factor, so this is 96 unless the
    // desktop asks for a density that the toolkit leaves to the program.
    int PixelsPerInch() const;

    TCursor Cursor() const { return cursor_; }
    // crHourGlass shows the busy cursor over every window until crDefault.
    void SetCursor(TCursor cursor);

    // Test seam: the size that Width and Height report (std::nullopt: the real screen).
    void SetSizeForTest(std::optional<int> width, std::optional<int> height);
    // Test seam: the density that PixelsPerInch reports (std::nullopt: the real one).
    void SetPixelsPerInchForTest(std::optional<int> pixelsPerInch);

  private:
    TCursor cursor_ = crDefault;
    std::optional<int> testWidth_;
    std::optional<int> testHeight_;
    std::optional<int> testPixelsPerInch_;
};

extern TScreen* Screen;

}  // namespace vcl
