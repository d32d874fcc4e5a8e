#pragma once
// Fetches one archive the web service names (GET, no token). Only an HTTP 2xx
// reply with a body of 1 byte .. kMaxBytes counts; anything else, or no end
// within the timeout, is a failure. downloaded() comes exactly once per
// startDownlod, in the object's thread.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr int kTimeoutMs = 60000;

    explicit FileDownloader(QObject *parent = nullptr);
    ~FileDownloader() override;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The body of the last download; empty after a failure.
    QByteArray downloadedData() const { return m_data; }
    bool succeeded() const { return m_ok; }
    // Why the last download failed.
    QString errorString() const { return m_error; }

public Q_SLOTS:
    // Any download still going is abandoned (its result never comes).
    void startDownlod(QString url);
    void fileDownloaded(QNetworkReply *pReply);

Q_SIGNALS:
    void downloaded();

private:
    void finish(bool ok, const QString &error);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_timer = nullptr;
    QByteArray m_data;
    QString m_error;
    bool m_ok = false;
    int m_timeoutMs = kTimeoutMs;
};
