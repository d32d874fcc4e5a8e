#pragma once
// Downloads one firmware image: a GET with a time bound and a size cap, over
// https (plain http only to this machine, for a local service). It answers
// once, by signal, with the HTTP status and the body; the caller decides with
// VersionCheck::storeDownload whether the body may replace the image on disk.
// The network manager is made on first use, in the object's thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class ImageDownload : public QObject
{
    Q_OBJECT
public:
    // The largest image of any model (the maker's tool images are the large ones).
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit ImageDownload(QObject *parent = nullptr);
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Why the address must not be fetched; empty when it may.
    static QString urlProblem(const QUrl &url);

signals:
    // status 0 with an error text when no HTTP answer arrived.
    void finished(int httpStatus, const QByteArray &body, const QString &error);

public slots:
    void start(const QUrl &url);

private:
    void done(QNetworkReply *reply);

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    int m_timeoutMs = 30000;
};
