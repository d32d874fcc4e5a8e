/*
 * Resolves and checks the service root address. configured() tries the setOverride() value, then
 * KX_SERVICE_URL, then the system ini key, then the build default, and returns the first non-blank
 * one in normalized form. problem() is the one test used both before storing an entered address
 * and before requests are sent.
 */
#include "cloud/serviceurl.h"

#include "platform/weburl.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QMutex>

#ifndef KX_DEFAULT_SERVICE_URL
#define KX_DEFAULT_SERVICE_URL ""
#endif

namespace {
// The override is read and written only under this mutex, because clients may run in other
// threads.
QMutex g_mutex;
QString g_override;

const char kIniKey[] = "/SERVICE/url";

} // namespace

namespace ServiceUrl {
void setOverride(const QString &url)
{
    QMutexLocker lock(&g_mutex);
    g_override = url;
}

QString normalized(const QString &url)
{
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString configured()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return normalized(g_override);
    }
    const QString env = qEnvironmentVariable("KX_SERVICE_URL");
    if (!env.trimmed().isEmpty())
        return normalized(env);
    OperateIni ini;
    ini.open(systemIniPath());
    const QString stored = ini.value(QString::fromLatin1(kIniKey));
    // A stored "NULL" counts as unset, the same as a blank value.
    if (stored != QLatin1String("NULL") && !stored.trimmed().isEmpty())
        return normalized(stored);
    return normalized(QStringLiteral(KX_DEFAULT_SERVICE_URL));
}

QString problem(const QString &text)
{
    const QString root = normalized(text);
    if (root.isEmpty())
        return QStringLiteral("no service address is set");
    const QUrl url(root, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("%1 is not a web address").arg(root);
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("%1: the address takes no user name, query or fragment").arg(root);
    // The scheme and host rules are left to WebUrl::transportProblem, which gets both the parsed
    // URL and the text for its message.
    return WebUrl::transportProblem(url, root);
}

bool store(const QString &url)
{
    if (!problem(url).isEmpty())
        return false;
    OperateIni ini;
    ini.open(systemIniPath());
    // The normalized form is stored, so the ini holds the same root that requests use.
    return ini.setValue(QString::fromLatin1(kIniKey), normalized(url));
}
} // namespace ServiceUrl
