// The device coordinator against emulated mice: opening, reading, changes
// reaching the mouse and the configuration files, warnings, battery, pairing,
// and unplugging at every point of an exchange.
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/usbdrivermanger.h"
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>

namespace {
// Every configuration file below the root parses as a JSON object.
QStringList damagedConfigFiles(const QString &root)
{
    // Collects the opposite of what the name promises to check: each .json path below the root
    // that cannot be opened or whose content is not a JSON object. An empty list means every
    // configuration file is whole, which is how the unplug sweep asserts that no cut left a file
    // half written.
    QStringList bad;
    QDirIterator it(root, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !QJsonDocument::fromJson(f.readAll()).isObject())
            bad << path;
    }
    return bad;
}
// Stands in for the flashing: reports 50 and 100 %, then answers as the test
// says, at once or when the test calls `pending`.
struct FlashScript {
    // Counts how often the factory built a flasher, so a test can tell a refused update (zero)
    // from one that reached the flashing step.
    int made = 0;
    // When false, the finishing callback is parked in `pending` instead of being called, so the
    // test can hold the flash open and try other requests meanwhile.
    bool atOnce = true;
    bool ok = true;
    // The image path last handed to `start`, checked to prove which request actually got flashed.
    QString path;
    std::function<void(bool, const QString &)> pending;
};

class ScriptedFlasher : public FirmwareFlasher
{
public:
    explicit ScriptedFlasher(std::shared_ptr<FlashScript> script) : m_script(std::move(script)) {}
    // Runs synchronously: it records the path, emits exactly the two progress values 50 and 100,
    // and then either finishes immediately with the scripted outcome or stores the callback. A
    // failure carries a non-empty message, and success an empty one.
    void start(const QString &path, std::function<void(uint)> percent,
               std::function<void(bool, const QString &)> done) override
    {
        m_script->path = path;
        percent(50);
        percent(100);
        if (m_script->atOnce)
            done(m_script->ok, m_script->ok ? QString() : QStringLiteral("scripted failure"));
        else
            m_script->pending = done;
    }

private:
    // Shared with the test and the factory lambda, so counts and parked callbacks written here
    // stay visible after the flasher is destroyed.
    std::shared_ptr<FlashScript> m_script;
};

// Reduces a spy to the first argument of each emission as an int, in emission order. This lets
// warning codes and percentages be compared as whole lists.
QList<int> ints(const QSignalSpy &spy)
{
    QList<int> out;
    for (const auto &args : spy)
        out << args.at(0).toInt();
    return out;
}
} // namespace

class TestDCDataHandle : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    // Emulated HID bus. It is rebuilt per test in `init` and dropped in `cleanup`, so plugged
    // devices never carry over between test functions.
    std::unique_ptr<EmulatedHid> m_hid;
    // Fake time in milliseconds read by every handle made here. Only the pairing test advances it,
    // by 100 per tick.
    qint64 m_clock = 0;

    std::unique_ptr<DCDataHandle> makeHandle()
    {
        // Every handle is built with no-wait pacing for both protocol families, a zero receiver
        // acknowledgement delay, and the test's clock. Exchanges therefore run at once, and
        // timeouts depend only on `m_clock`, never on wall time.
        auto h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        h->setReceiverAckDelayMs(0);
        h->setClock([this] { return m_clock; });
        return h;
    }
    // Plugs a named emulated mouse. A ":receiver" suffix, as used below, selects the wireless
    // receiver variant.
    std::shared_ptr<VirtualHidDevice> plug(const QString &name) { return m_hid->plug(name); }

private Q_SLOTS:
    void initTestCase() { registerSharedMetaTypes(); }
    void init()
    {
        // A fresh temporary directory per test, made the data root, so configuration files written
        // by one test never feed the next.
        m_root = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_root->path());
        m_hid = std::make_unique<EmulatedHid>();
        m_clock = 0;
        // MouseType is global state that opening sets. It is reset so a test can prove its own
        // open set it, as openAndRead checks for 11.
        MouseType = 0;
    }
    // Destroying the emulated bus unplugs everything still attached before the next `init`.
    void cleanup() { m_hid.reset(); }

    void openAndRead()
    {
        plug("kx520");
        auto h = makeHandle();
        QSignalSpy result(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy config(h.get(), &DCDataHandle::sig_SetCurrentConfigure);
        QSignalSpy cpi(h.get(), &DCDataHandle::sig_SetCurrentCpiListValueOnPage);
        QSignalSpy rate(h.get(), &DCDataHandle::sig_SetCurrentReportRate);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy busyOn(h.get(), &DCDataHandle::sig_ShowLoadingDialog);
        QSignalSpy busyOff(h.get(), &DCDataHandle::sig_EndLoadingDialog);
        QSignalSpy gear(h.get(), &DCDataHandle::sig_GearTableLoaded);
        // Opening is synchronous here: every spy below has already received its emissions when the
        // call returns.
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QCOMPARE(result.size(), 1);
        // Arguments of the open result: success, the model's type number (11 here, the same value
        // MouseType takes), and a flag expected false for a cable KX520.
        QCOMPARE(result.at(0).at(0).toBool(), true);
        QCOMPARE(result.at(0).at(1).toInt(), 11);
        QCOMPARE(result.at(0).at(2).toBool(), false);
        // The failure message shows the first warning's code, so an unexpected dialog is
        // identifiable from the test log alone.
        QVERIFY2(warnings.isEmpty(), qPrintable(QString::number(warnings.value(0).value(0).toInt())));
        QCOMPARE(config.size(), 1);
        QCOMPARE(config.at(0).at(0).toInt(), 1); // a new mouse is configuration 1
        QCOMPARE(cpi.size(), 1);
        QCOMPARE(cpi.at(0).at(0).value<QList<DWORD>>().size(), 7);
        QCOMPARE(rate.size(), 1);
        QVERIFY(!gear.isEmpty());
        QVERIFY(busyOn.size() > 0);
        // Each loading dialog shown during the open must also be ended, or the window would stay
        // blocked.
        QCOMPARE(busyOff.size(), busyOn.size());
        QCOMPARE(int(MouseType), 11);
        QVERIFY(h->isOpen());
    }

    // Configuration files found damaged while the mouse is read are named to
    // the user, each once, with where the damaged content is kept.
    void damagedConfigurationFilesAreReported()
    {
        plug("kx520");
        const QString profile = JsonHandle::currentConfigJsonFilePath(11, 1);
        const QString cpiPage = currentCpiSettingFilePath(11, 1);
        // Both files get the same truncated JSON text, so neither can parse as an object when the
        // mouse is read.
        for (const QString &path : {profile, cpiPage}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"damaged");
        }
        // The result is dropped before the handle and its spy exist, so any notice taken here
        // cannot count toward the two expected below.
        JsonHandle::takeDamagedFileNotices();
        auto h = makeHandle();
        QSignalSpy damaged(h.get(), &DCDataHandle::sig_DamagedFile);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QCOMPARE(damaged.size(), 2);
        QStringList paths;
        for (const QList<QVariant> &signal : damaged) {
            paths << signal.at(0).toString();
            // The second argument names where the damaged content was kept. It must contain the
            // original path followed by ".damaged-".
            QVERIFY2(signal.at(1).toString().contains(signal.at(0).toString() + ".damaged-"),
                     qPrintable(signal.at(1).toString()));
        }
        QStringList expected{profile, cpiPage};
        paths.sort();
        expected.sort();
        QCOMPARE(paths, expected);
        // Reading again after the files were replaced must not report them a second time: the
        // count stays 2.
        h->slot_OpenDeviceAgain();
        QCOMPARE(damaged.size(), 2);
    }

    // The page gets as many CPI levels as the model has, never more than its seven rows.
    void cpiLevelsPerModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("levels");
        // Row names and expected counts come from the data; the test only checks that the first
        // CPI emission's list has that many entries.
        QTest::newRow("RA440: six") << "ra440" << 6;
        QTest::newRow("VU520Z: six") << "vu520z" << 6;
        QTest::newRow("KX530: seven") << "kx530" << 7;
        QTest::newRow("RU520VO: seven") << "ru520vo" << 7;
    }
    void cpiLevelsPerModel()
    {
        QFETCH(QString, model);
        QFETCH(int, levels);
        plug(model);
        auto h = makeHandle();
        QSignalSpy cpi(h.get(), &DCDataHandle::sig_SetCurrentCpiListValueOnPage);
        // The product id is looked up from the model key, so each row opens through its own cable
        // PID.
        h->slot_OpenDevice(modelByType(mouseTypeForKey(model))->cablePid, VENDOR_ID);
        QCOMPARE(cpi.size(), 1);
        QCOMPARE(cpi.at(0).at(0).value<QList<DWORD>>().size(), levels);
    }

    void changesReachMouseAndFile()
    {
        auto device = plug("kx520");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        // The spies are made after the open, so only the change's own warnings and completions are
        // counted.
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy done(h.get(), &DCDataHandle::sig_OperationDone);
        // Worked trace through this test: rate index 1 puts 4 at mouse address 0x880 and at byte
        // 60 of the configuration file, index 3 puts 1 there, and index 0 (in later tests) puts 8.
        h->slot_ChangeUsbReportRate(1); // 250 Hz: interval 4 ms
        QVERIFY(warnings.isEmpty());
        // The second argument of the last completion is the success flag of the rate change.
        QCOMPARE(done.last().at(1).toBool(), true);
        QCOMPARE(BYTE(familyAMouseOf(device)->memory(0x880, 1).at(0)), BYTE(4));
        JsonHandle json;
        QCOMPARE(FamilyA::getMouseData_Dizov(json, 11, 1)[60], BYTE(4));

        // The same change while configuration 3 is current lands in file 3.
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(3);
        QCOMPARE(h->currentConfigure(), 3);
        h->slot_ChangeUsbReportRate(3);
        QVERIFY(warnings.isEmpty());
        QCOMPARE(BYTE(familyAMouseOf(device)->memory(0x880, 1).at(0)), BYTE(1));
        QCOMPARE(FamilyA::getMouseData_Dizov(json, 11, 3)[60], BYTE(1));
        // Configuration 1 still holds the earlier value 4, proving the second change went only to
        // the current file.
        QCOMPARE(FamilyA::getMouseData_Dizov(json, 11, 1)[60], BYTE(4));
    }

    void loadConfigurationFoundAgainAfterReopen()
    {
        plug("kx520");
        {
            auto h = makeHandle();
            h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
            // Switching to 2 and then changing the rate leaves configuration 2 both current and
            // written to the mouse before this handle is torn down.
            h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
            h->slot_ChangeUsbReportRate(0);
            // Releases the first handle's hold on the device, so the second handle can open the
            // same still-plugged mouse.
            h->destroyUselessThings();
        }
        auto h = makeHandle();
        QSignalSpy config(h.get(), &DCDataHandle::sig_SetCurrentConfigure);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        // The new handle recognises the mouse as configuration 2 from what it reads, not from
        // state kept in the destroyed handle.
        QCOMPARE(config.last().at(0).toInt(), 2);
    }

    // Warning 38's OK keeps the mouse's settings as configuration 1, and from
    // then on configuration 1 is current everywhere: later changes never land
    // in the configuration that was current before.
    void keepingTheMouseMakesConfiguration1Current()
    {
        auto device = plug("kx520");
        {
            auto h = makeHandle();
            h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
            h->slot_LoadLocalConfigFileAndWriteIntoMouse(3);
            h->destroyUselessThings();
        }
        // The mouse changes behind the program's back: it matches no file now.
        familyAMouseOf(device)->setMemory(0x880, QByteArray::fromHex("02"));
        JsonHandle json;
        // A snapshot of file 3 before the keep, compared at the end to prove nothing was written
        // into it afterwards.
        const MouseDataDizov file3 = FamilyA::getMouseData_Dizov(json, 11, 3);
        auto h = makeHandle();
        QSignalSpy config(h.get(), &DCDataHandle::sig_SetCurrentConfigure);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QVERIFY(warnings.contains(QList<QVariant>{38}));
        QCOMPARE(config.last().at(0).toInt(), 3); // changes would still go to 3: the window says so

        h->slot_SaveProfileToConfig1(); // warning 38, OK
        QCOMPARE(config.last().at(0).toInt(), 1);
        QCOMPARE(h->currentConfigure(), 1);
        OperateIni ini;
        ini.open(systemIniPath());
        // The choice is also persisted in the system INI under CURRENT/<model key>, so a later run
        // starts from configuration 1 as well.
        QCOMPARE(ini.value(QStringLiteral("CURRENT/kx520")), QStringLiteral("1"));
        h->slot_ChangeUsbReportRate(0);
        // Rate index 0 writes 8, and it lands in configuration 1 while file 3 stays equal to the
        // snapshot.
        QCOMPARE(FamilyA::getMouseData_Dizov(json, 11, 1)[60], BYTE(8));
        QVERIFY(FamilyA::getMouseData_Dizov(json, 11, 3) == file3);
    }

    // A switch cut short leaves the mouse half written: the next open matches
    // no configuration (warning 38), even when its first block equals a file,
    // until a switch completes.
    void interruptedSwitchIsNotAMatch()
    {
        {
            auto device = plug("kx520");
            auto h = makeHandle();
            h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
            // The device drops off the bus after one more transfer, so the switch that follows is
            // cut short.
            device->unplugAfterTransfers(1);
            h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
            h->destroyUselessThings();
            // Clears the bus so the next plug creates the device again.
            m_hid->bus()->unplugAll();
        }
        plug("kx520");
        {
            auto h = makeHandle();
            QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
            h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
            QVERIFY(warnings.contains(QList<QVariant>{38}));
            // Completing a switch to configuration 1 is what makes the mouse match a file again.
            h->slot_LoadLocalConfigFileAndWriteIntoMouse(1); // warning 38, Cancel: configuration 1 into the mouse
            QCOMPARE(h->currentConfigure(), 1);
            h->destroyUselessThings();
        }
        auto h = makeHandle();
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy config(h.get(), &DCDataHandle::sig_SetCurrentConfigure);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        // No warning at all on this third open: the completed switch cleared the cut-short state.
        QVERIFY(warnings.isEmpty());
        QCOMPARE(config.last().at(0).toInt(), 1);
    }

    // A configuration file the mouse must not get is named, not blamed on the mouse (warning 32).
    void refusedFileIsNamedAndNothingChanges()
    {
        plug("kx520");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        JsonHandle json;
        MouseDataDizov bad = FamilyA::getMouseData_Dizov(json, 11, 1);
        // Per the existing comment, 3 is not a valid report-rate code. Saving it as configuration
        // 2 builds a file the handle must refuse.
        bad[60] = 3; // no report-rate code
        QVERIFY(FamilyA::saveMouseData_Dizov(json, bad, 11, 2));
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy refused(h.get(), &DCDataHandle::sig_ConfigurationRefused);
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
        // Refusal goes through its own signal, not the warning dialog, so the user sees the file's
        // path rather than a mouse error.
        QVERIFY(warnings.isEmpty());
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().first().toString().contains(QStringLiteral("Config2.json")));
        // The switch is abandoned before any write, so configuration 1 stays current.
        QCOMPARE(h->currentConfigure(), 1);
        h->destroyUselessThings();
        // Nothing was written: the next open finds configuration 1, no switch cut short.
        auto again = makeHandle();
        QSignalSpy again38(again.get(), &DCDataHandle::sig_ShowWarningDialog);
        again->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QVERIFY(again38.isEmpty());
    }

    void gearEditsKeptByTheCoordinator()
    {
        plug("kx520");
        auto h = makeHandle();
        QSignalSpy gear(h.get(), &DCDataHandle::sig_GearTableLoaded);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        // The gear table as loaded on open is the baseline for every level not edited.
        const QJsonObject before = gear.last().at(0).toJsonObject();
        h->slot_SetGearCurrentValue(2, 5);
        // The edit is read back from storage with a fresh GearHandle, proving it was saved and not
        // only held in memory.
        const QJsonObject after = GearHandle().read(11, 1);
        // Only level 2 becomes 5; every other level must keep its loaded value.
        for (int level = 0; level < GearHandle::kLevelCount; ++level)
            QCOMPARE(GearHandle::getGearCurrentValue(after, level),
                     level == 2 ? 5 : GearHandle::getGearCurrentValue(before, level));
    }

    void setterWithoutMouseFailsClearly()
    {
        auto h = makeHandle();
        QSignalSpy done(h.get(), &DCDataHandle::sig_OperationDone);
        QSignalSpy busyOn(h.get(), &DCDataHandle::sig_ShowLoadingDialog);
        QSignalSpy busyOff(h.get(), &DCDataHandle::sig_EndLoadingDialog);
        // No device is plugged and nothing is opened, so each call meets a handle with no manager.
        h->slot_ChangeUsbReportRate(1);
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
        h->slot_GetBatteryPower();
        // Three calls but two completions: the report-rate change and the switch each report,
        // while the battery request emits none.
        QCOMPARE(done.size(), 2);
        QCOMPARE(done.at(0).at(1).toBool(), false);
        QCOMPARE(busyOff.size(), busyOn.size());
        // A failed switch leaves the default configuration 1 current.
        QCOMPARE(h->currentConfigure(), 1);
    }

    void permissionProblemIsNamed()
    {
        // The emulated device refuses to be opened, which the handle must report as a permission
        // problem whose text names the udev rules file.
        plug("kx520")->setOpenDenied(true);
        auto h = makeHandle();
        QSignalSpy result(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy permission(h.get(), &DCDataHandle::sig_DevicePermissionProblem);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QCOMPARE(result.size(), 1);
        QVERIFY(!result.at(0).at(0).toBool());
        QCOMPARE(permission.size(), 1);
        QVERIFY(permission.at(0).at(0).toString().contains(udevRulesFileName()));
    }

    void unknownProductFails()
    {
        auto h = makeHandle();
        QSignalSpy result(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        // 0x7777 is used as a product id the handle does not know; no manager is created for it.
        h->slot_OpenDevice(0x7777, VENDOR_ID);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QVERIFY(!h->manager());
    }

    void receiverPairedWithAnotherModel()
    {
        // A KX520 receiver whose mouse says it is an RA440.
        auto mouse = std::make_shared<FamilyAMouseFirmware>(PID_RA440_CABLE);
        auto receiver = std::make_shared<FamilyAReceiverFirmware>(mouse);
        m_hid->bus()->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_RECEIVER,
                                                                 VirtualFamilyAMouse::Kind::Receiver, mouse, receiver));
        auto h = makeHandle();
        QSignalSpy result(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy cpi(h.get(), &DCDataHandle::sig_SetCurrentCpiListValueOnPage);
        h->slot_OpenDevice(PID_KX520_RECEIVER, VENDOR_ID);
        // Exactly one warning, code 44. The open then fails instead of reading a mouse of the
        // wrong model.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), 44);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QVERIFY(cpi.isEmpty()); // pages stay empty
        QVERIFY(!h->isOpen());
    }

    void unplugDuringReadWarns()
    {
        auto device = plug("kx520");
        // The mouse disappears after six transfers, part-way through the read that opening
        // performs.
        device->unplugAfterTransfers(6);
        auto h = makeHandle();
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy version(h.get(), &DCDataHandle::sig_VersionNumber);
        QSignalSpy busyOn(h.get(), &DCDataHandle::sig_ShowLoadingDialog);
        QSignalSpy busyOff(h.get(), &DCDataHandle::sig_EndLoadingDialog);
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QVERIFY(!warnings.isEmpty());
        QCOMPARE(warnings.at(0).at(0).toInt(), 32);
        // Even a cut read emits a version, the model's fallback of 32, so the page never shows a
        // blank version.
        QCOMPARE(version.last().at(0).toInt(), 32); // KX520's fallback version
        QCOMPARE(busyOff.size(), busyOn.size());
        h->destroyUselessThings();
        // Tearing down after the cut leaves no manager behind.
        QVERIFY(!h->manager());
    }

    // Unplug after the k-th report of an operation, for every k: no crash, no
    // hang, no damaged file, and the next plug opens normally.
    void unplugSweep_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("operation");
        // Both models get the same three operations, one row per pair.
        for (const char *model : {"kx520", "kx510"}) {
            QTest::addRow("%s open", model) << model << "open";
            QTest::addRow("%s configuration switch with macros", model) << model << "switch";
            QTest::addRow("%s single change", model) << model << "change";
        }
    }
    void unplugSweep()
    {
        QFETCH(QString, model);
        QFETCH(QString, operation);
        // Model key, type and cable PID are resolved once and reused by every iteration.
        const int type = mouseTypeForKey(model);
        const USHORT pid = modelByType(type)->cablePid;
        // A configuration with macros to switch to.
        {
            plug(model);
            auto h = makeHandle();
            h->slot_OpenDevice(pid, VENDOR_ID);
            JsonHandle json;
            // Family A stores macros as raw blocks in slots 0 to 2, family B as macro records at
            // positions 1 to 3. Both are saved into configuration 4, so the switch row has macros
            // to send.
            if (isFamilyA(type)) {
                MacroBlockDizov block{};
                const BYTE image[] = {10, 0, 1, 0, 0x04, 0x00, 0x32, 0x84, 0x00, 0x00};
                std::copy(std::begin(image), std::end(image), block.begin());
                for (int slot : {0, 1, 2})
                    QVERIFY(FamilyA::saveMacroData_Dizov(json, block, slot, type, 4));
            } else {
                const MacroDataRoroz macro{0, 1, {0x0432, 0x0481}};
                for (int position : {1, 2, 3})
                    QVERIFY(FamilyB::saveMacroData_Roroz(json, macro, position, type, 4));
            }
            h->destroyUselessThings();
            m_hid->bus()->unplugAll();
        }
        // Each pass plugs a new device that drops after k transfers and runs one operation. The
        // loop stops at the first k where the operation finished with the device still plugged,
        // meaning it needed fewer than k transfers.
        for (int k = 1;; ++k) {
            auto device = plug(model);
            auto h = makeHandle();
            // For change and switch rows the open happens before the cut is armed, so only the
            // operation itself is interrupted.
            if (operation != QLatin1String("open"))
                h->slot_OpenDevice(pid, VENDOR_ID);
            device->unplugAfterTransfers(k);
            QSignalSpy done(h.get(), &DCDataHandle::sig_OperationDone);
            if (operation == QLatin1String("open"))
                h->slot_OpenDevice(pid, VENDOR_ID);
            else if (operation == QLatin1String("switch"))
                h->slot_LoadLocalConfigFileAndWriteIntoMouse(4);
            else
                h->slot_ChangeButtonToKey(5, 0x41, 0, 29);
            // Read before teardown: a device still plugged here means the operation completed
            // within k−1 transfers.
            const bool completed = device->isPlugged();
            h->destroyUselessThings();
            // After every cut point, no configuration file under the data root may be left
            // unparseable.
            QVERIFY2(damagedConfigFiles(m_root->path()).isEmpty(),
                     qPrintable(damagedConfigFiles(m_root->path()).join(", ")));
            m_hid->bus()->unplugAll();
            // The next plug opens normally.
            plug(model);
            auto again = makeHandle();
            QSignalSpy result(again.get(), &DCDataHandle::sig_OpenDeviceResult);
            again->slot_OpenDevice(pid, VENDOR_ID);
            // Each failure message carries k, so a failing cut point can be reproduced directly.
            QVERIFY2(result.size() == 1 && result.at(0).at(0).toBool(), qPrintable(QString("k=%1").arg(k)));
            again->destroyUselessThings();
            m_hid->bus()->unplugAll();
            if (completed) {
                // The sweep really cut the operation at many points.
                QVERIFY2(k > 2, qPrintable(QString("only %1 reports").arg(k)));
                qInfo("%s: %d cut points", qPrintable(operation), k - 1);
                break; // the operation ran to its end before the k-th report
            }
            // Upper bound on the sweep, so an operation that never completes fails the test
            // instead of looping forever.
            QVERIFY(k < 2000);
        }
    }

    void batteryThroughReceiver()
    {
        // A receiver is plugged here, because battery level is read only through the receiver,
        // unlike the cable case below.
        auto device = plug("kx520:receiver");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_RECEIVER, VENDOR_ID);
        QVERIFY(h->isOpen());
        QSignalSpy battery(h.get(), &DCDataHandle::sig_BatteryPower);
        auto mouse = familyAMouseOf(device);
        // Firmware 32 of a KX520 reports its level as it is (no filter).
        for (DWORD raw : {650u, 0x01000000u}) {
            // The raw values are written into the emulated mouse, and each request reads whatever
            // was set last.
            mouse->setBattery(raw);
            h->slot_GetBatteryPower();
        }
        QCOMPARE(battery.size(), 2);
        // The raw values 650 and 0x01000000 are expected to come out as 84 and 101; per the
        // comment above, no filter is applied for this firmware.
        QCOMPARE(battery.at(0).at(0).value<DWORD>(), DWORD(84));
        QCOMPARE(battery.at(1).at(0).value<DWORD>(), DWORD(101));
    }

    void batteryNotPolledOnCable()
    {
        plug("kx520");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QSignalSpy battery(h.get(), &DCDataHandle::sig_BatteryPower);
        h->slot_GetBatteryPower();
        // With a cable connection the request emits no battery signal at all.
        QVERIFY(battery.isEmpty());
    }

    void pairingWithoutReceiver()
    {
        plug("kx520");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QSignalSpy started(h.get(), &DCDataHandle::sig_startCode);
        QSignalSpy timer(h.get(), &DCDataHandle::sig_startTimer);
        // Pairing started on a cable mouse reports failure at once and never starts the pairing
        // timer.
        h->slot_startCode();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toBool(), false);
        QVERIFY(timer.isEmpty());
    }

    void pairing_data()
    {
        // The number of receiver reads before pairing succeeds; the never-completing row exercises
        // the time limit instead.
        QTest::addColumn<int>("completesAfter"); // -1: never
        QTest::addColumn<bool>("paired");
        QTest::newRow("paired after a few reads") << 3 << true;
        QTest::newRow("never: time limit") << -1 << false;
    }
    void pairing()
    {
        QFETCH(int, completesAfter);
        QFETCH(bool, paired);
        auto device = plug("kx520:receiver");
        auto h = makeHandle();
        h->slot_OpenDevice(PID_KX520_RECEIVER, VENDOR_ID);
        auto receiver = familyAReceiverOf(device);
        QVERIFY(receiver);
        // The receiver's work mode and its pairing delay are set before pairing starts, so the
        // first command already sees them.
        receiver->setWorkMode(1);
        receiver->setPairingCompletesAfter(completesAfter);
        QSignalSpy started(h.get(), &DCDataHandle::sig_startCode);
        QSignalSpy finished(h.get(), &DCDataHandle::sig_finishCode);
        QSignalSpy stop(h.get(), &DCDataHandle::sig_stopTimer);
        h->slot_startCode();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toBool(), true);
        // The address sent never exceeds 32767: its two top bytes are 0.
        const auto out = device->outputReports(device->findInterface(0xFF00, 0x0E));
        QByteArray pairCommand;
        for (const QByteArray &r : out)
            if (r.size() > 3 && BYTE(r[1]) == 0xA1 && BYTE(r[2]) == 0x8F)
                pairCommand = r;
        // If no pairing command was found, the message shows how many reports were sent and the
        // last one in hex.
        QVERIFY2(!pairCommand.isEmpty(), qPrintable(QString::number(out.size()) + " " +
                                                    (out.isEmpty() ? QString() : QString(out.last().toHex(' ')))));
        QCOMPARE(BYTE(pairCommand[5]), BYTE(0));
        QCOMPARE(BYTE(pairCommand[6]), BYTE(0));
        // Each tick advances the fake clock by 100 ms and calls the timer slot directly. The cap
        // of 1000 ticks (100 s of fake time) bounds the loop if no result ever comes.
        for (int tick = 0; tick < 1000 && finished.isEmpty(); ++tick) {
            m_clock += 100;
            h->slot_codetimerout();
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), paired);
        if (!paired)
            QVERIFY(m_clock >= DCDataHandle::kPairingLimitMs && m_clock < DCDataHandle::kPairingLimitMs + 200);
        // Both outcomes stop the timer.
        QVERIFY(!stop.isEmpty());
        // Late ticks after the result do nothing.
        h->slot_codetimerout();
        // A tick after the result must not emit a second finish.
        QCOMPARE(finished.size(), 1);
    }

    // --- firmware update: the coordinator's part, with the flashing scripted

    void firmwareUpdateOutcomes_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("modelKey");
        QTest::addColumn<bool>("flashOk");
        QTest::addColumn<QList<int>>("warnings");
        QTest::addColumn<int>("flashersMade");
        QTest::addColumn<bool>("openAfterwards");
        QTest::addColumn<int>("dialogClosed");
        // Columns per row: device plugged, model key passed to the update, scripted outcome,
        // expected warning codes, flashers built, open afterwards, and update-dialog closings.
        // Only rows that reach the flasher build one.
        QTest::newRow("flashed: the mouse is opened again") << "kx520"
                                                            << "kx520" << true << QList<int>{8} << 1 << true << 1;
        QTest::newRow("failed: left closed, the dialog stays") << "kx520"
                                                               << "kx520" << false << QList<int>{7} << 1 << false << 0;
        // Through the receiver the update is refused with warning 40. The mouse stays open and the
        // dialog closes.
        QTest::newRow("through the receiver: refused") << "kx520:receiver"
                                                       << "kx520" << true << QList<int>{40} << 0 << true << 1;
        // The model key kx510 is passed for a plugged KX520. No flasher is built, warning 7 is
        // shown, and the update dialog stays open.
        QTest::newRow("a model the program does not flash") << "kx520"
                                                            << "kx510" << true << QList<int>{7} << 0 << true << 0;
    }
    void firmwareUpdateOutcomes()
    {
        QFETCH(QString, device);
        QFETCH(QString, modelKey);
        QFETCH(bool, flashOk);
        QFETCH(QList<int>, warnings);
        QFETCH(int, flashersMade);
        QFETCH(bool, openAfterwards);
        QFETCH(int, dialogClosed);
        plug(device);
        auto h = makeHandle();
        auto script = std::make_shared<FlashScript>();
        script->ok = flashOk;
        // Swaps in the scripted flasher for every update this handle starts. The int argument is
        // ignored, and each call is counted.
        h->setFirmwareFlasherFactory([script](int) {
            ++script->made;
            return std::make_unique<ScriptedFlasher>(script);
        });
        // The device string decides which product id to open, so the receiver row opens through
        // PID_KX520_RECEIVER.
        const bool receiver = device.endsWith(QLatin1String(":receiver"));
        h->slot_OpenDevice(receiver ? PID_KX520_RECEIVER : PID_KX520_CABLE, VENDOR_ID);
        QVERIFY(h->isOpen());
        QSignalSpy warning(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy percent(h.get(), &DCDataHandle::sig_ProcessVaule);
        QSignalSpy stop(h.get(), &DCDataHandle::sig_StopCheckDeviceTimer);
        QSignalSpy start(h.get(), &DCDataHandle::sig_StartCheckDeviceTimer);
        QSignalSpy updating(h.get(), &DCDataHandle::sig_closeUpdatingWidget);
        QSignalSpy dialog(h.get(), &DCDataHandle::sig_CloseUpdateMouseDialog);
        QSignalSpy opened(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy reported(h.get(), &DCDataHandle::sig_SendOperationEventMessageToGA);

        h->slot_UpdateFirmwareDizov(QStringLiteral("/images/Nuc123.bin"), modelKey);
        QCOMPARE(ints(warning), warnings);
        QCOMPARE(script->made, flashersMade);
        if (flashersMade)
            QCOMPARE(script->path, QStringLiteral("/images/Nuc123.bin"));
        // Progress is reported only when a flasher ran, and then exactly as the script emits it:
        // 50 then 100.
        const QList<int> percents = flashersMade ? QList<int>{50, 100} : QList<int>();
        QCOMPARE(ints(percent), percents);
        // Paused and resumed once, whichever way it ends; the progress closed too.
        QCOMPARE(stop.size(), 1);
        QCOMPARE(start.size(), 1);
        QCOMPARE(updating.size(), 1);
        QCOMPARE(dialog.size(), dialogClosed);
        QVERIFY(!h->isUpdating());
        QCOMPARE(h->isOpen(), openAfterwards);
        // Opened again (and read) only after a flash that worked.
        QCOMPARE(opened.size(), flashersMade && flashOk ? 1 : 0);
        // A flash that ran reports its outcome as an operation event: "<model>_成功" or "_失败".
        if (flashersMade) {
            // Finds the first operation event whose second argument starts with "<model key>_",
            // the one describing the flash.
            const auto flash = std::find_if(reported.cbegin(), reported.cend(), [&](const QList<QVariant> &r) {
                return r.at(1).toString().startsWith(modelKey + QLatin1Char('_'));
            });
            QVERIFY(flash != reported.cend());
            QCOMPARE(flash->at(0).toString(), QStringLiteral("操作事件"));
            // The suffix must be the success one when the scripted flash succeeded and the failure
            // one otherwise.
            QCOMPARE(flash->at(1).toString(), modelKey + (flashOk ? QStringLiteral("_成功") : QStringLiteral("_失败")));
        }
    }

    void nothingElseWhileAFlashRuns()
    {
        plug("kx520");
        auto h = makeHandle();
        auto script = std::make_shared<FlashScript>();
        // The flash is held open until the test calls `pending`, so the handle stays in its
        // updating state.
        script->atOnce = false;
        h->setFirmwareFlasherFactory([script](int) {
            ++script->made;
            return std::make_unique<ScriptedFlasher>(script);
        });
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        QSignalSpy opened(h.get(), &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy stop(h.get(), &DCDataHandle::sig_StopCheckDeviceTimer);
        QSignalSpy warning(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        h->slot_UpdateFirmwareDizov(QStringLiteral("a.bin"), QStringLiteral("kx520"));
        QVERIFY(h->isUpdating());
        // The handle closes the device as soon as the flash starts.
        QVERIFY(!h->isOpen()); // closed while the mouse is in its boot loader

        // A second update, an open request and a page's write all wait for the end.
        h->slot_UpdateFirmwareDizov(QStringLiteral("b.bin"), QStringLiteral("kx520"));
        h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID);
        h->slot_ChangeUsbReportRate(2);
        // Neither the second update nor the open request created a flasher or opened anything, and
        // the device-check timer was paused only once.
        QCOMPARE(script->made, 1);
        QCOMPARE(script->path, QStringLiteral("a.bin"));
        QCOMPARE(stop.size(), 1);
        QVERIFY(opened.isEmpty());
        QVERIFY(warning.isEmpty());

        // Finishing the held flash with success yields warning 8 and exactly one open.
        script->pending(true, QString());
        QCOMPARE(ints(warning), QList<int>{8});
        QCOMPARE(opened.size(), 1);
        QVERIFY(h->isOpen());
        QVERIFY(!h->isUpdating());
    }

    void updatesFromThe36thOnAreRefused()
    {
        auto h = makeHandle();
        auto script = std::make_shared<FlashScript>();
        script->ok = false;
        h->setFirmwareFlasherFactory([script](int) {
            ++script->made;
            return std::make_unique<ScriptedFlasher>(script);
        });
        QSignalSpy warning(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy start(h.get(), &DCDataHandle::sig_StartCheckDeviceTimer);
        // Runs kMaxUpdatesPerRun − 1 updates with no device plugged. Each one still builds a
        // flasher and fails by script.
        for (int i = 1; i < DCDataHandle::kMaxUpdatesPerRun; ++i)
            h->slot_UpdateFirmwareDizov(QStringLiteral("a.bin"), QStringLiteral("kx520"));
        QCOMPARE(script->made, DCDataHandle::kMaxUpdatesPerRun - 1);
        // The next update is the kMaxUpdatesPerRun-th. It builds no flasher and ends with warning
        // 14.
        h->slot_UpdateFirmwareDizov(QStringLiteral("a.bin"), QStringLiteral("kx520"));
        QCOMPARE(script->made, DCDataHandle::kMaxUpdatesPerRun - 1);
        QCOMPARE(ints(warning).last(), 14);
        // The device-check timer restarts once per request, including the refused one, so the
        // restart count equals kMaxUpdatesPerRun.
        QCOMPARE(start.size(), DCDataHandle::kMaxUpdatesPerRun);
    }

    // The coordinator on its own thread, driven by queued calls as the window does.
    void onDeviceThread()
    {
        plug("kx520");
        QThread thread;
        thread.start();
        // Ownership is released because the handle must be deleted on its own thread, which
        // happens below.
        auto *h = makeHandle().release();
        h->moveToThread(&thread);
        QSignalSpy result(h, &DCDataHandle::sig_OpenDeviceResult);
        QSignalSpy done(h, &DCDataHandle::sig_OperationDone);
        // A queued invocation runs the slot on the handle's thread, as a cross-thread call from
        // the window would.
        QMetaObject::invokeMethod(h, "slot_OpenDevice", Qt::QueuedConnection, Q_ARG(USHORT, PID_KX520_CABLE),
                                  Q_ARG(USHORT, VENDOR_ID));
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(result.at(0).at(0).toBool());
        QMetaObject::invokeMethod(h, "slot_ChangeUsbReportRate", Qt::QueuedConnection, Q_ARG(int, 2));
        // Waits for the completion named "set-rate", skipping any earlier completions. Its second
        // argument must report success.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.last().at(0).toString() == "set-rate", 20000);
        QVERIFY(done.last().at(1).toBool());
        QMetaObject::invokeMethod(
            h, [h] { delete h; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// A test main that needs no GUI application runs every private slot above as a test function.
QTEST_GUILESS_MAIN(TestDCDataHandle)
#include "tst_dcdatahandle.moc"
