#include "platform/vcl/QtSupport.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <exception>
#include <vector>

#include "platform/vcl/Application.h"

namespace vcl::qt {
namespace {

struct FontFamily {
    const char* windowsName;
    QStringList families;
    QFont::StyleHint hint;
    // Character heights in pixels that the font exists in; empty: any height.
    std::vector<int> sizes;
};

// Character heights of the bitmap sans-serif of the forms (8, 10, 12, 14, 18 and 24 pt).
const std::vector<int> kBitmapSansSizes = {11, 13, 16, 19, 24, 32};

// Windows font names of the forms, mapped to the metric-compatible families that Debian
// ships (fonts-liberation2): the same advance widths, so every caption keeps the room
// the windows give it. Later names are fallbacks where those are not installed.
const FontFamily kFamilies[] = {
    {"MS Sans Serif",
     {"Liberation Sans", "Arimo", "DejaVu Sans"},
     QFont::SansSerif,
     kBitmapSansSizes},
    {"Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif, {}},
    {"Tahoma", {"Tahoma", "Liberation Sans", "DejaVu Sans"}, QFont::SansSerif, {}},
    {"Fixedsys", {"Liberation Mono", "DejaVu Sans Mono"}, QFont::Monospace, {}},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}, QFont::Monospace, {}},
};

const FontFamily* KnownFamily(const std::string& name) {
    for (const FontFamily& known : kFamilies) {
        if (QString::fromLatin1(known.windowsName).compare(ToQ(name), Qt::CaseInsensitive) == 0) {
            return &known;
        }
    }
    return nullptr;
}

// A font that exists in some heights only is drawn in the largest of them that is not
// taller than asked (the smallest when all are), as the original windows drew it.
int AvailablePixelSize(int pixels, const std::vector<int>& sizes) {
    int chosen = sizes.empty() ? pixels : sizes.front();
    for (const int size : sizes) {
        if (size <= pixels) {
            chosen = size;
        }
    }
    return chosen;
}

QPalette::ColorRole SystemRole(TColor color) {
    switch (color) {
        case clWindow:
            return QPalette::Base;
        case clWindowText:
            return QPalette::WindowText;
        case clHighlight:
            return QPalette::Highlight;
        case clHighlightText:
            return QPalette::HighlightedText;
        case clBtnShadow:
            return QPalette::Mid;
        case clBtnText:
            return QPalette::ButtonText;
        case clBtnHighlight:
            return QPalette::Light;
        case clInfoBk:
            return QPalette::ToolTipBase;
        case clGrayText:
            return QPalette::PlaceholderText;
        default:
            return QPalette::Window;
    }
}

}  // namespace

QColor ToQColor(TColor color) {
    if (IsSystemColor(color)) {
        return QApplication::palette().color(QPalette::Active, SystemRole(color));
    }
    const auto value = static_cast<uint32_t>(color);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QFont OwnAttributes(const TFont& font) {
    QFont result;
    const FontFamily* known = KnownFamily(font.Name());
    if (font.HasName()) {
        result.setFamilies(known != nullptr ? known->families : QStringList{ToQ(font.Name())});
        result.setStyleHint(known != nullptr ? known->hint : QFont::SansSerif);
    }
    if (font.HasHeight() || (font.HasName() && known != nullptr && !known->sizes.empty())) {
        const int height = font.Height();
        // A positive height includes the internal leading, about a fifth of the cell.
        const int pixels = height < 0 ? -height : (height * 4 + 2) / 5;
        const int drawn =
            AvailablePixelSize(pixels, known != nullptr ? known->sizes : std::vector<int>{});
        result.setPixelSize(drawn > 0 ? drawn : 1);
    }
    if (font.HasStyle()) {
        const TFontStyles style = font.Style();
        result.setBold(style.Contains(fsBold));
        result.setItalic(style.Contains(fsItalic));
        result.setUnderline(style.Contains(fsUnderline));
        result.setStrikeOut(style.Contains(fsStrikeOut));
    }
    return result;
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (Application != nullptr) {
            Application->HandleException(std::current_exception());
        }
    }
}

EventHook::EventHook(QObject* watched, std::function<bool(QEvent*)> onEvent)
    : QObject(watched), onEvent_(std::move(onEvent)) {
    watched->installEventFilter(this);
}

bool EventHook::eventFilter(QObject* /*watched*/, QEvent* event) {
    return onEvent_(event);
}

}  // namespace vcl::qt
