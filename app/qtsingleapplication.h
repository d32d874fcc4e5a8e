#pragma once
// A QApplication that knows whether another instance of the program already
// runs for this user, and lets a second instance send it a message.
// The first instance holds a lock file and listens on a local socket, both in
// the user's runtime folder; a lock left by a killed instance is taken over.
#include <QApplication>
#include <QLockFile>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLocalServer;
class QWidget;

class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    bool isRunning() const { return m_running; }
    QString id() const { return m_id; }
    bool sendMessage(const QString &message, int timeoutMs = 5000);
    void setActivationWindow(QWidget *window) { m_window = window; }
    // Lets a restarted copy of the program become the first instance.
    void releaseInstance();

    // Folder and names used for the guard (per user; the key also depends on
    // the data root so isolated test and demo roots do not collide).
    static QString guardKey(const QString &id);

public Q_SLOTS:
    void activateWindow();

Q_SIGNALS:
    void messageReceived(const QString &message);

private:
    void startServer();
    void readConnection();

    QString m_id;
    QString m_key;
    bool m_running = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_window;
};
