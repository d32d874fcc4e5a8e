/*
 * Drives one flash of a NUC123 model as a chain of steps on the object's thread. slotUpdate claims
 * the process-wide flag, loads the image and either opens a boot loader that is already there or
 * sends the switch report and polls for one. transfer runs the packet exchange, and
 * waitForApplication polls until the model's application device is back. Every step ends in fail
 * or succeed, and both go through finish, which releases the boot device, the image and, if held,
 * the flag. send and receive share the packet number and the last checksum, which must advance in
 * step.
 */
#include "update/fwupdate.h"

#include "model/mousetype.h"
#include "model/usbids.h"
#include "update/firmwareimage.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QtEndian>

#include <atomic>

namespace {
// Set by whichever FwUpdate claims it in slotUpdate, and cleared only by that owner.
std::atomic_bool g_running{false};

constexpr int kPacket = 64; // bytes after the report id
// The first packet also carries the 8-byte address and length header, and 8 + 48 fills the 56 data
// bytes a packet holds.
constexpr int kFirstChunk = 48;
// A whole packet's data: 64 bytes less 4 for the command and 4 for the packet number.
constexpr int kChunk = 56;
constexpr quint32 kSync = 0xA4;
constexpr quint32 kUpdateFlash = 0xA0;
constexpr quint32 kContinue = 0x00;
constexpr quint32 kDiscard = 0xFF;
constexpr quint32 kRun = 0xAB;
// The family A vendor interface that takes the switch report.
constexpr USHORT kVendorUsagePage = 0xFF00;
constexpr USHORT kVendorUsage = 0x0E;

// Empty when there is no HID backend or the product id is 0, so a model without a cable id is
// never found.
QVector<HidInterfaceInfo> find(USHORT vendorId, USHORT productId)
{
    auto backend = hidBackend();
    return backend && productId ? backend->enumerate(vendorId, productId) : QVector<HidInterfaceInfo>();
}
} // namespace

FwUpdate::FwUpdate(int mouseType, QObject *parent) : QObject(parent), m_mouseType(mouseType) {}

// The flag is cleared only when this object holds it, so another update's flag is left alone.
FwUpdate::~FwUpdate()
{
    m_boot.reset();
    if (m_owner)
        g_running = false;
}

bool FwUpdate::isRunning() { return g_running; }

void FwUpdate::slotUpdate(const QString &path)
{
    m_failure.clear();
    // exchange sets the flag and returns its old value, so of two concurrent calls only one sees
    // false and goes on.
    if (m_owner || g_running.exchange(true)) {
        // Not ours to clear: the running update keeps the flag.
        m_failure = QStringLiteral("another firmware update is running");
        emit sigUpdateResult(false);
        return;
    }
    m_owner = true;
    m_lastPercent = 0;
    const ModelInfo *model = modelByType(m_mouseType);
    if (!model || !model->nuc123Flash)
        return fail(QStringLiteral("this model is not flashed through the NUC123 boot loader"));
    QString error;
    m_image = FirmwareImage::load(path, &error);
    if (m_image.isEmpty())
        return fail(error);

    // A boot loader that is already enumerated skips the switch; the transfer is queued so that
    // slotUpdate returns first.
    if (bootLoaderPresent()) {
        if (!openBootLoader())
            return fail(QStringLiteral("the boot loader cannot be opened"));
        QTimer::singleShot(0, this, &FwUpdate::transfer);
        return;
    }
    HidInterfaceInfo vendor;
    // If several interfaces match, the last one wins.
    for (const HidInterfaceInfo &i : find(VENDOR_ID, model->cablePid))
        if (i.usagePage == kVendorUsagePage && i.usage == kVendorUsage)
            vendor = i;
    if (vendor.path.isEmpty())
        return fail(QStringLiteral("no %1 on its cable and no boot loader found").arg(QLatin1String(model->name)));
    {
        HidOpenResult app = openHidPath(vendor.path);
        if (!app.device)
            return fail(QStringLiteral("the mouse cannot be opened: %1").arg(app.errorText));
        // A 32-byte report with only its first two bytes set and the rest zero.
        BYTE report[32] = {0xBA, 0xA8};
        if (app.device->write(report, int(sizeof report)) != int(sizeof report))
            return fail(QStringLiteral("the mouse refused the switch into its boot loader"));
    }
    // The appearBoundMs limit is counted from the moment of the switch.
    m_waiting.start();
    QTimer::singleShot(m_timing.pollMs, this, &FwUpdate::waitForBootLoader);
}

bool FwUpdate::bootLoaderPresent() const { return !find(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID).isEmpty(); }

bool FwUpdate::applicationPresent() const
{
    const ModelInfo *model = modelByType(m_mouseType);
    return model && !find(VENDOR_ID, model->cablePid).isEmpty();
}

bool FwUpdate::openBootLoader()
{
    const auto found = find(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID);
    if (found.isEmpty())
        return false;
    m_boot = openHidPath(found.first().path).device;
    return m_boot != nullptr;
}

void FwUpdate::waitForBootLoader()
{
    if (bootLoaderPresent()) {
        if (!openBootLoader())
            return fail(QStringLiteral("the boot loader cannot be opened"));
        return transfer();
    }
    if (m_waiting.elapsed() >= m_timing.appearBoundMs)
        return fail(QStringLiteral("the boot loader did not appear within %1 s").arg(m_timing.appearBoundMs / 1000.0));
    QTimer::singleShot(m_timing.pollMs, this, &FwUpdate::waitForBootLoader);
}

void FwUpdate::transfer()
{
    const int length = m_image.size();
    // Numbering restarts at 1 with the sync packet, whose data is that same number.
    m_packetNumber = 1;
    QByteArray sync(4, '\0');
    qToLittleEndian<quint32>(m_packetNumber, sync.data());
    if (!exchange(kSync, sync, "sync"))
        return fail(m_failure);

    // Start address 0, total length, then the first min(48, length) bytes.
    QByteArray head(8, '\0');
    // The start address in bytes 0 to 3 stays zero.
    qToLittleEndian<quint32>(quint32(length), head.data() + 4);
    int sent = qMin(kFirstChunk, length);
    if (!exchange(kUpdateFlash, head + m_image.left(sent), "update command"))
        return fail(m_failure);

    // Counts rejections of the current chunk and is reset after each accepted one; with maxResends
    // 3, the fourth rejection of one chunk ends the update.
    int resends = 0;
    while (sent < length) {
        // The transfer fills 0 to 80 percent and succeed emits the rest: 5600 of 20000 bytes gives
        // 28 * 8 / 10 = 22. The signal fires only when the value changes.
        const uint percent = uint((qint64(sent) * 100 / length) * 8 / 10);
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            emit sigPercent(percent);
        }
        const QByteArray chunk = m_image.mid(sent, kChunk);
        if (!send(kContinue, chunk))
            return fail(m_failure);
        const Reply r = receive();
        if (r == Reply::Ok) {
            sent += chunk.size();
            resends = 0;
            continue;
        }
        // Timeouts and read errors end the update; only a short reply or a wrong checksum leads to
        // a resend.
        if (r != Reply::Short && r != Reply::BadChecksum)
            return fail(m_failure);
        // The boot loader got something else than was sent: drop that packet and send the chunk again.
        if (++resends > m_timing.maxResends)
            return fail(QStringLiteral("the boot loader rejected the bytes at %1 %2 times").arg(sent).arg(resends));
        // The discard carries the rejected chunk and must itself be answered Ok before the chunk
        // goes out again.
        if (!exchange(kDiscard, chunk, "discard command"))
            return fail(m_failure);
    }
    // The run command gets no reply read. The boot device is released and the application is
    // polled for until returnBoundMs.
    if (!send(kRun, QByteArray()))
        return fail(m_failure);
    m_boot.reset();
    m_waiting.start();
    QTimer::singleShot(m_timing.pollMs, this, &FwUpdate::waitForApplication);
}

void FwUpdate::waitForApplication()
{
    if (applicationPresent())
        return succeed();
    if (m_waiting.elapsed() >= m_timing.returnBoundMs)
        return fail(QStringLiteral("the mouse did not come back from its boot loader within %1 s")
                        .arg(m_timing.returnBoundMs / 1000.0));
    QTimer::singleShot(m_timing.pollMs, this, &FwUpdate::waitForApplication);
}

bool FwUpdate::send(quint32 command, const QByteArray &data)
{
    // Byte 0 is report id 0, bytes 1 to 4 the command, 5 to 8 the packet number, and 9 to 64 up to
    // 56 data bytes. Longer data is cut, and unused bytes stay zero.
    BYTE report[kPacket + 1] = {};
    qToLittleEndian<quint32>(command, report + 1);
    qToLittleEndian<quint32>(m_packetNumber, report + 5);
    memcpy(report + 9, data.constData(), size_t(qMin(data.size(), kPacket - 8)));
    // A 16-bit wrapping sum of bytes 1 to 64, kept so that receive can compare it with the one the
    // boot loader returns.
    quint16 sum = 0;
    for (int i = 1; i <= kPacket; ++i)
        sum = quint16(sum + report[i]);
    m_lastChecksum = sum;
    ++m_packetNumber; // the reply carries the advanced number
    if (!m_boot || m_boot->write(report, int(sizeof report)) != int(sizeof report)) {
        m_failure = QStringLiteral("the boot loader did not take packet %1").arg(m_packetNumber - 1);
        return false;
    }
    return true;
}

FwUpdate::Reply FwUpdate::receive()
{
    // Replies to older packets are passed over; the bound covers them all.
    QDeadlineTimer deadline(m_timing.replyBoundMs);
    for (;;) {
        BYTE reply[kPacket + 1] = {};
        // Each read waits only for the time that is left, so skipping stale replies cannot stretch
        // the bound.
        const int remaining = int(qMax<qint64>(0, deadline.remainingTime()));
        const int n = m_boot->read(reply, int(sizeof reply), remaining);
        if (n < 0) {
            m_failure = QStringLiteral("reading the boot loader failed: %1").arg(m_boot->lastErrorText());
            return Reply::Failed;
        }
        if (n == 0 || deadline.hasExpired()) {
            m_failure = QStringLiteral("no answer to packet %1 within %2 s")
                            .arg(m_packetNumber - 1)
                            .arg(m_timing.replyBoundMs / 1000.0);
            return Reply::Timeout;
        }
        // A short reply advances the number just as a full one does, so the next packet keeps the
        // expected spacing.
        if (n < int(sizeof reply)) {
            ++m_packetNumber;
            m_failure = QStringLiteral("short answer (%1 bytes) to packet %2").arg(n).arg(m_packetNumber - 2);
            return Reply::Short;
        }
        // The reply must carry the number after the one sent, which send has already advanced, and
        // a match advances it again. So sync is packet 1, its reply carries 2, and the update
        // command is 3. Replies with any other number are skipped.
        if (qFromLittleEndian<quint32>(reply + 5) != m_packetNumber)
            continue;
        // Bytes 1 and 2 of the reply hold the checksum of what arrived.
        const quint16 sum = qFromLittleEndian<quint16>(reply + 1);
        ++m_packetNumber;
        if (sum != m_lastChecksum) {
            m_failure = QStringLiteral("checksum mismatch on packet %1").arg(m_packetNumber - 2);
            return Reply::BadChecksum;
        }
        return Reply::Ok;
    }
}

// Prefixes a reply failure with the step's name, for example "sync: no answer to packet 1 within
// 20 s"; a failed send keeps its own text.
bool FwUpdate::exchange(quint32 command, const QByteArray &data, const char *what)
{
    if (!send(command, data))
        return false;
    if (receive() == Reply::Ok)
        return true;
    m_failure = QStringLiteral("%1: %2").arg(QLatin1String(what), m_failure);
    return false;
}

// Everything is released before the signal, so a slot reacting to it sees isRunning false and can
// start a new update at once.
void FwUpdate::fail(const QString &text)
{
    m_failure = text;
    finish();
    emit sigUpdateResult(false);
}

void FwUpdate::succeed()
{
    m_failure.clear();
    finish();
    // Fills the fifth that transfer leaves: 80, 85, 90, 95, 100.
    for (uint p = 80; p <= 100; p += 5)
        emit sigPercent(p);
    emit sigUpdateResult(true);
}

// Reached from both fail and succeed. The flag is cleared only when this object set it.
void FwUpdate::finish()
{
    m_boot.reset();
    m_image.clear();
    if (m_owner) {
        m_owner = false;
        g_running = false;
    }
}
