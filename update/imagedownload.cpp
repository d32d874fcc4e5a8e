/*
 * Fetches one firmware image with QNetworkAccessManager and reports it through a single finished
 * signal. start checks the address, refuses while a reply is pending, hands redirect handling to
 * WebUrl and aborts a body that grows past kMaxBytes. done turns the finished reply into a status,
 * a body and an error text.
 */
#include "update/imagedownload.h"

#include "platform/weburl.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

ImageDownload::ImageDownload(QObject *parent) : QObject(parent) {}

QString ImageDownload::urlProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("no valid download address");
    return WebUrl::transportProblem(url, url.toDisplayString());
}

void ImageDownload::start(const QUrl &url)
{
    const QString problem = urlProblem(url);
    if (!problem.isEmpty() || m_reply) {
        const QString why = problem.isEmpty() ? QStringLiteral("a download is running") : problem;
        // The refusal is queued, so finished arrives after start returns, just as a real answer
        // would.
        QTimer::singleShot(0, this, [this, why] { emit finished(0, QByteArray(), why); });
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    WebUrl::followRedirects(&request);
    m_reply = m_network->get(request);
    WebUrl::guardRedirects(m_reply);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaxBytes && m_reply)
            m_reply->abort(); // more than any image
    });
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { done(reply); });
}

void ImageDownload::done(QNetworkReply *reply)
{
    // m_reply is cleared first, so a slot on finished can start the next download.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A refused redirect is reported with status 0, like any case where no HTTP answer arrived.
    if (!WebUrl::redirectRefusal(reply).isEmpty()) {
        emit finished(0, QByteArray(), WebUrl::redirectRefusal(reply));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // An error page or a cut transfer is never an image: only the status is passed on.
        emit finished(status, QByteArray(), reply->errorString());
        return;
    }
    // Reading one byte past the cap tells an oversized body apart from one exactly at the cap.
    const QByteArray body = reply->read(kMaxBytes + 1);
    if (body.size() > kMaxBytes) {
        emit finished(0, QByteArray(), QStringLiteral("the download is larger than any image"));
        return;
    }
    emit finished(status, body, QString());
}
