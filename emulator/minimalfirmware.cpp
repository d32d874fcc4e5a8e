/*
 * Echo firmwares for both families: family A logs each request and its link and acknowledges it by
 * echoing it back, while family B keeps the last report set on each channel and copies it back on
 * a get, leaving byte 0 as the report id.
 */
#include "emulator/minimalfirmware.h"

QByteArray EchoFamilyAFirmware::handleRequest(const QByteArray &request, FamilyALink link)
{
    requests.append(request);
    links.append(link);
    // Status 1 (done) first, then at most 30 request bytes, so the reply fits the 31 the device
    // carries.
    QByteArray reply(1, char(1));
    reply += request.left(30);
    return reply;
}

bool EchoFamilyBFirmware::setFeature(FamilyBChannel channel, const QByteArray &report)
{
    if (channel == FamilyBChannel::Command) {
        lastCommand = report;
        lastSetWasCommand = true;
    } else {
        lastData = report;
        lastSetWasCommand = false;
    }
    return true;
}

bool EchoFamilyBFirmware::getFeature(FamilyBChannel channel, QByteArray *report)
{
    if (!report || report->isEmpty())
        return false;
    const char id = report->at(0);
    if (channel == FamilyBChannel::Command) {
        // Copying starts at byte 1, so the id stays; bytes past the stored report stay zero.
        for (int i = 1; i < report->size() && i < lastCommand.size(); ++i)
            (*report)[i] = lastCommand.at(i);
        return true;
    }
    // The data channel answers whichever channel was set last.
    const QByteArray &src = lastSetWasCommand ? lastCommand : lastData;
    for (int i = 1; i < report->size() && i < src.size(); ++i)
        (*report)[i] = src.at(i);
    (*report)[0] = id;
    return true;
}

bool EchoFamilyBFirmware::outputReport(FamilyBChannel channel, const QByteArray &report)
{
    Q_UNUSED(channel)
    outputs.append(report);
    return true;
}
