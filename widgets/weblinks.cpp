/*
 * Reads web addresses from the system ini file and accepts one only when it parses strictly as a
 * URL with a host and WebUrl::transportProblem reports nothing. Any other value yields an empty
 * string, and the reason is logged.
 */
#include "widgets/weblinks.h"

#include "platform/weburl.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QDebug>
#include <QUrl>

namespace {
QString configured(const char *key)
{
    OperateIni ini;
    ini.open(systemIniPath());
    const QString text = ini.value(QString::fromLatin1(key)).trimmed();
    // An empty value or the literal "NULL" counts as unset, with no log line.
    if (text.isEmpty() || text == QLatin1String("NULL"))
        return QString();
    const QUrl url(text, QUrl::StrictMode);
    // A value without a host is rejected before the transport check.
    const QString problem = url.isValid() && !url.host().isEmpty() ? WebUrl::transportProblem(url, text)
                                                                   : QStringLiteral("%1 is no web address").arg(text);
    if (!problem.isEmpty()) {
        qDebug() << "web link not used:" << problem;
        return QString();
    }
    return text;
}
} // namespace

namespace WebLinks {
QString homePage() { return configured("/WEB/home"); }

QString downloadPage()
{
    const QString page = configured("/WEB/download");
    // A missing or rejected download address falls back to the home page, which may itself be
    // empty.
    return page.isEmpty() ? homePage() : page;
}
} // namespace WebLinks
