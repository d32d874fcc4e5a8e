#pragma once
// A small HID report-descriptor parser: enough to tell, per top-level
// collection, which reports exist (input, output, feature), their ids and their
// byte lengths. hidapi does not give report lengths, so enumeration reads the
// raw descriptor and runs it through this.
//
// Lengths follow the usual HID convention: the byte length of a report
// includes one byte for the report id, also when the device does not number
// its reports (id 0).
#include "platform/wintypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

enum class HidReportKind { Input = 0, Output = 1, Feature = 2 };

struct HidReportInfo {
    BYTE id = 0;        // 0: the device does not number its reports
    int length = 0;     // bytes, report id byte included
    int valueItems = 0; // non-constant data items that carry values (not single-bit buttons)
};

struct HidCollectionInfo {
    USHORT usagePage = 0;
    USHORT usage = 0;
    QVector<HidReportInfo> reports[3]; // indexed by HidReportKind, in order of first appearance

    const QVector<HidReportInfo> &list(HidReportKind kind) const { return reports[int(kind)]; }
    // Longest report of that kind (what a Windows caps query calls the report byte length), 0 if none.
    int maxLength(HidReportKind kind) const;
    // The report with that id, or nullptr.
    const HidReportInfo *find(HidReportKind kind, BYTE id) const;
};

struct HidReportDescriptor {
    bool ok = false;
    QString error;                          // why parsing stopped, when !ok
    bool numbered = false;                  // at least one Report ID item
    QVector<HidCollectionInfo> collections; // top-level collections, in order

    // Parses raw descriptor bytes. Malformed input yields ok == false and a
    // message; whatever was parsed before the fault is kept.
    static HidReportDescriptor parse(const QByteArray &bytes);

    // The top-level collection with that usage page and usage, or nullptr.
    const HidCollectionInfo *findCollection(USHORT usagePage, USHORT usage) const;
};
