// Time of one family A transaction and one family B read round trip at the
// shipped pacing (10 ms before each poll; 100 ms before each delayed feature
// report), against the emulator. Usage: bench_transport [rounds]
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "transport/familyatransport.h"
#include "transport/familybtransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Discards Qt debug messages; all other kinds go to standard error.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Times rounds calls of once and prints min, median, mean and max in milliseconds; the first
// failing call ends it with false and no table row.
bool measure(const char *name, int rounds, const std::function<bool()> &once)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (!once()) {
            std::fprintf(stderr, "%s: round %d failed\n", name, i);
            return false;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Sorted so the first, middle and last values are the min, median and max; with an even count
    // the median is the upper middle one, index 10 of 20.
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%-34s rounds %3d  min %8.2f ms  median %8.2f ms  mean %8.2f ms  max %8.2f ms\n", name, rounds,
                ms.front(), ms[ms.size() / 2], sum / ms.size(), ms.back());
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // Defaults to 20 rounds; a non-numeric or non-positive argument gives 0 or less from atoi and
    // is raised to 1, so the vector in measure is never empty when it is read.
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 20;

    auto bus = std::make_shared<VirtualHidBus>();
    setHidBackend(bus);
    // Both emulated mice are plugged in before either transport is opened.
    bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                    std::make_shared<EchoFamilyAFirmware>()));
    bus->plug(std::make_shared<VirtualFamilyBMouse>(PID_KX510, std::make_shared<EchoFamilyBFirmware>()));

    FamilyATransport a; // default pacing
    a.setDeviceIds(deviceIdString(VENDOR_ID, PID_KX520_CABLE), deviceIdString(VENDOR_ID, PID_KX520_RECEIVER));
    a.setLinkMode(FamilyATransport::LinkCable);
    FamilyBTransport b; // default pacing
    b.SetVidPid(VENDOR_ID, PID_KX510);
    if (!a.InitDevice() || !b.InitDevice()) {
        std::fprintf(stderr, "cannot open the emulated mice\n");
        return 1;
    }

    bool ok = measure("family A transaction (A4, 24 bytes)", rounds, [&] {
        const BYTE request[] = {0xA4, 24, 0x00, 0x04, 0x00, 0x00};
        BYTE reply[28];
        return a.Transaction(request, sizeof request, reply, sizeof reply);
    });
    // The call comes before the join with ok, so the family B row is measured even when the family
    // A one failed.
    ok = measure("family B read round trip (83 00)", rounds,
                 [&] {
                     const BYTE cmd[] = {0x83, 0x00};
                     // Static, so one buffer serves every round.
                     static BYTE block[1032];
                     return b.DelayedSetFeature(FamilyBTransport::CommandChannel, cmd, sizeof cmd) &&
                            b.DelayedGetFeature(FamilyBTransport::DataChannel, block, sizeof block);
                 }) &&
         ok;
    return ok ? 0 : 1;
}
