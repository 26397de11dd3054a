/*
 * Picks the logo format from the projector model and gives its name and file name. EncodeLogo
 * encodes a display-sized picture with the SPLC or SPLB encoder.
 */
#include "domain/logo/LogoEncode.h"

#include "domain/logo/Mysplash.h"

namespace logo {

LogoFormat LogoFormatFor(bool model7616) {
    return model7616 ? LogoFormat::splc : LogoFormat::splb;
}

const char* LogoFormatName(LogoFormat format) {
    return format == LogoFormat::splc ? "splc" : "splb";
}

const char* LogoFileName(LogoFormat format) {
    return format == LogoFormat::splc ? kSplcFileName : kSplbFileName;
}

EncodedLogo EncodeLogo(const vcl::TBitmap& scaled, bool model7616, int width, int height) {
    const LogoFormat format = LogoFormatFor(model7616);
    // The format is chosen once, so the returned tag always matches the encoder that made the
    // bytes.
    return {format, format == LogoFormat::splc ? EncodeSplc(scaled, width, height)
                                               : EncodeSplb(scaled, width, height)};
}

}  // namespace logo
