#pragma once
// Byte strings written as hex text in tests ("ba ff a4 04"; spaces are skipped).
#include <QByteArray>

QByteArray hex(const char *text);
// The bytes zero-filled up to length (a frame or request of fixed size).
QByteArray hexPadded(const char *text, int length);
