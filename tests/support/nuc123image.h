#pragma once
// A NUC123 application image as the image checks and the boot loader take it:
// the stack pointer at the top of SRAM, an odd reset vector inside the image,
// the version stamped at 0x1C when the image reaches that far. The other bytes
// follow a pattern that `seed` shifts, so two images of one size differ.
#include <QByteArray>

QByteArray nuc123Image(int size, quint32 version = 0x21, int seed = 0);
// A little-endian word written into bytes at offset.
void putWord(QByteArray &bytes, int offset, quint32 value);
