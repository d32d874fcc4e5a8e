/*
 * Builds a patterned image, then stamps the stack pointer, reset vector and version where the size
 * allows.
 */
#include "nuc123image.h"

#include <QtGlobal>

void putWord(QByteArray &bytes, int offset, quint32 value)
{
    for (int b = 0; b < 4; ++b)
        bytes[offset + b] = char(value >> (8 * b));
}

QByteArray nuc123Image(int size, quint32 version, int seed)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + 3 + seed) & 0xFF);
    if (size >= 8) {
        putWord(image, 0, 0x20005000);
        // Size 0x100 gives 0x21, and size 0x10 gives 0xF | 1 = 0xF.
        putWord(image, 4, quint32(qMin(size - 1, 0x21) | 1));
    }
    if (size >= 0x20)
        putWord(image, 0x1C, version);
    return image;
}
