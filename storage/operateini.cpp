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
    if (KxSafeFile::isSafeIniFile(path))
        m_settings = openIni(path);
}

QString OperateIni::value(const QString &key) const
{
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
    if (!m_settings)
        m_settings = openIni(m_path);
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    qWarning() << "cannot store" << key << "in" << m_path;
    return false;
}

bool OperateIni::removeGroup(const QString &group)
{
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

// --- OpConfPath

namespace {
const char *const kPathKeys[] = {
    "PATH/mid_web_url",           "PATH/mid_file_path",           "PATH/mid_folder_path",
    "PATH/mid_app_path",          "PATH/slider_up_web_url",       "PATH/slider_up_file_path",
    "PATH/slider_up_folder_path", "PATH/slider_up_app_path",      "PATH/slider_down_web_url",
    "PATH/slider_down_file_path", "PATH/slider_down_folder_path", "PATH/slider_down_app_path",
};
const char *const kSetKeys[] = {"SET/Mid_key", "SET/Mid_wheel", "SET/Side_upkey", "SET/Side_downkey", "SET/Side_wheel"};
} // namespace

OpConfPath::OpConfPath(QObject *parent) : QObject(parent) { m_ini.open(systemIniPath()); }

QString OpConfPath::get(const QString &key)
{
    m_ini.open(systemIniPath()); // sees changes made through other objects
    return m_ini.value(key);
}
void OpConfPath::set(const QString &key, const QString &value) { m_ini.setValue(key, value); }

QString OpConfPath::GetMidWebUrl() { return get(QLatin1String(kPathKeys[0])); }
QString OpConfPath::GetMidFilePath() { return get(QLatin1String(kPathKeys[1])); }
QString OpConfPath::GetMidFloderPath() { return get(QLatin1String(kPathKeys[2])); }
QString OpConfPath::GetMidAppPath() { return get(QLatin1String(kPathKeys[3])); }
void OpConfPath::SetMidWebUrl(QString v) { set(QLatin1String(kPathKeys[0]), v); }
void OpConfPath::SetMidFilePath(QString v) { set(QLatin1String(kPathKeys[1]), v); }
void OpConfPath::SetMidFolderPath(QString v) { set(QLatin1String(kPathKeys[2]), v); }
void OpConfPath::SetMidAppPath(QString v) { set(QLatin1String(kPathKeys[3]), v); }
QString OpConfPath::GetSliderUpWebUrl() { return get(QLatin1String(kPathKeys[4])); }
QString OpConfPath::GetSliderUpFilePath() { return get(QLatin1String(kPathKeys[5])); }
QString OpConfPath::GetSliderUpFloderPath() { return get(QLatin1String(kPathKeys[6])); }
QString OpConfPath::GetSliderUpAppPath() { return get(QLatin1String(kPathKeys[7])); }
void OpConfPath::SetSliderUpWebUrl(QString v) { set(QLatin1String(kPathKeys[4]), v); }
void OpConfPath::SetSliderUpFilePath(QString v) { set(QLatin1String(kPathKeys[5]), v); }
void OpConfPath::SetSliderUpFolderPath(QString v) { set(QLatin1String(kPathKeys[6]), v); }
void OpConfPath::SetSliderUpAppPath(QString v) { set(QLatin1String(kPathKeys[7]), v); }
QString OpConfPath::GetSliderDownWebUrl() { return get(QLatin1String(kPathKeys[8])); }
QString OpConfPath::GetSliderDownFilePath() { return get(QLatin1String(kPathKeys[9])); }
QString OpConfPath::GetSliderDownFloderPath() { return get(QLatin1String(kPathKeys[10])); }
QString OpConfPath::GetSliderDownAppPath() { return get(QLatin1String(kPathKeys[11])); }
void OpConfPath::SetSliderDownWebUrl(QString v) { set(QLatin1String(kPathKeys[8]), v); }
void OpConfPath::SetSliderDownFilePath(QString v) { set(QLatin1String(kPathKeys[9]), v); }
void OpConfPath::SetSliderDownFolderPath(QString v) { set(QLatin1String(kPathKeys[10]), v); }
void OpConfPath::SetSliderDownAppPath(QString v) { set(QLatin1String(kPathKeys[11]), v); }

void OpConfPath::SetDefault()
{
    for (const char *key : kPathKeys)
        set(QLatin1String(key), QString());
}

// --- OpFunConfFile

OpFunConfFile::OpFunConfFile(QObject *parent) : QObject(parent) { m_ini.open(systemIniPath()); }

void OpFunConfFile::set(const QString &key, const QString &value) { m_ini.setValue(key, value); }

namespace {
// One JSON value as text (quoted and escaped for strings).
QString jsonScalar(const QJsonValue &v)
{
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}
} // namespace

QString OpFunConfFile::get(const QString &key)
{
    m_ini.open(systemIniPath());
    const QStringList parts = m_ini.value(key).split(QLatin1Char('-'));
    if (parts.size() != 3)
        return QString();
    // Serialised with the JSON classes so a stored quote cannot break or inject
    // into the text; member order and the bare index stay as readers expect.
    bool numeric = false;
    const double index = parts.at(1).toDouble(&numeric);
    return QStringLiteral("{\"name\":%1,\"index\":%2,\"tag\":%3}")
        .arg(jsonScalar(parts.at(0)), jsonScalar(numeric ? QJsonValue(index) : QJsonValue(parts.at(1))),
             jsonScalar(parts.at(2)));
}

void OpFunConfFile::SetMidKeyVal(QString val) { set(QLatin1String(kSetKeys[0]), val); }
void OpFunConfFile::SetMidWheelVal(QString val) { set(QLatin1String(kSetKeys[1]), val); }
void OpFunConfFile::SetSideUpkeyVal(QString val) { set(QLatin1String(kSetKeys[2]), val); }
void OpFunConfFile::SetSideDownkeyVal(QString val) { set(QLatin1String(kSetKeys[3]), val); }
void OpFunConfFile::SetSideWheel(QString val) { set(QLatin1String(kSetKeys[4]), val); }
void OpFunConfFile::SetDefault()
{
    for (const char *key : kSetKeys)
        set(QLatin1String(key), QString());
}
QString OpFunConfFile::GetMidKeyVal() { return get(QLatin1String(kSetKeys[0])); }
QString OpFunConfFile::GetMidWheelVal() { return get(QLatin1String(kSetKeys[1])); }
QString OpFunConfFile::GetSideUpkeyVal() { return get(QLatin1String(kSetKeys[2])); }
QString OpFunConfFile::GetSideDownkeyVal() { return get(QLatin1String(kSetKeys[3])); }
QString OpFunConfFile::GetSideWheel() { return get(QLatin1String(kSetKeys[4])); }

// --- AnalyticsIni

namespace {
QString analyticsValue(const char *key)
{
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
    if (!QFile::exists(file) || !KxSafeFile::isSafeIniFile(file))
        return false; // reading must not create the file
    auto s = openIni(file);
    s->beginGroup(buttonIniName);
    if (s->value(QStringLiteral("state"), 0).toInt() == 0)
        return false;
    function = s->value(QStringLiteral("function"), 0).toInt();
    path = s->value(QStringLiteral("path")).toString();
    return true;
}

void deleteHighestFile()
{
    qDebug() << "deleteHighestFile";
    const QString file = highestFunctionIniPath();
    if (QFile::exists(file) && QFile::remove(file))
        qDebug() << "deleteHighestFile ok";
}
