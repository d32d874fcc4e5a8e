/*
 * OperateIni keeps a QSettings on one INI path, opened only when isSafeIniFile accepts the file,
 * and calls prepareWrite before every write. OperateToken and AnalyticsIni reopen the system INI
 * on each call, so every read sees the file as it is now. The legacy functions read or delete the
 * highest-function INI directly and never create it.
 */
#include "storage/operateini.h"

#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace {
std::unique_ptr<QSettings> openIni(const QString &path)
{
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    s->setIniCodec("UTF-8");
    return s;
}
} // namespace

OperateIni::OperateIni(QObject *parent) : QObject(parent) {}
OperateIni::~OperateIni() = default;

void OperateIni::open(const QString &path)
{
    m_path = path;
    // Replacing the object flushes and releases the previous file. QSettings
    // reads the file right away.
    m_settings.reset();
    // An unsafe file leaves m_settings null while m_path is kept, so value() reports "NULL" and
    // setValue() can still recreate the settings after prepareWrite passes.
    if (KxSafeFile::isSafeIniFile(path))
        m_settings = openIni(path);
}

QString OperateIni::value(const QString &key) const
{
    // Callers recognize the sentinel strings: this one for no path, "NULL" for a missing key or a
    // file refused at open().
    if (m_path.isEmpty())
        return QStringLiteral("key error or unInit obj");
    const QVariant v = m_settings ? m_settings->value(key) : QVariant();
    if (!v.isValid())
        return QStringLiteral("NULL");
    return v.toString();
}

bool OperateIni::setValue(const QString &key, const QString &value)
{
    if (m_path.isEmpty())
        return false;
    // Checked at every write: the file may have been replaced since open().
    if (!KxSafeFile::prepareWrite(m_path, KxSafeFile::Access::OwnerOnly))
        return false;
    // Created lazily here when open() refused the file but prepareWrite has since accepted it.
    if (!m_settings)
        m_settings = openIni(m_path);
    m_settings->setValue(key, value);
    m_settings->sync();
    // The status after sync() is what shows whether the file was actually written.
    if (m_settings->status() == QSettings::NoError)
        return true;
    qWarning() << "cannot store" << key << "in" << m_path;
    return false;
}

bool OperateIni::removeGroup(const QString &group)
{
    // No path gives false; a path whose file does not exist gives true without creating it.
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return !m_path.isEmpty(); // nothing stored, nothing to remove
    if (!KxSafeFile::prepareWrite(m_path, KxSafeFile::Access::OwnerOnly))
        return false;
    if (!m_settings)
        m_settings = openIni(m_path);
    m_settings->remove(group);
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    qWarning() << "cannot remove" << group << "from" << m_path;
    return false;
}

void OperateIni::sync()
{
    // setValue() stores at once (or refuses before QSettings holds anything), so
    // this only reads the file again.
    if (m_settings && KxSafeFile::isSafeIniFile(m_path))
        m_settings->sync();
}

// --- OperateToken

OperateToken::OperateToken(QObject *parent) : QObject(parent) { m_ini.open(systemIniPath()); }

QString OperateToken::GetToken()
{
    // Reopening before each read picks up changes made by other writers of the system INI.
    m_ini.open(systemIniPath());
    return m_ini.value(QStringLiteral("/INFO/token"));
}
QString OperateToken::GetEmail()
{
    m_ini.open(systemIniPath());
    return m_ini.value(QStringLiteral("/INFO/email"));
}
QString OperateToken::GetNickName()
{
    m_ini.open(systemIniPath());
    return m_ini.value(QStringLiteral("/INFO/nickName"));
}

bool OperateToken::set(const QString &key, const QString &value)
{
    // Reopen so a file deleted at logout is recreated rather than resurrected
    // from stale in-memory contents.
    m_ini.open(systemIniPath());
    return m_ini.setValue(key, value);
}
bool OperateToken::SetToken(QString token) { return set(QStringLiteral("/INFO/token"), token); }
bool OperateToken::SetEmail(QString email) { return set(QStringLiteral("/INFO/email"), email); }
bool OperateToken::SetNickName(QString nickName) { return set(QStringLiteral("/INFO/nickName"), nickName); }

// --- AnalyticsIni

namespace {
QString analyticsValue(const char *key)
{
    // A fresh OperateIni per call; the "NULL" sentinel becomes an empty string and other values
    // are trimmed.
    OperateIni ini;
    ini.open(systemIniPath());
    const QString v = ini.value(QLatin1String(key));
    return v == QLatin1String("NULL") ? QString() : v.trimmed();
}
bool setAnalyticsValue(const char *key, const QString &value)
{
    OperateIni ini;
    ini.open(systemIniPath());
    return ini.setValue(QLatin1String(key), value);
}
} // namespace

namespace AnalyticsIni {
// Only the exact word turns it on: a damaged value must not mean consent.
bool consent() { return analyticsValue("ANALYTICS/consent") == QLatin1String("true"); }
bool setConsent(bool on)
{
    // Stored as the exact words that consent() compares against.
    return setAnalyticsValue("ANALYTICS/consent", on ? QStringLiteral("true") : QStringLiteral("false"));
}
QString endpoint() { return analyticsValue("ANALYTICS/endpoint"); }
QString trackingId() { return analyticsValue("ANALYTICS/trackingId"); }
bool setEndpoint(const QString &url) { return setAnalyticsValue("ANALYTICS/endpoint", url.trimmed()); }
bool setTrackingId(const QString &id) { return setAnalyticsValue("ANALYTICS/trackingId", id.trimmed()); }
} // namespace AnalyticsIni

// --- legacy advanced functions

bool readHighestFunction(const QString &buttonIniName, int &function, QString &path)
{
    const QString file = highestFunctionIniPath();
    // Both an absent file and one refused by isSafeIniFile read as "no function".
    if (!QFile::exists(file) || !KxSafeFile::isSafeIniFile(file))
        return false; // reading must not create the file
    auto s = openIni(file);
    s->beginGroup(buttonIniName);
    // A missing "state" or a state of 0 returns false and leaves function and path unchanged.
    if (s->value(QStringLiteral("state"), 0).toInt() == 0)
        return false;
    // When the function is on, function defaults to 0 and path may come back empty.
    function = s->value(QStringLiteral("function"), 0).toInt();
    path = s->value(QStringLiteral("path")).toString();
    return true;
}

void deleteHighestFile()
{
    qDebug() << "deleteHighestFile";
    const QString file = highestFunctionIniPath();
    // Only an existing file is removed; the success log needs QFile::remove to succeed.
    if (QFile::exists(file) && QFile::remove(file))
        qDebug() << "deleteHighestFile ok";
}
