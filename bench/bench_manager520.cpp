// HID transactions and wall time of the family A profile manager's main
// operations on an emulated KX520, at the shipped pacing (10 ms before each
// poll), next to the fewest transactions the protocol needs for the same
// bytes (24 data bytes per memory transaction).
//
// Usage: bench_manager520 [--fast]   (--fast: no poll delay, transactions only)
#include "emulator/familyafirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
// Discards Qt debug messages; every other kind is written to standard error.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Data bytes one memory transaction carries; the write floor is the changed byte count divided by
// this, rounded up.
constexpr int kChunk = 24;
// The profile blocks and both macro banks.
constexpr int kWatched = 0x20000;

// A macro block filled to the last byte: 1364 key records.
MacroBlockDizov fullMacro(int seed, int events = (kMacroBlockSizeDizov - 4) / 3)
{
    // Value-initialized, so every byte not set below, the middle byte of each record included, is
    // zero.
    MacroBlockDizov b{};
    const int size = 4 + 3 * events;
    // Bytes 0 and 1 hold the used size low byte first: 20 events give 4 + 60 = 64, so b[0] is 0x40
    // and b[1] is 0.
    b[0] = BYTE(size);
    b[1] = BYTE(size >> 8);
    b[2] = 1;
    for (int e = 0; e < events; ++e) {
        // Each record is three bytes from offset 4: the first alternates 0x15 and 0x14, the third
        // is a key 4 + (seed + e / 2) % 26 shared by each pair.
        b[std::size_t(4 + 3 * e)] = BYTE(e % 2 == 0 ? 0x15 : 0x14);
        b[std::size_t(6 + 3 * e)] = BYTE(4 + (seed + e / 2) % 26);
    }
    return b;
}

struct Bench {
    std::shared_ptr<FamilyAMouseFirmware> fw;
    bool fast = false;

    // Builds a manager over a new family A driver in cable link mode, given both the cable and the
    // receiver device ids; --fast only zeroes the poll delay.
    std::unique_ptr<UsbDriverManger520> makeManager() const
    {
        auto *drv = new USBDriver520;
        drv->SetWiredWirelessString(deviceIdString(VENDOR_ID, PID_KX520_CABLE),
                                    deviceIdString(VENDOR_ID, PID_KX520_RECEIVER));
        drv->SetLinkMode(0);
        FamilyAPacing pacing; // shipped pacing unless --fast
        if (fast)
            pacing.pollDelayMs = 0;
        drv->SetPacing(pacing);
        auto mgr = std::make_unique<UsbDriverManger520>();
        mgr->SetUSBDriver(drv);
        mgr->SetMouseName(QStringLiteral("kx520"));
        mgr->InitButtonLayout(PID_KX520_CABLE, VENDOR_ID);
        return mgr;
    }

    // Times one operation, counts the firmware's requests by command, and counts the watched bytes
    // that changed; only the request log is cleared, since the byte count comes from the two
    // snapshots.
    bool run(const char *name, const std::function<bool()> &operation) const
    {
        fw->clearLog();
        // Bytes of the profile blocks and macro banks before and after: the
        // floor of a write is one transaction per 24 bytes that changed.
        const QByteArray before = fw->memory(0, kWatched);
        QElapsedTimer timer;
        timer.start();
        const bool ok = operation();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const QByteArray after = fw->memory(0, kWatched);
        int changed = 0;
        // Counts differing bytes, not runs of them: 50 changed bytes give a floor of (50 + 23) /
        // 24 = 3 writes wherever they lie, and a byte rewritten with its old value does not count.
        for (int i = 0; i < kWatched; ++i)
            changed += before.at(i) != after.at(i) ? 1 : 0;
        int reads = 0, writes = 0, other = 0;
        for (const auto &r : fw->requests()) {
            const QByteArray &req = r.second;
            // An empty request counts as command 0 and lands in other; 0xA4 counts as a read, 0xA5
            // as a write.
            const BYTE command = req.isEmpty() ? 0 : BYTE(req[0]);
            if (command == 0xA4)
                ++reads;
            else if (command == 0xA5)
                ++writes;
            else
                ++other;
        }
        const int total = reads + writes + other;
        const int writeFloor = (changed + kChunk - 1) / kChunk;
        std::printf("%-46s %-4s %6d %6d %6d %6d %8d %6d %10.1f\n", name, ok ? "ok" : "FAIL", total, reads, writes,
                    other, changed, writeFloor, ms);
        return ok;
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    Bench bench;
    bench.fast = app.arguments().contains(QStringLiteral("--fast"));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    KxPaths::setDataRootOverride(dir.path());
    // Type 11 is the one every profile helper below is given.
    MouseType = 11;

    auto bus = std::make_shared<VirtualHidBus>();
    HidBackendScope scope(bus);
    // The bench keeps its own handle to the firmware, so it can read the memory and request log of
    // the mouse plugged in next.
    bench.fw = std::make_shared<FamilyAMouseFirmware>(PID_KX520_CABLE);
    bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable, bench.fw));

    // Configuration 2: another report rate, no macros. Configuration 3: eleven full macros.
    JsonHandle json;
    MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(11);
    // Only byte 60 tells configuration 2 apart from the default record; configuration 3 sets it to
    // 4.
    record[60] = 2;
    // make_unique value-initializes the blocks, so configuration 2 is saved with every macro
    // empty.
    auto macros = std::make_unique<MacroBlocksDizov>();
    if (!FamilyA::saveProfile_Dizov(json, record, *macros, 11, 2))
        return 1;
    // Blocks 0 to 10 each get a full macro seeded by their index.
    for (int i = 0; i < 11; ++i)
        (*macros)[std::size_t(i)] = fullMacro(i);
    record[60] = 4;
    if (!FamilyA::saveProfile_Dizov(json, record, *macros, 11, 3))
        return 1;

    // Configuration 4: configuration 3 with one button disabled.
    record[20] = 0x07;
    // The record still carries byte 60 set to 4 and the eleven full macros of configuration 3.
    if (!FamilyA::saveProfile_Dizov(json, record, *macros, 11, 4))
        return 1;

    std::printf("family A profile manager on an emulated KX520, poll delay %s\n",
                bench.fast ? "0 ms (--fast)" : "10 ms (shipped)");
    std::printf("%-46s %-4s %6s %6s %6s %6s %8s %6s %10s\n", "operation", "", "trans", "reads", "writes", "other",
                "changed", "floor", "wall ms");
    std::printf("%-46s %-4s %6s %6s %6s %6s %8s %6s\n", "", "", "", "", "", "", "bytes", "writes");

    bool ok = true;
    auto mgr = bench.makeManager();
    // Each row runs before it is joined with ok, so every operation is measured even after a
    // failure; these rows share one manager and its state.
    ok = bench.run("open + read profile (new mouse)", [&] { return mgr->OpenDevice() && mgr->GetProfileData(); }) && ok;
    ok = bench.run("find the active configuration", [&] { return mgr->CompareMouseAndLocalFileData() == 1; }) && ok;
    ok = bench.run("switch to configuration 2 (no macros)", [&] {
        mgr->SetCurrentConfigureNumber(2);
        return mgr->LoadConfigFileByNumber(2);
    }) && ok;
    ok = bench.run("switch to configuration 3 (11 full macros)", [&] {
        mgr->SetCurrentConfigureNumber(3);
        return mgr->LoadConfigFileByNumber(3);
    }) && ok;
    ok = bench.run("the same switch again", [&] { return mgr->LoadConfigFileByNumber(3); }) && ok;
    ok = bench.run("switch differing in one button (4)", [&] {
        mgr->SetCurrentConfigureNumber(4);
        return mgr->LoadConfigFileByNumber(4);
    }) && ok;
    ok = bench.run("one button change (and its save)", [&] {
        return mgr->SetChangeButtonToKey(6, 0x41, 0, CT_Key, 4);
    }) && ok;
    mgr->CloseDevice();
    mgr.reset();

    mgr = bench.makeManager();
    // A fresh manager opens a mouse that keeps configuration 4, so the comparison must answer 4.
    ok = bench.run("open to ready (11 full macros in the mouse)", [&] {
        mgr->SetCurrentConfigureNumber(4);
        return mgr->OpenDevice() && mgr->GetProfileData() && mgr->CompareMouseAndLocalFileData() == 4;
    }) && ok;
    ok = bench.run("next run: switch to configuration 3", [&] {
        mgr->SetCurrentConfigureNumber(3);
        return mgr->LoadConfigFileByNumber(3);
    }) && ok;
    mgr->CloseDevice();
    mgr.reset();

    // Configuration 5: ten buttons play a macro each (one keeps the left
    // click), first of 20 events, then full ones. The bound macros are read
    // after the open (the coordinator does it in the background).
    for (int events : {20, (kMacroBlockSizeDizov - 4) / 3}) {
        MouseDataDizov bound = FamilyA::createAOriginalMouseDataFile_Dizov(11);
        auto boundMacros = std::make_unique<MacroBlocksDizov>();
        // Seeds are i + events, so the two rounds store different macro contents.
        for (int i = 1; i < 11; ++i) {
            // Button i gets the macro word of block i - 1, written low byte first into bytes 16 +
            // 4i to 19 + 4i: button 1 into bytes 20 to 23, the bytes configuration 4 changed;
            // bytes 16 to 19 stay as created.
            const DWORD word = FamilyA::macroButtonWord(BYTE(i - 1));
            for (int b = 0; b < 4; ++b)
                bound[std::size_t(16 + 4 * i + b)] = BYTE(word >> (8 * b));
            (*boundMacros)[std::size_t(i - 1)] = fullMacro(i + events, events);
        }
        if (!FamilyA::saveProfile_Dizov(json, bound, *boundMacros, 11, 5))
            return 1;
        mgr = bench.makeManager();
        mgr->SetCurrentConfigureNumber(5);
        // Unmeasured: a first manager writes configuration 5 into the mouse, then a fresh one is
        // measured opening it.
        ok = mgr->OpenDevice() && mgr->GetProfileData() && mgr->LoadConfigFileByNumber(5) && ok;
        mgr->CloseDevice();
        mgr = bench.makeManager();
        const QByteArray what = events == 20 ? QByteArray("10 bound macros of 20 events")
                                             : QByteArray("10 bound full macros");
        ok = bench.run(("open to ready (" + what + ")").constData(), [&] {
            return mgr->OpenDevice() && mgr->GetProfileData() && mgr->CompareMouseAndLocalFileData() == 5;
        }) && ok;
        ok = bench.run(("background read (" + what + ")").constData(), [&] {
            // The loop runs while readNextBoundMacro returns a positive number; only a final 0
            // with macros equal to the file counts as success.
            int left = 1;
            while (left > 0)
                left = mgr->readNextBoundMacro();
            return left == 0 && mgr->boundMacrosEqualFile(5);
        }) && ok;
        ok = bench.run("switch right after the read (to 5 again)", [&] { return mgr->LoadConfigFileByNumber(5); }) &&
             ok;
        ok = bench.run("the same switch again", [&] { return mgr->LoadConfigFileByNumber(5); }) && ok;
        mgr->CloseDevice();
        mgr.reset();
    }
    return ok ? 0 : 1;
}
