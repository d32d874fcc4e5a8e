/*
 * Hex text to bytes; hexPadded zero-fills short results and never truncates.
 */
#include "hexbytes.h"

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

QByteArray hexPadded(const char *text, int length)
{
    QByteArray bytes = hex(text);
    if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), '\0'));
    return bytes;
}
