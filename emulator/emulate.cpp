/*
 * Turns a device name of the form "model[:variant]" into one unplugged virtual HID device, picking
 * the firmware and device wrapper from the model's family and the variant. A single process-wide
 * bus carries those devices once installEmulator makes it the HID back end. installEmulator builds
 * every device before touching the bus, so one bad name leaves nothing plugged or installed. The
 * save and load helpers move a device's saveState bytes to and from a file, and refuse any path
 * that exists but is not a plain file.
 */
#include "emulator/emulate.h"

#include "emulator/descriptors.h"
#include "emulator/familyafirmware.h"
#include "emulator/familybfirmware.h"
#include "emulator/nuc123bootloader.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Names of update-mode devices carry the model name in their product string.
QString updateModeProductString(const ModelInfo &m)
{
    return QStringLiteral("%1 Firmware Update").arg(QLatin1String(m.name));
}

// Returns false so that callers can fail with a single "return setError(...)". A null error
// pointer simply drops the text.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The state file is a plain file: a pipe would block, and a folder or device
// is neither state to load nor something to replace.
bool isRegularOrMissing(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // A missing path passes this check: saving then creates the file, and loading treats its
    // absence as no saved state.
    if (info.exists() && !info.isFile())
        return setError(error, QStringLiteral("%1: not a regular file").arg(path));
    return true;
}
} // namespace

std::shared_ptr<FamilyAFirmware> makeFamilyAMouseFirmware(int mouseType)
{
    // A type the table lacks falls back to the KX520 cable product id, so the firmware still gets
    // a full set of factory contents.
    const ModelInfo *m = modelByType(mouseType);
    return std::make_shared<FamilyAMouseFirmware>(m ? m->cablePid : PID_KX520_CABLE);
}

std::shared_ptr<FamilyAFirmware> makeFamilyAReceiverFirmware(int mouseType,
                                                             const std::shared_ptr<FamilyAFirmware> &mouse)
{
    Q_UNUSED(mouseType)
    return std::make_shared<FamilyAReceiverFirmware>(std::dynamic_pointer_cast<FamilyAMouseFirmware>(mouse));
}

std::shared_ptr<FamilyBFirmware> makeFamilyBFirmware(int mouseType, USHORT releaseNumber)
{
    return std::make_shared<FamilyBMouseFirmware>(mouseType, releaseNumber);
}

std::shared_ptr<VirtualHidDevice> emulate(const QString &name, QString *error)
{
    // Section 0 is the text before the first colon and section 1 everything after it. So
    // "kx520:receiver=ra440" gives key "kx520" and variant "receiver=ra440", and a name without a
    // colon gives an empty variant.
    const QString key = name.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    const QString variant = name.section(QLatin1Char(':'), 1).trimmed().toLower();
    const ModelInfo *m = modelByType(mouseTypeForKey(key));
    // Keys missing from the table and models of family None are refused here, before any variant
    // is looked at.
    if (!m || m->family == Family::None) {
        setError(error, QStringLiteral("unknown model \"%1\"").arg(key));
        return nullptr;
    }
    if (variant.isEmpty() || variant == QLatin1String("cable")) {
        if (m->family == Family::A) {
            auto mouse = std::make_shared<VirtualFamilyAMouse>(m->cablePid, VirtualFamilyAMouse::Kind::Cable,
                                                               makeFamilyAMouseFirmware(m->type));
            // A flashable mouse restarts into its boot loader the way a real one does, in 4 s.
            if (m->nuc123Flash)
                VirtualNuc123Flasher::attach(emulatorBus(), mouse, 4000);
            return mouse;
        }
        // Every model that is not family A is built as a family B mouse. The options' default
        // release number goes to the firmware, so the device and its firmware agree on it.
        VirtualFamilyBMouse::Options o;
        o.productString = QStringLiteral("%1 Gaming Mouse").arg(QLatin1String(m->name));
        // The profile checksum depends on the release number the host reads from the device.
        return std::make_shared<VirtualFamilyBMouse>(m->cablePid, makeFamilyBFirmware(m->type, o.releaseNumber), o);
    }
    if (variant == QLatin1String("receiver") || variant.startsWith(QLatin1String("receiver="))) {
        // Only family A models with a nonzero receiver product id can be emulated as a receiver.
        if (m->family != Family::A || !m->receiverPid) {
            setError(error, QStringLiteral("%1 has no receiver").arg(QLatin1String(m->name)));
            return nullptr;
        }
        // "receiver=MODEL": the receiver paired with another family A model.
        const ModelInfo *paired = m;
        if (variant.contains(QLatin1Char('='))) {
            const QString other = variant.section(QLatin1Char('='), 1);
            paired = modelByType(mouseTypeForKey(other));
            if (!paired || paired->family != Family::A) {
                setError(error, QStringLiteral("no family A model \"%1\" to pair with").arg(other));
                return nullptr;
            }
        }
        // The memory behind the receiver comes from the paired model, while the device reports the
        // named model's receiver id. For example, "kx520:receiver=ra440" reports the KX520
        // receiver pid with RA440 factory contents behind it.
        auto mouse = makeFamilyAMouseFirmware(paired->type);
        auto receiver = makeFamilyAReceiverFirmware(m->type, mouse);
        return std::make_shared<VirtualFamilyAMouse>(m->receiverPid, VirtualFamilyAMouse::Kind::Receiver, mouse,
                                                     receiver);
    }
    if (variant == QLatin1String("update")) {
        // Update-mode and boot devices get only a plain 64-byte vendor collection and no firmware
        // object.
        return std::make_shared<VirtualHidDevice>(
            VENDOR_ID, PID_UPDATE_MODE, 0x0100, updateModeProductString(*m),
            QVector<QByteArray>{VirtualDescriptors::vendorPlain64(0xFF00, 0x0001)});
    }
    if (variant == QLatin1String("boot")) {
        // The boot device's release-number field is filled with the model's cable product id.
        return std::make_shared<VirtualHidDevice>(
            BOOT_VENDOR_ID, BOOT_PRODUCT_ID, m->cablePid, QStringLiteral("Boot Loader"),
            QVector<QByteArray>{VirtualDescriptors::vendorPlain64(0xFF00, 0x0001)});
    }
    if (variant == QLatin1String("bootloader")) {
        // A flashable mouse that starts in its NUC123 boot loader, as after an
        // interrupted update: flashing it brings the mouse back on its cable.
        if (m->family != Family::A || !m->nuc123Flash) {
            setError(error, QStringLiteral("%1 has no NUC123 boot loader").arg(QLatin1String(m->name)));
            return nullptr;
        }
        auto mouse = std::make_shared<VirtualFamilyAMouse>(m->cablePid, VirtualFamilyAMouse::Kind::Cable,
                                                           makeFamilyAMouseFirmware(m->type));
        auto flasher = VirtualNuc123Flasher::attach(emulatorBus(), mouse, 4000);
        flasher->startInBootLoader(); // the bus keeps the mouse (unplugged), which keeps the flasher
        // The caller receives the boot-loader device, not the mouse.
        return flasher->bootLoader();
    }
    setError(error,
             QStringLiteral(
                 "unknown device variant \"%1\" (use cable, receiver, receiver=MODEL, update, boot or bootloader)")
                 .arg(variant));
    return nullptr;
}

std::shared_ptr<VirtualHidBus> emulatorBus()
{
    // This is a function-local static, so it is created once on the first call and the same
    // instance is returned to every caller until the process exits.
    static std::shared_ptr<VirtualHidBus> bus = std::make_shared<VirtualHidBus>();
    return bus;
}

bool installEmulator(const QStringList &names, QString *error)
{
    // All devices are built first, so an error on any name returns before anything has been
    // plugged. emulate has already filled *error by then.
    QVector<std::shared_ptr<VirtualHidDevice>> devices;
    for (const QString &n : names) {
        auto d = emulate(n, error);
        if (!d)
            return false;
        devices.append(d);
    }
    auto bus = emulatorBus();
    for (const auto &d : devices)
        bus->plug(d);
    setHidBackend(bus);
    return true;
}

bool saveEmulatorState(const VirtualHidDevice &device, const QString &path, QString *error)
{
    if (!isRegularOrMissing(path, error))
        return false;
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves the previous state file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return setError(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
    f.write(device.saveState());
    if (!f.commit())
        return setError(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
    return true;
}

bool loadEmulatorState(VirtualHidDevice &device, const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists())
        return true;
    if (!isRegularOrMissing(path, error))
        return false;
    // Larger than any device's state: refused before a byte is read.
    if (QFileInfo(path).size() > kMaxEmulatorStateBytes)
        return setError(
            error,
            QStringLiteral("%1: larger than any state file (%2 bytes at most)").arg(path).arg(kMaxEmulatorStateBytes));
    if (!f.open(QIODevice::ReadOnly))
        return setError(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
    // Only what was checked (read(n) would reserve n bytes up front).
    const QByteArray state = f.read(qMin(f.size(), kMaxEmulatorStateBytes));
    // The device alone decides whether the bytes are its state. Any refusal it makes is reported
    // with this one message.
    if (!device.loadState(state))
        return setError(error, QStringLiteral("%1: not a state file of this device").arg(path));
    return true;
}
