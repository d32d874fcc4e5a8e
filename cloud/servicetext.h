#pragma once
// Text that came from a web service, made safe to print, show and store.
//
// A service's words end up on a terminal (kxctl), in labels and in
// system.ini. Control and formatting characters (escape sequences, bidi
// overrides, line breaks) are written out as visible escapes ("\x1B",
// "\u202E") instead of acting, and every field has a length cap.
#include <QString>

namespace ServiceText {

// Caps, in characters.
constexpr int kMaxMessage = 500;
constexpr int kMaxName = 64; // nickname, version, date
constexpr int kMaxAddress = 2048;
// A login token longer than this, or with any character outside printable
// ASCII, is not stored: the login counts as failed.
constexpr int kMaxToken = 4096;

// text with every control or format character escaped, cut to maxChars
// (an ellipsis marks a cut).
QString printable(const QString &text, int maxChars);
// Whether token may be stored and sent back as a header value.
bool isAcceptableToken(const QString &token);

} // namespace ServiceText
