#pragma once
// What a NUC123 firmware image must look like before a single byte of it is
// sent: not empty, no larger than the 128 KiB flash, and starting with a
// Cortex-M0 vector table (initial stack pointer inside the chip's SRAM, reset
// vector an odd, Thumb address inside the image). A downloaded image is checked
// the same way before it replaces the one on disk.
#include <QByteArray>
#include <QString>

namespace FirmwareImage {
constexpr int kFlashSize = 0x20000;
constexpr quint32 kSramStart = 0x20000000;
constexpr quint32 kSramEnd = 0x20005000; // 20 KiB; the stack may start at its very top

// Why the bytes are not a flashable image; empty when they are.
QString problem(const QByteArray &image);
// Reads and checks an image file. Hex files are refused (the boot loader takes
// raw bytes), as is anything larger than the flash, without reading it whole.
QByteArray load(const QString &path, QString *error);
} // namespace FirmwareImage
