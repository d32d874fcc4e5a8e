#pragma once
// Factory records (what a fresh profile holds and what a reset restores) are
// kept byte for byte: one base image per model group (16 bytes per row) and,
// per model, the byte runs that differ from it. Each family keeps its own
// table (protocol/familya/profilefile.cpp, protocol/familyb/profilefile.cpp).
#include "model/mousetype.h"

#include <QByteArray>

#include <vector>

struct ByteRun {
    int offset;
    const char *hex; // "01 02 ..."
};

struct FactoryRecordRow {
    DefaultRecord record;
    const char *const *base;
    int baseRows;
    std::vector<ByteRun> differences;
};

// The factory record of the model from a family's table; empty when the table
// has no row for the model's record or the row is not size bytes long.
QByteArray factoryRecordBytes(const std::vector<FactoryRecordRow> &table, int mouseType, int size);
