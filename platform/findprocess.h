#pragma once
// Names of the running processes, by executable file name ("Updater.exe",
// "kxconfig"): used to see whether the external firmware updater runs.
//
// Linux: the target of /proc/<pid>/exe, last path part. Windows: the main
// module's file name of each process. A process whose executable cannot be
// read (no rights, kernel threads) is left out.
#include <QObject>
#include <QString>
#include <QStringList>

class FindProcess : public QObject
{
    Q_OBJECT
public:
    explicit FindProcess(QObject *parent = nullptr);
    // Linux only: a folder laid out like /proc, for tests. Ignored on Windows.
    explicit FindProcess(const QString &procRoot, QObject *parent = nullptr);

    // Executable file names of the running processes, one per process, in the
    // order the system lists them; never empty strings.
    QStringList processNames() const;
    // True when a running process has exactly this executable file name
    // (case-sensitive). An empty name is never running.
    bool isRunning(const QString &name) const;

private:
    QString m_procRoot;
};
