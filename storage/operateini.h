#pragma once
// Small INI settings files (UTF-8 Qt settings in INI format). They are personal
// settings and system/system.ini holds the account token, so every one is
// created readable by its owner only. A path that is not a regular file (a pipe
// would block QSettings) reads as empty and is never written; neither is one
// that is or lies below a symbolic link (see KxSafeFile::writeRefusal).
#include <QObject>
#include <QString>
#include <memory>

class QSettings;

class OperateIni : public QObject
{
    Q_OBJECT
public:
    explicit OperateIni(QObject *parent = nullptr);
    ~OperateIni() override;

    void open(const QString &path);
    QString value(const QString &key) const;
    // False (and logged) when the value could not be stored.
    bool setValue(const QString &key, const QString &value);
    // Removes a group with all its keys; false (and logged) when that could not be stored.
    bool removeGroup(const QString &group);
    // Reads the file again; values are stored by setValue at once.
    void sync();

private:
    QString m_path;
    std::unique_ptr<QSettings> m_settings; // none while the file is refused
};

// Account details in system/system.ini. The token is a password-equivalent
// secret: on POSIX the file is readable by its owner only from its creation.
class OperateToken : public QObject
{
    Q_OBJECT
public:
    explicit OperateToken(QObject *parent = nullptr);
    Q_INVOKABLE QString GetToken();
    Q_INVOKABLE QString GetEmail();
    Q_INVOKABLE QString GetNickName();
    // False when the value could not be stored.
    Q_INVOKABLE bool SetToken(QString token);
    Q_INVOKABLE bool SetEmail(QString email);
    Q_INVOKABLE bool SetNickName(QString nickName);

private:
    bool set(const QString &key, const QString &value);
    OperateIni m_ini;
};

// Usage statistics (system/system.ini, ANALYTICS group): the user's consent
// (off unless stored as on) and where the statistics go. Missing values read
// as empty; nothing here checks whether an address is acceptable.
namespace AnalyticsIni {
bool consent();
// False when the choice could not be stored.
bool setConsent(bool on);
QString endpoint();
QString trackingId();
bool setEndpoint(const QString &url);
bool setTrackingId(const QString &id);
} // namespace AnalyticsIni

// Legacy advanced-function settings (keysetting/HighestFunction.ini), read only.
bool readHighestFunction(const QString &buttonIniName, int &function, QString &path);
void deleteHighestFile();
