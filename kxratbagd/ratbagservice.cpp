/*
 * Serves the ratbag D-Bus tree for KX mice by answering raw messages itself. handleMessage
 * resolves each object path to a Target: the manager, a device, its single profile p0, or a
 * resolution, button or LED by index. It routes Properties calls to properties and setProperty,
 * Introspect to introspect, and other methods to call. Each Device keeps base, what the mouse held
 * when last read, and pending, the client's edits; reads report pending, and Set changes only
 * pending. Commit takes the mouse's lock and writes pending on a separate QThread, and finishWrite
 * folds the result into base and emits Resync.
 */
#include "kxratbagd/ratbagservice.h"

#include "kxratbagd/ratbagmapping.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/devicelock.h"
#include "protocol/cpiranges.h"
#include "protocol/keycatalogue.h"
#include "protocol/lightsettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QThread>

// The structured property types of the interface.
struct RbMapping {
    uint type = 0;
    QDBusVariant value;
};
struct RbColor {
    uint r = 0, g = 0, b = 0;
};
struct RbEvent {
    uint type = 0;
    uint value = 0;
};
Q_DECLARE_METATYPE(RbMapping)
Q_DECLARE_METATYPE(RbColor)
Q_DECLARE_METATYPE(RbEvent)

QDBusArgument &operator<<(QDBusArgument &a, const RbMapping &m)
{
    // Marshalled as the D-Bus structure (uv), the signature asStruct checks for when a client sets
    // Mapping.
    a.beginStructure();
    a << m.type << m.value;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, RbMapping &m)
{
    a.beginStructure();
    a >> m.type >> m.value;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const RbColor &c)
{
    // Each channel travels as a full uint, so setProperty checks that each is at most 255.
    a.beginStructure();
    a << c.r << c.g << c.b;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, RbColor &c)
{
    a.beginStructure();
    a >> c.r >> c.g >> c.b;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const RbEvent &e)
{
    // Sent inside a Mapping's variant as the array a(uu) for macro actions.
    a.beginStructure();
    a << e.type << e.value;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, RbEvent &e)
{
    a.beginStructure();
    a >> e.type >> e.value;
    a.endStructure();
    return a;
}

const char *const RatbagService::kBusName = "org.freedesktop.ratbag1";
const char *const RatbagService::kRootPath = "/org/freedesktop/ratbag1";

namespace {
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");

QVariant uintList(const QList<uint> &list) { return QVariant::fromValue(list); }

// A value as it came in a variant, with every variant around it taken off.
QVariant unwrapped(QVariant v)
{
    // Clients may nest variants; every layer is peeled so the type checks below see the bare
    // value.
    while (v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

bool asUint(const QVariant &v, uint *out)
{
    // Only an exact uint passes: a client sending a signed integer or a byte gets a wrong-type
    // refusal, not a conversion.
    if (v.userType() != QMetaType::UInt)
        return false;
    *out = v.toUInt();
    return true;
}

template <typename T> bool asStruct(const QVariant &v, const char *signature, T *out)
{
    // D-Bus structures and arrays of them arrive as an undemarshalled QDBusArgument; its signature
    // must match exactly before it is read into *out.
    if (v.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
    if (arg.currentSignature() != QLatin1String(signature))
        return false;
    arg >> *out;
    return true;
}

// Every CPI value a model's controls offer, low to high.
QList<uint> cpiValues(int mouseType)
{
    const CpiRange range = cpiRangeForType(mouseType);
    QList<uint> values;
    // Walks up from the range's minimum with cpiStepUp until a step no longer rises; the
    // 2000-entry cap bounds the list whatever the steps do.
    for (int v = range.minimum; values.size() < 2000;) {
        values << uint(v);
        const int next = cpiStepUp(range, v);
        if (next <= v)
            break;
        v = next;
    }
    return values;
}

QString modelName(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    return m ? QString::fromLatin1(m->name) : QStringLiteral("KX mouse");
}
} // namespace

// Everything kept per mouse. The fields from write on are filled by the write thread, and the
// service thread reads them only after finishWrite has waited for it.
struct RatbagService::Device {
    std::unique_ptr<MouseLink> link;
    QString id;          // object path element
    MouseState base;     // what the mouse held at the last read
    MouseState pending;  // with the client's changes not yet committed
    QList<int> buttons;  // KX button ids in ratbag index order
    QList<int> ledZones; // zone of LightColorParam in ratbag index order (1: main, 0: wheel)
    // Changes refused since the last Commit: that Commit fails with them too,
    // so a client that does not look at each Set's reply still learns of them.
    QStringList refused;
    // The write running now, and what it reports.
    QThread *write = nullptr;
    // A mouseType of 0, MouseState's default, tells finishWrite that the write read nothing back.
    MouseState written;
    QString writeError;
    bool writeOk = false;
    MouseState committed; // what that write was asked for
};

RatbagService::RatbagService(const QDBusConnection &bus, QObject *parent)
    : QDBusVirtualObject(parent), m_bus(new QDBusConnection(bus))
{
    // The struct and list types must be registered before QDBusArgument can marshal or demarshal
    // them in replies and Set calls.
    qDBusRegisterMetaType<RbMapping>();
    qDBusRegisterMetaType<RbColor>();
    qDBusRegisterMetaType<RbEvent>();
    qDBusRegisterMetaType<QList<RbEvent>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

RatbagService::~RatbagService()
{
    // A running write thread uses its Device, so each one is waited for before the devices are
    // deleted.
    for (Device *d : m_devices)
        if (d->write) {
            d->write->wait();
            delete d->write;
        }
    qDeleteAll(m_devices);
    delete m_bus;
}

bool RatbagService::addMouse(std::unique_ptr<MouseLink> link, QString *error)
{
    auto d = std::make_unique<Device>();
    // The first read fills base; if it fails, the link is destroyed with its unique_ptr and no
    // device appears.
    if (!link->read(&d->base, error))
        return false;
    d->link = std::move(link);
    d->pending = d->base;
    const ModelInfo *model = modelByType(d->base.mouseType);
    // The id is the model's key (or kx) and a counter that only grows, so a second mouse ends in
    // _1 and a removed mouse's path is not reused for another.
    d->id = QStringLiteral("%1_%2").arg(QLatin1String(model ? model->key : "kx")).arg(m_nextId++);
    // Buttons the mouse reported, in the model's order.
    for (int b : KeyCatalogue::modelButtons(d->base.mouseType))
        for (const ButtonChange &c : d->base.buttons)
            if (c.button == b) {
                // A button's ratbag index is its position in this list; resolve, properties and
                // setProperty all map the index to the KX id through d->buttons.
                d->buttons << b;
                break;
            }
    if (d->base.light) {
        // The main zone 1 is LED 0 and the wheel zone 0 is LED 1; a mouse that reported no light
        // gets no LEDs.
        d->ledZones << 1;
        if (Lighting::hasWheelLight(d->base.mouseType))
            d->ledZones << 0;
    }
    m_devices << d.release();
    return true;
}

void RatbagService::updatePresence()
{
    // Without a presence callback, the device list stays as it was added.
    if (!m_present)
        return;
    const QList<USHORT> present = m_present();
    bool changed = false;
    for (int i = m_devices.size() - 1; i >= 0; --i) {
        Device *d = m_devices.at(i);
        // A mouse whose write is still running is kept even when gone, since the write thread
        // holds a pointer to its Device.
        if (present.contains(d->link->productId()) || d->write)
            continue;
        m_devices.removeAt(i);
        delete d;
        changed = true;
    }
    // A present product id with no device gets a new MouseLink with no virtual device; a mouse
    // whose first read fails is logged and tried again on the next call.
    for (USHORT pid : present) {
        bool known = false;
        for (const Device *d : m_devices)
            known = known || d->link->productId() == pid;
        QString error;
        if (known)
            continue;
        if (addMouse(std::make_unique<MouseLink>(pid), &error))
            changed = true;
        else
            qWarning() << "kxratbagd: mouse" << Qt::hex << pid << "left out:" << error;
    }
    // One Devices change signal covers all removals and additions.
    if (changed)
        propertiesChanged({Kind::Manager, nullptr, 0}, {QStringLiteral("Devices")});
}

QString RatbagService::interfaceOf(Kind kind)
{
    static const char *const names[] = {"", "Manager", "Device", "Profile", "Resolution", "Button", "Led"};
    // Indexed by the Kind value, so this list must follow the enum's order.
    return QLatin1String(kBusName) + QLatin1Char('.') + QLatin1String(names[int(kind)]);
}

QString RatbagService::devicePath(const Device *d) const
{
    return QLatin1String(kRootPath) + QStringLiteral("/device/") + d->id;
}

QString RatbagService::pathOf(const Target &t) const
{
    // Example: LED 1 of a device is /org/freedesktop/ratbag1/device/<id>/p0/l1; resolve parses
    // exactly these forms back.
    if (t.kind == Kind::Manager)
        return QLatin1String(kRootPath);
    const QString dev = devicePath(t.device);
    switch (t.kind) {
    case Kind::Device:
        return dev;
    case Kind::Profile:
        return dev + QStringLiteral("/p0");
    case Kind::Resolution:
        return dev + QStringLiteral("/p0/r%1").arg(t.index);
    case Kind::Button:
        return dev + QStringLiteral("/p0/b%1").arg(t.index);
    case Kind::Led:
        return dev + QStringLiteral("/p0/l%1").arg(t.index);
    default:
        return QString();
    }
}

RatbagService::Target RatbagService::resolve(const QString &path) const
{
    const QString root = QLatin1String(kRootPath);
    // Example: .../device/<id>/p0/b2 splits into <id>, p0 and b2 and resolves to Button 2 when the
    // device has at least three buttons; every other form, and an index past the current lists,
    // gives an empty Target.
    if (path == root)
        return {Kind::Manager, nullptr, 0};
    const QString devices = root + QStringLiteral("/device/");
    if (!path.startsWith(devices))
        return {};
    const QStringList parts = path.mid(devices.size()).split(QLatin1Char('/'));
    Device *device = nullptr;
    for (Device *d : m_devices)
        if (d->id == parts.value(0))
            device = d;
    if (!device)
        return {};
    if (parts.size() == 1)
        return {Kind::Device, device, 0};
    if (parts.value(1) != QLatin1String("p0"))
        return {};
    if (parts.size() == 2)
        return {Kind::Profile, device, 0};
    if (parts.size() != 3 || parts.at(2).size() < 2)
        return {};
    bool ok = false;
    // toInt rejects anything non-numeric after the letter, so a part like rx fails here.
    const int index = parts.at(2).mid(1).toInt(&ok);
    if (!ok || index < 0)
        return {};
    const QChar kind = parts.at(2).at(0);
    // Resolution indexes are checked against pending.cpi, so their count follows the last read of
    // the mouse.
    if (kind == QLatin1Char('r') && index < device->pending.cpi.size())
        return {Kind::Resolution, device, index};
    if (kind == QLatin1Char('b') && index < device->buttons.size())
        return {Kind::Button, device, index};
    if (kind == QLatin1Char('l') && index < device->ledZones.size())
        return {Kind::Led, device, index};
    return {};
}

QVariantMap RatbagService::properties(const Target &t) const
{
    QVariantMap p;
    const Device *d = t.device;
    switch (t.kind) {
    case Kind::Manager: {
        QList<QDBusObjectPath> paths;
        for (const Device *dev : m_devices)
            paths << QDBusObjectPath(devicePath(dev));
        p[QStringLiteral("APIVersion")] = 1;
        p[QStringLiteral("Devices")] = QVariant::fromValue(paths);
        break;
    }
    case Kind::Device: {
        const ModelInfo *model = modelByType(d->base.mouseType);
        // A mouse reached through its model's receiver product id gets a (receiver) suffix on its
        // name.
        const bool receiver = model && d->link->productId() == model->receiverPid;
        // Each id is written as four lower-case hex digits, e.g. product id 0x1a2b gives
        // usb:<vendor>:1a2b:0.
        p[QStringLiteral("Model")] = QStringLiteral("usb:%1:%2:0")
                                         .arg(VENDOR_ID, 4, 16, QLatin1Char('0'))
                                         .arg(d->link->productId(), 4, 16, QLatin1Char('0'));
        p[QStringLiteral("Name")] =
            modelName(d->base.mouseType) + (receiver ? QStringLiteral(" (receiver)") : QString());
        p[QStringLiteral("DeviceType")] = 2u; // a mouse
        // A firmware of -1, not reported, gives an empty string.
        p[QStringLiteral("FirmwareVersion")] = d->base.firmware >= 0 ? QString::number(d->base.firmware) : QString();
        p[QStringLiteral("Profiles")] =
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(pathOf({Kind::Profile, t.device, 0}))});
        break;
    }
    case Kind::Profile: {
        QList<QDBusObjectPath> resolutions, buttons, leds;
        for (int i = 0; i < d->pending.cpi.size(); ++i)
            resolutions << QDBusObjectPath(pathOf({Kind::Resolution, t.device, i}));
        for (int i = 0; i < d->buttons.size(); ++i)
            buttons << QDBusObjectPath(pathOf({Kind::Button, t.device, i}));
        for (int i = 0; i < d->ledZones.size(); ++i)
            leds << QDBusObjectPath(pathOf({Kind::Led, t.device, i}));
        p[QStringLiteral("Index")] = 0u;
        p[QStringLiteral("Name")] = QString();
        p[QStringLiteral("Capabilities")] = uintList({});
        p[QStringLiteral("Enabled")] = true;
        p[QStringLiteral("IsActive")] = true;
        // Dirty while a client edit waits for Commit, and also while a write runs, since base
        // changes only when finishWrite folds the result in.
        p[QStringLiteral("IsDirty")] = d->pending != d->base;
        p[QStringLiteral("ReportRate")] = RatbagMap::rateHz(d->pending.rateIndex);
        // No rates are offered when the mouse did not report its rate, matching setProperty's
        // refusal of ReportRate then.
        p[QStringLiteral("ReportRates")] =
            uintList(d->pending.rateIndex >= 0 ? RatbagMap::reportRates() : QList<uint>());
        p[QStringLiteral("Resolutions")] = QVariant::fromValue(resolutions);
        p[QStringLiteral("Buttons")] = QVariant::fromValue(buttons);
        p[QStringLiteral("Leds")] = QVariant::fromValue(leds);
        // Angle snapping and debounce read -1 with an empty Debounces list; setProperty refuses
        // setting them as read-only.
        p[QStringLiteral("AngleSnapping")] = -1;
        p[QStringLiteral("Debounce")] = -1;
        p[QStringLiteral("Debounces")] = uintList({});
        break;
    }
    case Kind::Resolution: {
        const uint cpi = d->pending.cpi.at(t.index);
        p[QStringLiteral("Index")] = uint(t.index);
        p[QStringLiteral("Capabilities")] = uintList({});
        // The mice switch levels with their own buttons and do not report the
        // level in use: none is claimed to be active or the default.
        p[QStringLiteral("IsActive")] = false;
        p[QStringLiteral("IsDefault")] = false;
        // A level that is switched off is stored as CPI 0.
        p[QStringLiteral("IsDisabled")] = cpi == 0;
        p[QStringLiteral("Resolution")] = QVariant::fromValue(QDBusVariant(QVariant(cpi)));
        // The allowed values come from the model's range each time, not from the mouse.
        p[QStringLiteral("Resolutions")] = uintList(cpiValues(d->base.mouseType));
        break;
    }
    case Kind::Button: {
        const int id = d->buttons.at(t.index);
        RatbagMap::Action action;
        // The last entry with this id decides. The mapping's value is one uint for every action
        // type except macros, whose value is the a(uu) event list.
        for (const ButtonChange &c : d->pending.buttons)
            if (c.button == id)
                action = RatbagMap::actionOf(c, d->base.mouseType);
        RbMapping m;
        m.type = action.type;
        if (action.type == RatbagMap::ActionMacro) {
            QList<RbEvent> events;
            for (const RatbagMap::Event &e : action.events)
                events << RbEvent{e.first, e.second};
            m.value = QDBusVariant(QVariant::fromValue(events));
        } else {
            m.value = QDBusVariant(QVariant(action.value));
        }
        p[QStringLiteral("Index")] = uint(t.index);
        p[QStringLiteral("Mapping")] = QVariant::fromValue(m);
        p[QStringLiteral("ActionTypes")] = uintList(
            {RatbagMap::ActionNone, RatbagMap::ActionButton, RatbagMap::ActionSpecial, RatbagMap::ActionMacro});
        break;
    }
    case Kind::Led: {
        // Only the zone's first colour is reported, and Set writes only that one.
        const LightZone &z = d->pending.light->zone[d->ledZones.at(t.index)];
        const COLORREF c = z.colors[0];
        p[QStringLiteral("Index")] = uint(t.index);
        p[QStringLiteral("Mode")] = RatbagMap::ledModeOf(z.lightMode);
        p[QStringLiteral("Modes")] = uintList(RatbagMap::ledModes(d->base.mouseType));
        p[QStringLiteral("Color")] = QVariant::fromValue(RbColor{RedOf(c), GreenOf(c), BlueOf(c)});
        p[QStringLiteral("ColorDepth")] = 1u; // 8 bits per colour
        p[QStringLiteral("EffectDuration")] = RatbagMap::durationOf(z.breathSpeed);
        p[QStringLiteral("Brightness")] = RatbagMap::brightnessOf(z.lightDegree);
        break;
    }
    case Kind::None:
        break;
    }
    return p;
}

QString RatbagService::setProperty(const Target &t, const QString &name, const QVariant &raw, QString *errorName)
{
    Device *d = t.device;
    const QVariant value = unwrapped(raw);
    const QString model = d ? modelName(d->base.mouseType) : QString();
    *errorName = kInvalidArgs;
    // Every refusal below is InvalidArgs unless the fallback at the end changes it. Success
    // returns an empty string, and only pending changes until Commit.
    const auto wrongType = [&name] { return QStringLiteral("%1: a value of the wrong type").arg(name); };
    if (t.kind == Kind::Profile && name == QLatin1String("ReportRate")) {
        uint hz = 0;
        if (!asUint(value, &hz))
            return wrongType();
        const int index = RatbagMap::rateIndex(hz);
        // A valid rate is still refused when the mouse never reported its rate index.
        if (index < 0 || d->pending.rateIndex < 0)
            return QStringLiteral("the %1 does not take a report rate of %2 Hz (125, 250, 500 or 1000)")
                .arg(model)
                .arg(hz);
        d->pending.rateIndex = index;
        return QString();
    }
    if (t.kind == Kind::Resolution && name == QLatin1String("Resolution")) {
        uint cpi = 0;
        if (!asUint(value, &cpi))
            return QStringLiteral("Resolution: one value (the KX mice have no separate x and y resolution)");
        const CpiRange range = cpiRangeForType(d->base.mouseType);
        // The value must lie in the range, be left unchanged by snapCpi and appear in the stepped
        // list, so a value snapCpi would move is refused rather than rounded.
        if (int(cpi) < range.minimum || int(cpi) > range.maximum || snapCpi(range, int(cpi)) != int(cpi) ||
            !cpiValues(d->base.mouseType).contains(cpi))
            return QStringLiteral("the %1 does not take %2 dpi (%3..%4; see the Resolutions property for the steps)")
                .arg(model)
                .arg(cpi)
                .arg(range.minimum)
                .arg(range.maximum);
        // A level that is off stays off, since setting a CPI here would switch it on.
        if (d->pending.cpi.at(t.index) == 0)
            return QStringLiteral("resolution %1 is switched off on the %2; switch it on in kxconfig or kxctl")
                .arg(t.index)
                .arg(model);
        d->pending.cpi[t.index] = cpi;
        return QString();
    }
    if (t.kind == Kind::Button && name == QLatin1String("Mapping")) {
        RbMapping m;
        if (!asStruct(value, "(uv)", &m))
            return wrongType();
        RatbagMap::Action action;
        action.type = m.type;
        const QVariant inner = unwrapped(m.value.variant());
        // Macros carry an a(uu) event list in the variant; every other type carries one uint.
        if (m.type == RatbagMap::ActionMacro) {
            QList<RbEvent> events;
            if (!asStruct(inner, "a(uu)", &events))
                return wrongType();
            for (const RbEvent &e : events)
                action.events << RatbagMap::Event{e.type, e.value};
        } else if (!asUint(inner, &action.value)) {
            return wrongType();
        }
        const int id = d->buttons.at(t.index);
        ButtonChange change;
        QString why;
        if (!RatbagMap::changeFor(id, d->base.mouseType, action, &change, &why))
            return QStringLiteral("button %1 of the %2: %3").arg(t.index).arg(model, why);
        // Only pending's entry for this KX id is replaced, after changeFor has checked the action
        // for this button and model.
        for (ButtonChange &c : d->pending.buttons)
            if (c.button == id)
                c = change;
        return QString();
    }
    if (t.kind == Kind::Led) {
        LightZone &z = d->pending.light->zone[d->ledZones.at(t.index)];
        if (name == QLatin1String("Mode")) {
            uint mode = 0;
            if (!asUint(value, &mode))
                return wrongType();
            // The mode must be one ledModes offers for the model. A zone running ModeApmBreathing
            // that is set to LedBreathing keeps ModeApmBreathing, because ledModeOf already gives
            // breathing for it.
            if (!RatbagMap::ledModes(d->base.mouseType).contains(mode))
                return QStringLiteral("the %1's light has no mode %2").arg(model).arg(mode);
            // The breathing or cycling variant the zone already runs stays.
            if (RatbagMap::ledModeOf(z.lightMode) != mode)
                z.lightMode = BYTE(RatbagMap::kxModeOf(mode));
            return QString();
        }
        if (name == QLatin1String("Color")) {
            RbColor c;
            if (!asStruct(value, "(uuu)", &c))
                return wrongType();
            if (c.r > 255 || c.g > 255 || c.b > 255)
                return QStringLiteral("a colour is three values 0..255");
            z.colors[0] = RGBColor(BYTE(c.r), BYTE(c.g), BYTE(c.b));
            return QString();
        }
        if (name == QLatin1String("Brightness") || name == QLatin1String("EffectDuration")) {
            uint v = 0;
            if (!asUint(value, &v))
                return wrongType();
            if (name == QLatin1String("Brightness")) {
                if (v > 255)
                    return QStringLiteral("brightness is 0..255");
                // Stored as a degree, so it can read back differently: with kDegreeMax 9,
                // brightness 200 becomes degree 7 and reads back as 198.
                z.lightDegree = BYTE(RatbagMap::degreeOf(v));
            } else {
                if (v > 10000)
                    return QStringLiteral("the effect duration is 0..10000 ms");
                // Stored as whole-second speed steps, e.g. 2400 ms becomes speed 1 and reads back
                // as 2000 ms.
                z.breathSpeed = BYTE(RatbagMap::speedOf(v));
            }
            return QString();
        }
    }
    // Any other name is unknown if properties does not list it for this object, and read-only
    // otherwise; Name and Enabled on the profile answer NotSupported instead.
    const QVariantMap known = properties(t);
    if (!known.contains(name)) {
        *errorName = kUnknownProperty;
        return QStringLiteral("no property %1 here").arg(name);
    }
    *errorName = kReadOnly;
    if (t.kind == Kind::Profile && (name == QLatin1String("Name") || name == QLatin1String("Enabled")))
        *errorName = kNotSupported;
    return QStringLiteral("%1 cannot be changed on the KX mice").arg(name);
}

void RatbagService::refresh(Device *d)
{
    MouseState now;
    QString error;
    // Both base and pending take the new state, so any uncommitted edit is dropped; on a failed
    // read both stay as they were. GetAll refreshes only a device with no edits and no write
    // running.
    if (d->link->read(&now, &error))
        d->base = d->pending = now;
    else
        qWarning() << "kxratbagd: reading the mouse failed:" << error;
}

void RatbagService::finishWrite(Device *d)
{
    // A second call, from Commit or from the thread's finished signal, finds write null and does
    // nothing.
    if (!d->write)
        return;
    // Blocks until the write thread ends; called from Commit, this puts one write after the other.
    d->write->wait();
    delete d->write;
    d->write = nullptr;
    if (!d->writeOk)
        qWarning() << "kxratbagd: the change was not written:" << d->writeError;
    // A write that read the mouse back fills written; when nothing came back, the mouse is read
    // again here instead.
    if (d->written.mouseType != 0) {
        // Changes a client made while the write ran stay waiting for its next Commit.
        const bool untouched = d->pending == d->committed;
        d->base = d->written;
        // A failed write also resets pending to the state read back, dropping edits made while it
        // ran.
        if (untouched || !d->writeOk)
            d->pending = d->base;
    } else {
        refresh(d);
    }
    // Clients show what the mouse holds now, written or not.
    m_bus->send(QDBusMessage::createSignal(devicePath(d), interfaceOf(Kind::Device), QStringLiteral("Resync")));
}

QString RatbagService::commit(Device *d)
{
    finishWrite(d); // one write after the other
    // Refusals since the last Commit are reported by this Commit and then forgotten, even when
    // nothing is written; call sends a non-empty return as a Failed error.
    const QStringList refused = d->refused;
    d->refused.clear();
    const QString notWritten = refused.isEmpty() ? QString()
                                                 : QStringLiteral("not written: ") + refused.join(QStringLiteral("; "));
    // With no edits pending, no lock is taken and nothing is written.
    if (d->pending == d->base)
        return notWritten;
    // Taken here, before the answer: whoever comes after the client waits for the write.
    auto lock = std::make_shared<DeviceLockHold>(d->link->lockKey());
    // When the lock cannot be had, pending stays for a later Commit and the lock's error is the
    // reply.
    if (!lock->held())
        return lock->error();
    const MouseState base = d->base;
    d->committed = d->pending;
    d->written = MouseState();
    // The thread gets copies of base and wanted, plus the lock's shared_ptr, which it releases as
    // soon as the write returns, before finishWrite runs. It writes only the Device fields the
    // service reads after waiting.
    d->write = QThread::create([d, base, wanted = d->pending, lock]() mutable {
        d->writeOk = d->link->write(base, wanted, &d->written, &d->writeError);
        lock.reset();
    });
    // The finished signal is delivered to this object's thread, where finishWrite folds the result
    // in and emits Resync.
    connect(d->write, &QThread::finished, this, [this, d] { finishWrite(d); });
    d->write->start();
    return notWritten;
}

QString RatbagService::call(const Target &t, const QString &method, QVariant *result, QString *errorName)
{
    *result = 0u;
    *errorName = kNotSupported;
    // The reply carries 0u unless a branch changes it, and methods that match no branch end as
    // UnknownMethod.
    if (t.kind == Kind::Device && method == QLatin1String("Commit")) {
        *errorName = kFailed;
        return commit(t.device);
    }
    if (t.kind == Kind::Profile && method == QLatin1String("SetActive"))
        return QString(); // the one profile is the active one
    if (t.kind == Kind::Button && method == QLatin1String("Disable")) {
        // Disable is a Set of Mapping with type 0 (ActionNone, RbMapping's default) and value 0,
        // so it goes through the same checks as a client's Set.
        RbMapping none;
        none.value = QDBusVariant(QVariant(0u));
        return setProperty(t, QStringLiteral("Mapping"), QVariant::fromValue(none), errorName);
    }
    if (t.kind == Kind::Resolution && (method == QLatin1String("SetActive") || method == QLatin1String("SetDefault")))
        return QStringLiteral(
            "the KX mice switch CPI levels with their own buttons; no level can be made active or "
            "default from here");
    // SetDisabled and SetEnabled are answered here even though introspection does not list them.
    if (t.kind == Kind::Resolution && (method == QLatin1String("SetDisabled") || method == QLatin1String("SetEnabled")))
        return QStringLiteral("switch CPI levels on or off in kxconfig or kxctl");
    *errorName = kUnknownMethod;
    return QStringLiteral("no method %1 on %2").arg(method, interfaceOf(t.kind));
}

void RatbagService::propertiesChanged(const Target &t, const QStringList &names)
{
    // Computes every property of the object and sends the current values of the named ones, with
    // an empty invalidated list.
    const QVariantMap all = properties(t);
    QVariantMap changed;
    for (const QString &n : names)
        changed.insert(n, all.value(n));
    QDBusMessage signal =
        QDBusMessage::createSignal(pathOf(t), kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << interfaceOf(t.kind) << changed << QStringList();
    m_bus->send(signal);
}

bool RatbagService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    // Every message is answered here with a reply or an error, so this always returns true.
    const Target t = resolve(message.path());
    const QString iface = message.interface();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const auto reply = [&](const QVariantList &values) { connection.send(message.createReply(values)); };
    const auto fail = [&](const QString &name, const QString &text) {
        connection.send(message.createErrorReply(name, text));
    };
    if (t.kind == Kind::None) {
        fail(kUnknownObject, QStringLiteral("no object %1").arg(message.path()));
        return true;
    }
    if (iface == kPropertiesInterface) {
        // Properties calls carry the interface name first; an empty one matches any object.
        const QString wanted = args.value(0).toString();
        if (!wanted.isEmpty() && wanted != interfaceOf(t.kind)) {
            fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                 QStringLiteral("no interface %1").arg(wanted));
            return true;
        }
        // Reading the manager first brings the device list up to date.
        if (t.kind == Kind::Manager && (member == QLatin1String("GetAll") || member == QLatin1String("Get")))
            updatePresence();
        if (member == QLatin1String("GetAll")) {
            // A client reading the device anew sees what the mouse holds now,
            // changes of kxconfig or kxctl included, unless it has changes of
            // its own waiting for Commit.
            if (t.kind == Kind::Device && !t.device->write && t.device->pending == t.device->base)
                refresh(t.device);
            reply({properties(t)});
        } else if (member == QLatin1String("Get") && args.size() == 2) {
            const QVariantMap all = properties(t);
            const QString name = args.at(1).toString();
            if (!all.contains(name))
                fail(kUnknownProperty, QStringLiteral("no property %1 here").arg(name));
            else
                reply({QVariant::fromValue(QDBusVariant(all.value(name)))});
        } else if (member == QLatin1String("Set") && args.size() == 3) {
            const QString name = args.at(1).toString();
            QString errorName;
            const QString error = setProperty(t, name, args.at(2), &errorName);
            if (!error.isEmpty()) {
                // The manager has no device, so its refusals are only sent back, not kept for
                // Commit.
                if (t.device)
                    t.device->refused << error;
                fail(errorName, error);
            } else {
                reply({});
                // Only the property that was set is signalled.
                propertiesChanged(t, {name});
            }
        } else {
            fail(kUnknownMethod, QStringLiteral("no method %1").arg(member));
        }
        return true;
    }
    if (iface == kIntrospectable && member == QLatin1String("Introspect")) {
        reply({introspect(message.path())});
        return true;
    }
    // A call with no interface name is taken as meant for the object's own interface.
    if (!iface.isEmpty() && iface != interfaceOf(t.kind)) {
        fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
             QStringLiteral("no interface %1").arg(iface));
        return true;
    }
    QVariant result;
    QString errorName;
    const QString error = call(t, member, &result, &errorName);
    if (error.isEmpty())
        reply({result});
    else
        fail(errorName, error);
    return true;
}

QString RatbagService::introspect(const QString &path) const
{
    // QDBusVirtualObject asks for the inner part (interfaces and child nodes).
    const Target t = resolve(path);
    QString xml;
    const auto property = [&xml](const char *name, const char *type, bool writable) {
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(QLatin1String(name), QLatin1String(type), QLatin1String(writable ? "readwrite" : "read"));
    };
    const auto method = [&xml](const char *name) {
        // Every method is declared with one uint out argument, matching the 0u that call replies
        // with.
        xml += QStringLiteral("    <method name=\"%1\"><arg type=\"u\" direction=\"out\"/></method>\n")
                   .arg(QLatin1String(name));
    };
    const auto child = [&xml](const QString &name) { xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(name); };
    // The bare .../device path resolves to no object, so it gets no interface block, only the
    // child nodes listed below.
    if (t.kind != Kind::None)
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interfaceOf(t.kind));
    switch (t.kind) {
    case Kind::Manager:
        property("APIVersion", "i", false);
        property("Devices", "ao", false);
        break;
    case Kind::Device:
        property("Model", "s", false);
        property("Name", "s", false);
        property("DeviceType", "u", false);
        property("FirmwareVersion", "s", false);
        property("Profiles", "ao", false);
        method("Commit");
        xml += QStringLiteral("    <signal name=\"Resync\"/>\n");
        break;
    case Kind::Profile:
        property("Index", "u", false);
        property("Name", "s", true);
        property("Capabilities", "au", false);
        property("Enabled", "b", true);
        property("IsActive", "b", false);
        property("IsDirty", "b", false);
        property("ReportRate", "u", true);
        property("ReportRates", "au", false);
        property("Resolutions", "ao", false);
        property("Buttons", "ao", false);
        property("Leds", "ao", false);
        property("AngleSnapping", "i", true);
        property("Debounce", "i", true);
        property("Debounces", "au", false);
        method("SetActive");
        break;
    case Kind::Resolution:
        property("Index", "u", false);
        property("Capabilities", "au", false);
        property("IsActive", "b", false);
        property("IsDefault", "b", false);
        property("IsDisabled", "b", false);
        property("Resolution", "v", true);
        property("Resolutions", "au", false);
        method("SetActive");
        method("SetDefault");
        break;
    case Kind::Button:
        property("Index", "u", false);
        property("Mapping", "(uv)", true);
        property("ActionTypes", "au", false);
        method("Disable");
        break;
    case Kind::Led:
        property("Index", "u", false);
        property("Mode", "u", true);
        property("Modes", "au", false);
        property("Color", "(uuu)", true);
        property("ColorDepth", "u", false);
        property("EffectDuration", "u", true);
        property("Brightness", "u", true);
        break;
    case Kind::None:
        break;
    }
    if (t.kind != Kind::None)
        xml += QStringLiteral("  </interface>\n");
    // Child nodes, so tools can walk the tree.
    const QString root = QLatin1String(kRootPath);
    if (t.kind == Kind::Manager) {
        child(QStringLiteral("device"));
    } else if (path == root + QStringLiteral("/device")) {
        for (const Device *d : m_devices)
            child(d->id);
    } else if (t.kind == Kind::Device) {
        child(QStringLiteral("p0"));
    } else if (t.kind == Kind::Profile) {
        for (int i = 0; i < t.device->pending.cpi.size(); ++i)
            child(QStringLiteral("r%1").arg(i));
        for (int i = 0; i < t.device->buttons.size(); ++i)
            child(QStringLiteral("b%1").arg(i));
        for (int i = 0; i < t.device->ledZones.size(); ++i)
            child(QStringLiteral("l%1").arg(i));
    }
    return xml;
}
