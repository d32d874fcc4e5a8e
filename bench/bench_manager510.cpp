// Feature reports and wall time of the family B profile manager's main
// operations on an emulated KX510, at the shipped pacing (100 ms before each
// delayed report, 50 / 100 ms protocol pauses), next to the protocol's floor:
// a read is a command and an answer, a write its data report and one status
// query, and every write costs at least 150 ms of pauses.
//
// Usage: bench_manager510 [--fast]   (--fast: no pauses, reports only)
#include "emulator/emulate.h"
#include "emulator/familybfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/usbdrivermanger510.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
// Discards Qt debug messages and writes every other kind to standard error, so only the table
// reaches standard output.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

constexpr int kType = 3; // KX510
// The least pause time one write needs; it is multiplied by the write count for the last column.
constexpr double kWriteFloorMs = 150.0;

// A macro that fills its block: key items with short delays up to 1024 bytes.
MacroDataRoroz fullMacro(int seed)
{
    MacroDataRoroz m{0, 1, {}};
    // Each item is two bytes and four bytes of the block are left over, so (kBlockBytes - 4) / 2
    // items fill it.
    const int items = (FamilyB::kBlockBytes - 4) / 2;
    for (int i = 0; i < items; ++i)
        m.items << USHORT((i % 2 ? 0x85 : 0x05) | (4 + (seed + i / 2) % 26) << 8);
    return m;
}

struct Bench {
    std::shared_ptr<VirtualHidDevice> device;
    std::shared_ptr<FamilyBMouseFirmware> fw;
    bool fast = false;

    // Builds a manager over a new family B driver for the emulated KX510, handing it the driver
    // pointer; with --fast all three pauses are zero, so only the report counts mean anything.
    std::unique_ptr<UsbDriverManger_510> makeManager() const
    {
        auto *drv = new USBDriver_510(kType);
        drv->SetVidPid(VENDOR_ID, PID_KX510);
        FamilyBPacing pacing; // shipped pacing unless --fast
        if (fast) {
            pacing.featureDelayMs = 0;
            pacing.shortPauseMs = 0;
            pacing.longPauseMs = 0;
        }
        drv->SetPacing(pacing);
        auto mgr = std::make_unique<UsbDriverManger_510>(kType);
        mgr->SetUSBDriver(drv);
        mgr->SetMouseName(QStringLiteral("kx510"));
        mgr->InitButtonLayout(PID_KX510, VENDOR_ID);
        return mgr;
    }

    // Times one operation and classifies the reports the firmware received during it; both logs
    // are cleared first, so each row counts only its own operation, and the operation's result is
    // passed back.
    bool run(const char *name, const std::function<bool()> &operation) const
    {
        fw->clearLog();
        device->clearTransfers();
        QElapsedTimer timer;
        timer.start();
        const bool ok = operation();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        int reads = 0, writes = 0, status = 0;
        for (const auto &r : fw->received()) {
            // An empty report counts as command 0, which falls into reads unless it came on the
            // data channel.
            const BYTE command = r.second.isEmpty() ? 0 : BYTE(r.second.at(0));
            // Anything on the data channel is a write whatever its first byte; on the other
            // channel 0x82 counts as a status query and every other command as a read.
            if (r.first == FamilyBChannel::Data)
                ++writes;
            else if (command == 0x82)
                ++status;
            else
                ++reads;
        }
        // The report total comes from the device's transfer log, not from the firmware's received
        // list.
        const int reports = device->transfers().size();
        // Floor: a read is two reports, a write its report plus one status query (two).
        const int floor = 2 * reads + 3 * writes;
        std::printf("%-44s %-4s %7d %5d %6d %6d %6d %6.2f %10.1f %10.1f\n", name, ok ? "ok" : "FAIL", reports, reads,
                    writes, status, floor, floor ? double(reports) / double(floor) : 0.0, ms, kWriteFloorMs * writes);
        return ok;
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    Bench bench;
    // Any argument equal to --fast switches to unpaced runs.
    bench.fast = app.arguments().contains(QStringLiteral("--fast"));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // Profiles saved below go into a temporary data root, removed when dir goes out of scope at
    // the end of main.
    KxPaths::setDataRootOverride(dir.path());
    // The global model type is set to the KX510's before any profile is built or saved.
    MouseType = kType;

    auto bus = std::make_shared<VirtualHidBus>();
    HidBackendScope scope(bus);
    bench.device = emulate(QStringLiteral("kx510"));
    // Null when the emulated device's firmware is not the family B firmware, and then the bench
    // stops with 1.
    bench.fw = std::dynamic_pointer_cast<FamilyBMouseFirmware>(
        std::static_pointer_cast<VirtualFamilyBMouse>(bench.device)->firmware());
    if (!bench.fw)
        return 1;
    bus->plug(bench.device);

    // Configuration 2: another report rate, no macros. Configuration 3: twelve
    // full macros, one on each button.
    JsonHandle json;
    MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(kType);
    // Only byte 0 tells configuration 2 apart from the default record.
    record[0] = 1;
    if (!FamilyB::saveProfile_Roroz(json, record, {}, kType, 2))
        return 1;
    QMap<int, MacroDataRoroz> macros;
    for (const FamilyB::ButtonSlot &slot : FamilyB::buttonSlots()) {
        const BYTE index = FamilyB::macroIndexOfButton(slot.id);
        // Every slot gets a full macro seeded by its button id, stored at the position of its
        // macro index.
        macros.insert(FamilyB::positionOfMacroIndex(index), fullMacro(slot.id));
        // Slot offsets are absolute while the record holds only the user half, hence the
        // subtraction of kUserHalfStart; button 4's macro is stored but not bound, which leaves
        // eleven bound macros.
        if (slot.id != 4) // the left click stays
            FamilyB::setWordAt(record.data(), slot.offset - FamilyB::kUserHalfStart, FamilyB::macroWord(index));
    }
    // The record keeps the macro words set above; only byte 0 changes again.
    record[0] = 2;
    if (!FamilyB::saveProfile_Roroz(json, record, macros, kType, 3))
        return 1;
    // Configuration 4: configuration 3 with one button disabled.
    FamilyB::setWordAt(record.data(), FamilyB::buttonOffset(7) - FamilyB::kUserHalfStart, 0);
    if (!FamilyB::saveProfile_Roroz(json, record, macros, kType, 4))
        return 1;

    std::printf("family B profile manager on an emulated KX510, pacing %s\n",
                bench.fast ? "none (--fast)" : "shipped (100 ms delayed reports, 50/100 ms pauses)");
    std::printf("%-44s %-4s %7s %5s %6s %6s %6s %6s %10s %10s\n", "operation", "", "reports", "reads", "writes",
                "status", "floor", "x flr", "wall ms", "pauses ms");
    std::printf("%-44s %-4s %7s %5s %6s %6s %6s %6s %10s %10s\n", "", "", "", "", "", "", "", "", "", "(floor)");

    bool ok = true;
    auto mgr = bench.makeManager();
    // Each row runs before it is joined with ok, so every operation is measured even after a
    // failure and the exit code is 1 if any failed; these rows share one manager, and a new mouse
    // is expected to match configuration 1.
    ok = bench.run("open + read profile (new mouse)", [&] { return mgr->OpenDevice() && mgr->GetProfileData(); }) && ok;
    ok = bench.run("find the active configuration", [&] { return mgr->CompareMouseAndLocalFileData() == 1; }) && ok;
    ok = bench.run("one change: report rate (and its save)", [&] { return mgr->SetReportRate(0, 1); }) && ok;
    ok = bench.run("switch to configuration 2 (no macros)", [&] {
        mgr->SetCurrentConfigureNumber(2);
        return mgr->LoadConfigFileByNumber(2);
    }) && ok;
    ok = bench.run("switch to configuration 3 (12 full macros)", [&] {
        mgr->SetCurrentConfigureNumber(3);
        return mgr->LoadConfigFileByNumber(3);
    }) && ok;
    // Configuration 3 is already in the mouse, so this row shows what a switch costs when nothing
    // differs.
    ok = bench.run("the same switch again", [&] { return mgr->LoadConfigFileByNumber(3); }) && ok;
    ok = bench.run("switch differing in one button (4)", [&] {
        mgr->SetCurrentConfigureNumber(4);
        return mgr->LoadConfigFileByNumber(4);
    }) && ok;
    ok = bench.run("one button change (and its save)", [&] {
        return mgr->SetChangeButtonToKey(6, 0x41, 0, CT_Key, 4);
    }) && ok;
    mgr->CloseDevice();
    // A new manager follows: the mouse keeps configuration 4 with its changed button, so the
    // comparison must answer 4.
    mgr.reset();

    mgr = bench.makeManager();
    ok = bench.run("open to ready (11 bound macros in the mouse)", [&] {
        mgr->SetCurrentConfigureNumber(4);
        return mgr->OpenDevice() && mgr->GetProfileData() && mgr->CompareMouseAndLocalFileData() == 4;
    }) && ok;
    ok = bench.run("next run: switch to configuration 3", [&] {
        mgr->SetCurrentConfigureNumber(3);
        return mgr->LoadConfigFileByNumber(3);
    }) && ok;
    mgr->CloseDevice();
    mgr.reset();

    // Configuration 5: eleven buttons play a macro each, first of 20 events,
    // then full ones. The bound macros are read after the open (the
    // coordinator does it in the background).
    for (bool full : {false, true}) {
        QMap<int, MacroDataRoroz> bound;
        for (const FamilyB::ButtonSlot &slot : FamilyB::buttonSlots()) {
            if (slot.id == 4)
                continue;
            const int position = FamilyB::positionOfMacroIndex(FamilyB::macroIndexOfButton(slot.id));
            // In the full round the seeds are offset by 50, so the macros differ from those the
            // first round left in the mouse.
            MacroDataRoroz m = fullMacro(slot.id + (full ? 50 : 0));
            // The first round keeps only the first 20 items of each macro.
            if (!full)
                m.items = m.items.mid(0, 20);
            bound.insert(position, m);
        }
        MouseDataRoroz r5 = FamilyB::createAOriginalMouseDataFile_Roroz(kType);
        for (const FamilyB::ButtonSlot &slot : FamilyB::buttonSlots())
            if (slot.id != 4)
                FamilyB::setWordAt(r5.data(), slot.offset - FamilyB::kUserHalfStart,
                                   FamilyB::macroWord(FamilyB::macroIndexOfButton(slot.id)));
        r5[0] = 3;
        if (!FamilyB::saveProfile_Roroz(json, r5, bound, kType, 5))
            return 1;
        // Unmeasured: one manager writes configuration 5 into the mouse, then a fresh one is
        // measured opening a mouse that already holds it.
        mgr = bench.makeManager();
        mgr->SetCurrentConfigureNumber(5);
        ok = mgr->OpenDevice() && mgr->GetProfileData() && mgr->LoadConfigFileByNumber(5) && ok;
        mgr->CloseDevice();
        mgr = bench.makeManager();
        const QByteArray what = full ? QByteArray("11 bound full macros") : QByteArray("11 bound macros of 20 events");
        // The temporary QByteArray lives until the end of the statement, so the name pointer stays
        // valid for the whole run.
        ok = bench.run(("open to ready (" + what + ")").constData(), [&] {
            return mgr->OpenDevice() && mgr->GetProfileData() && mgr->CompareMouseAndLocalFileData() == 5;
        }) && ok;
        ok = bench.run(("background read (" + what + ")").constData(), [&] {
            // Starts at 1 to enter the loop; calls repeat while the return is positive, and only a
            // final 0 with the macros matching configuration 5's file counts as success, while a
            // negative return fails.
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
