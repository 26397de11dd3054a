/*
 * Backs the program-wide Screen object. Size and density come from the primary screen unless a
 * test has fixed them. The cursor is kept as at most one Qt override cursor, which is pushed when
 * leaving crDefault and popped before any other change.
 */
#include "platform/vcl/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace vcl {
namespace {

TScreen theScreen;

QRect ScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // When Qt reports no primary screen, a fixed 1024 by 768 area is reported instead.
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TScreen* Screen = &theScreen;

int TScreen::Width() const {
    return testWidth_ ? *testWidth_ : ScreenGeometry().width();
}

int TScreen::Height() const {
    return testHeight_ ? *testHeight_ : ScreenGeometry().height();
}

int TScreen::PixelsPerInch() const {
    if (testPixelsPerInch_) {
        return *testPixelsPerInch_;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? qRound(screen->logicalDotsPerInch()) : 96;
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == cursor_) {
        return;
    }
    // Every cursor other than crDefault pushed one override, so it is popped before the next one
    // is set. This keeps Qt's override stack at a depth of zero or one.
    if (cursor_ != crDefault) {
        QGuiApplication::restoreOverrideCursor();
    }
    cursor_ = cursor;
    if (cursor == crHourGlass) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else if (cursor != crDefault) {
        // Any cursor other than crHourGlass and crDefault shows the plain arrow.
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
}

void TScreen::SetSizeForTest(std::optional<int> width, std::optional<int> height) {
    testWidth_ = width;
    testHeight_ = height;
}

void TScreen::SetPixelsPerInchForTest(std::optional<int> pixelsPerInch) {
    testPixelsPerInch_ = pixelsPerInch;
}

}  // namespace vcl
