/*
 * Fetches one archive with a GET and keeps its body for the caller. startDownlod() checks the
 * address, sends the request and arms a single-shot timer, the progress handler aborts transfers
 * that grow too large, and fileDownloaded() judges the finished reply. Every outcome goes through
 * finish(), which stops the timer, records success or the reason, and emits downloaded(). m_reply
 * marks the one reply still wanted; clearing it before any abort means a late signal from an
 * abandoned reply is ignored.
 */
#include "cloud/filedownloader.h"

#include "cloud/serviceurl.h"
#include "platform/weburl.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

FileDownloader::FileDownloader(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // On timeout the reply is forgotten and disconnected before the abort, so the abort cannot
    // reach fileDownloaded() and report a second result.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_reply) {
            QNetworkReply *r = m_reply;
            m_reply = nullptr;
            r->disconnect(this);
            r->abort();
            r->deleteLater();
        }
        finish(false, tr("The download took too long"));
    });
}

// Disconnecting before the abort keeps the aborted reply from calling back into an object being
// destroyed.
FileDownloader::~FileDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void FileDownloader::startDownlod(QString url)
{
    qDebug() << "loginfo = download" << url;
    // An earlier reply is abandoned the same way a timed-out one is, so its downloaded() never
    // comes.
    if (m_reply) {
        QNetworkReply *old = m_reply;
        m_reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    // Results are reset so that succeeded() and errorString() describe only this download.
    m_data.clear();
    m_ok = false;
    m_error.clear();
    // The address comes from the service: the same rules as the service's own
    // (https, plain http only to this machine).
    const QUrl u(url, QUrl::StrictMode);
    // The service root's rules are applied to the whole address, so an address with a user name, a
    // query or a fragment is refused as well.
    if (!ServiceUrl::problem(url).isEmpty()) {
        // Reported after the caller returned, like every other result.
        QTimer::singleShot(0, this, [this] { finish(false, tr("No valid download address")); });
        return;
    }
    // The manager is made on the first download and reused for the later ones.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(u);
    WebUrl::followRedirects(&request);
    QNetworkReply *reply = m_manager->get(request);
    WebUrl::guardRedirects(reply);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // Aborts as soon as the bytes received or the announced total exceed kMaxBytes (16 MiB).
        // Progress from a reply that is no longer m_reply is ignored.
        if (reply != m_reply || (received <= kMaxBytes && total <= kMaxBytes))
            return;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        finish(false, tr("The archive is too large"));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { fileDownloaded(reply); });
    m_timer->start(m_timeoutMs);
}

void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    if (!pReply)
        return;
    // Scheduled before the abandoned check, so replies that are no longer wanted are freed too.
    pReply->deleteLater();
    if (pReply != m_reply)
        return; // abandoned
    m_reply = nullptr;
    const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!WebUrl::redirectRefusal(pReply).isEmpty()) {
        finish(false, WebUrl::redirectRefusal(pReply));
        return;
    }
    if (pReply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        finish(false, tr("The download failed (%1)").arg(status ? QString::number(status) : pReply->errorString()));
        return;
    }
    // Reading one byte past the cap lets a body of exactly kMaxBytes pass and catches anything
    // longer.
    const QByteArray body = pReply->read(kMaxBytes + 1);
    if (body.size() > kMaxBytes) {
        finish(false, tr("The archive is too large"));
        return;
    }
    if (body.isEmpty()) {
        finish(false, tr("The download was empty"));
        return;
    }
    m_data = body;
    finish(true, QString());
}

// On failure the data is cleared, so downloadedData() is empty whenever succeeded() is false.
void FileDownloader::finish(bool ok, const QString &error)
{
    m_timer->stop();
    m_ok = ok;
    m_error = error;
    if (!ok) {
        m_data.clear();
        qWarning() << "download failed:" << error;
    }
    Q_EMIT downloaded();
}
