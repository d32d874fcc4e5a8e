#pragma once
// Minimal firmwares: enough wire behaviour to exercise the transports, no
// memory map. The real ones replace them in the emulator factory.
#include "emulator/firmware.h"

#include <QByteArray>
#include <QList>

// Acknowledges every request with status 1 and echoes the request bytes after
// the status, so a test sees its own request come back.
class EchoFamilyAFirmware : public FamilyAFirmware
{
public:
    QByteArray handleRequest(const QByteArray &request, FamilyALink link) override;
    QList<QByteArray> requests; // everything received, in order
    QList<FamilyALink> links;
};

// Keeps the last report set on each channel. A get on the data channel after a
// command answers "id, the command's 5 bytes, zeros" (so a status request 82
// reads back as 06 82 00 00 ..., i.e. ready); after a data-channel set it
// answers that block. A get on the command channel returns the last command.
class EchoFamilyBFirmware : public FamilyBFirmware
{
public:
    bool setFeature(FamilyBChannel channel, const QByteArray &report) override;
    bool getFeature(FamilyBChannel channel, QByteArray *report) override;
    bool outputReport(FamilyBChannel channel, const QByteArray &report) override;

    QByteArray lastCommand;
    QByteArray lastData;
    QList<QByteArray> outputs;
    bool lastSetWasCommand = true;
};
