/*
 * Decides at start-up whether this is the first instance for the user and data root. The first
 * instance takes a lock file and serves a local socket; a later one only sends messages to it.
 * Both names derive from guardKey, so every instance computes the same paths. sendMessage writes
 * one QDataStream string and waits for the "ok" reply that readConnection writes before emitting
 * messageReceived.
 */
#include "app/qtsingleapplication.h"

#include "storage/paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace {
QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
} // namespace

QString QtSingleApplication::guardKey(const QString &id)
{
    // Hashing data root and home path gives 12 hex characters appended to id, so two data roots
    // yield different keys for the same id.
    const QByteArray scope = (KxPaths::dataRoot() + QLatin1Char('|') + QDir::homePath()).toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(scope, QCryptographicHash::Sha1).toHex().left(12));
    return id + QLatin1Char('-') + hash;
}

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv), m_id(id), m_key(guardKey(id))
{
    const QString base = runtimeDir() + QLatin1Char('/') + m_key;
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // tryLock removes a lock whose owning process no longer exists.
    m_lock->setStaleLockTime(0);
    // Waits up to 200 ms; failure marks another instance as running, and this one starts no
    // server.
    if (!m_lock->tryLock(200)) {
        m_running = true;
        return;
    }
    startServer();
}

QtSingleApplication::~QtSingleApplication() = default;

void QtSingleApplication::startServer()
{
    const QString name = runtimeDir() + QLatin1Char('/') + m_key + QStringLiteral(".sock");
    QLocalServer::removeServer(name); // stale socket of a killed instance
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen only warns; the instance keeps running but receives no messages.
    if (!m_server->listen(name))
        qWarning("single instance: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::readConnection);
}

void QtSingleApplication::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            // The transaction rolls back a partly received string, so the next readyRead retries
            // from its start.
            in.startTransaction();
            QString message;
            in >> message;
            if (!in.commitTransaction())
                return; // wait for the rest
            socket->write("ok");
            Q_EMIT messageReceived(message);
        });
    }
}

bool QtSingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    if (!m_running)
        return false;
    QLocalSocket socket;
    socket.connectToServer(runtimeDir() + QLatin1Char('/') + m_key + QStringLiteral(".sock"));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << message;
    socket.write(data);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // True only once the reply arrives; each of the three waits may take the full timeout.
    return socket.waitForReadyRead(timeoutMs);
}

void QtSingleApplication::releaseInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

void QtSingleApplication::activateWindow()
{
    if (!m_window)
        return;
    m_window->show();
    // Clears only the minimised flag, keeping a maximised or full-screen state.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}
