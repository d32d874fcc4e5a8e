#pragma once
// The ratbag D-Bus interface (org.freedesktop.ratbag1, API version 1) over KX
// mice: one tree of Manager, Device, Profile, Resolution, Button and Led
// objects, served by hand so that every property has the exact D-Bus type
// the clients (ratbagctl, Piper) read, and a refused change is an error reply.
//
// Changes collect in the service until the client calls Commit on the device;
// only then does the mouse see them, through its MouseLink. Commit answers once
// the mouse's lock is taken and the write has started on a thread of its own
// (clients wait two seconds at most; a slow mouse takes longer); a program that
// comes next waits for the lock, so it finds the write done. A failed write is
// logged and announced with the Resync signal, as clients expect.
#include "kxratbagd/mouselink.h"

#include <QDBusVirtualObject>
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>

class QDBusConnection;

class RatbagService : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit RatbagService(const QDBusConnection &bus, QObject *parent = nullptr);
    ~RatbagService() override;

    // Adds a mouse and reads it; false with *error when it cannot be read.
    bool addMouse(std::unique_ptr<MouseLink> link, QString *error);
    // Real mice come and go: when a client asks for the device list, the
    // product ids present are asked again; new ones are added, gone ones removed.
    void setPresence(std::function<QList<USHORT>()> present) { m_present = std::move(present); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    static const char *const kBusName;
    static const char *const kRootPath;

private:
    struct Device;
    enum class Kind { None, Manager, Device, Profile, Resolution, Button, Led };
    struct Target {
        Kind kind = Kind::None;
        Device *device = nullptr;
        int index = 0; // resolution, button or LED
    };
    Target resolve(const QString &path) const;
    QVariantMap properties(const Target &t) const;
    // Empty when taken, else why not (an error reply's text).
    QString setProperty(const Target &t, const QString &name, const QVariant &value, QString *errorName);
    QString call(const Target &t, const QString &method, QVariant *result, QString *errorName);
    QString commit(Device *d);
    // Takes in the result of a write that ran on its own thread.
    void finishWrite(Device *d);
    void refresh(Device *d);
    void propertiesChanged(const Target &t, const QStringList &names);
    QString devicePath(const Device *d) const;
    QString pathOf(const Target &t) const;
    static QString interfaceOf(Kind kind);

    QDBusConnection *m_bus;
    void updatePresence();

    QList<Device *> m_devices;
    int m_nextId = 0;
    std::function<QList<USHORT>()> m_present;
};
