// What the coordinator asks of a family through the manager interface, on both
// families against the emulated mice: an operation the family has goes through;
// one it does not have answers "unsupported" (false, refusal 80) and sends
// nothing, never a silent success. The macro binding by address is asked with
// three arguments through the interface; family A's own four-argument binding
// does not hide it.
#include "emulatedbusrig.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/usbdrivermanger510.h"
#include "protocol/sharedtypes.h"
#include "protocol/usbdrivermanger.h"
#include "storage/paths.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
constexpr int kKX510 = 3;
constexpr int kButton = 6;

using Operation = std::function<bool(USBDriverManger *)>;

// Each operation once, as the coordinator calls it.
const QHash<QString, Operation> &operations()
{
    static const QHash<QString, Operation> ops = {
        {QStringLiteral("report-rate"), [](USBDriverManger *m) { return m->SetReportRate(1, 1); }},
        {QStringLiteral("power-saving"), [](USBDriverManger *m) { return m->SetPowerSaving(true); }},
        {QStringLiteral("mouse-pid"),
         [](USBDriverManger *m) {
             BYTE low = 0, high = 0;
             return m->GetMousePid(&low, &high);
         }},
        {QStringLiteral("screen-mode"), [](USBDriverManger *m) { return m->SetOLEDScreenParameter(8); }},
        {QStringLiteral("screen-light"), [](USBDriverManger *m) { return m->SetOLEDScreenLightIntensity(2); }},
        {QStringLiteral("battery"),
         [](USBDriverManger *m) {
             DWORD level = 0;
             return m->GetBatteryPower(&level);
         }},
        // The three-argument binding: a macro the mouse holds, by its address.
        {QStringLiteral("macro-by-address"),
         [](USBDriverManger *m) {
             return m->SetChangeButtonToMacro(0, kButton, FamilyB::macroIndexOfButton(kButton));
         }},
    };
    return ops;
}
} // namespace

class TestFamilyInterface : public QObject, private EmulatedBusRig
{
    Q_OBJECT

    std::unique_ptr<USBDriverManger> open(const QString &model)
    {
        dev = hid->plug(model);
        std::unique_ptr<USBDriverManger> mgr;
        if (model == QLatin1String("kx520")) {
            auto a = std::make_unique<UsbDriverManger520>();
            a->SetUSBDriver(makeFamilyADriver(PID_KX520_CABLE, PID_KX520_RECEIVER, false).release());
            mgr = std::move(a);
            MouseType = mouseTypeForKey(model);
            mgr->SetMouseName(model);
            mgr->InitButtonLayout(PID_KX520_CABLE, VENDOR_ID);
        } else {
            auto b = std::make_unique<UsbDriverManger_510>(kKX510);
            b->SetUSBDriver(makeFamilyBDriver(kKX510).release());
            mgr = std::move(b);
            mgr->SetMouseName(model);
            mgr->InitButtonLayout(PID_KX510, VENDOR_ID);
        }
        mgr->SetCurrentConfigureNumber(1);
        if (!mgr->OpenDevice() || !mgr->GetProfileData())
            return nullptr;
        return mgr;
    }
    // Every write the mouse received since the log was cleared.
    int writesToMouse() const
    {
        if (const auto a = familyAMouseOf(dev))
            return int(a->writes().size());
        int n = 0;
        for (const auto &r : familyBMouseOf(dev)->received())
            n += r.first == FamilyBChannel::Data ? 1 : 0;
        return n;
    }
    void clearMouseLog() const
    {
        if (const auto a = familyAMouseOf(dev))
            a->clearLog();
        else
            familyBMouseOf(dev)->clearLog();
    }

private Q_SLOTS:
    void initTestCase()
    {
        installLogCapture();
        registerSharedMetaTypes();
    }
    void init() { setUpRig(); }
    void cleanup() { tearDownRig(); }

    void operationAnswersDoneOrUnsupported_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("supported");
        // clang-format off
        const struct { const char *operation; bool a; bool b; } rows[] = {
            {"report-rate",      true,  true},
            {"power-saving",     true,  false},
            {"mouse-pid",        true,  false},
            {"screen-mode",      true,  false},
            {"screen-light",     true,  false},
            {"battery",          true,  false},
            {"macro-by-address", false, true},
        };
        // clang-format on
        for (const auto &r : rows) {
            QTest::addRow("kx520 %s", r.operation) << "kx520" << r.operation << r.a;
            QTest::addRow("kx510 %s", r.operation) << "kx510" << r.operation << r.b;
        }
    }
    void operationAnswersDoneOrUnsupported()
    {
        QFETCH(QString, model);
        QFETCH(QString, operation);
        QFETCH(bool, supported);
        const auto mgr = open(model);
        QVERIFY(mgr);
        clearMouseLog();
        mgr->takeRefusal();
        const bool ok = operations().value(operation)(mgr.get());
        QCOMPARE(ok, supported);
        QCOMPARE(mgr->lastWasUnsupported(), !supported);
        QCOMPARE(mgr->takeRefusal(), supported ? 0 : int(USBDriverManger::kWarningUnsupported));
        if (!supported)
            QCOMPARE(writesToMouse(), 0);
    }

    // Through the interface the binding by address reaches family B's own and
    // changes the button; family A's four-argument binding stays its own call.
    void macroBindingByAddressChangesTheButtonOnFamilyB()
    {
        const auto mgr = open(QStringLiteral("kx510"));
        QVERIFY(mgr);
        const BYTE index = FamilyB::macroIndexOfButton(kButton);
        QVERIFY(mgr->SetChangeButtonToMacro(0, kButton, index));
        const auto *b = static_cast<UsbDriverManger_510 *>(mgr.get());
        QCOMPARE(b->currentButtonWord(kButton), FamilyB::macroWord(index));
    }
    void familyAKeepsItsOwnSlotBinding()
    {
        const auto mgr = open(QStringLiteral("kx520"));
        QVERIFY(mgr);
        auto *a = static_cast<UsbDriverManger520 *>(mgr.get());
        const DWORD before = a->currentButtonWord(kButton);
        QVERIFY(!mgr->SetChangeButtonToMacro(0, kButton, 1));
        QCOMPARE(a->currentButtonWord(kButton), before);
        QVERIFY(a->SetChangeButtonToMacro(kButton, 1, false, 1));
        QVERIFY(a->currentButtonWord(kButton) != before);
    }
};

QTEST_GUILESS_MAIN(TestFamilyInterface)
#include "tst_familyinterface.moc"
