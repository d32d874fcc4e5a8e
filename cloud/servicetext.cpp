/*
 * Provides two checks on text from a service. printable() writes control, format, line-separator
 * and paragraph-separator characters as visible escapes and caps the length. isAcceptableToken()
 * allows only printable ASCII, up to kMaxToken characters.
 */
#include "cloud/servicetext.h"

namespace ServiceText {

QString printable(const QString &text, int maxChars)
{
    QString out;
    int used = 0;
    // The loop stops once out reaches maxChars, but a single escape can push out past it; the
    // check below handles that case.
    for (; used < text.size() && out.size() < maxChars; ++used) {
        const QChar c = text.at(used);
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            const bool narrow = c.unicode() < 0x100;
            out += (narrow ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(narrow ? 2 : 4, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    // For example, "abcdefg" with maxChars 5 stops at five characters and becomes "abcd" plus an
    // ellipsis, still five characters.
    if (used < text.size() || out.size() > maxChars) {
        out.truncate(qMax(0, maxChars - 1));
        out += QChar(0x2026);
    }
    return out;
}

bool isAcceptableToken(const QString &token)
{
    if (token.isEmpty() || token.size() > kMaxToken)
        return false;
    // 0x21..0x7E leaves out the space as well as every control and non-ASCII character.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

} // namespace ServiceText
