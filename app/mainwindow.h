#pragma once
// The one top-level window: frameless, dragged by its title strip, hidden to
// the tray by its close button.
#include <QMainWindow>
#include <QSystemTrayIcon>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class TitleWidget;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    TitleWidget *titleWidget() const { return m_title; }

Q_SIGNALS:
    void QuitTheApplication();
    // Emitted when a message from a second instance made the window show its notice.
    void sig_SecondInstanceNotice(const QString &message);

public Q_SLOTS:
    void slotMessageReceived(const QString &msg);
    void on_minimumButton_clicked();
    void on_quitButton_clicked();
    void on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void on_showMainAction();
    void on_exitAppAction();
    // Brings the window to the front, as a second start or the tray does.
    void raiseToFront();

private:
    void buildShell();
    void buildTray();

    TitleWidget *m_title = nullptr;
    QPushButton *m_minimumButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_showAction = nullptr;
    QAction *m_exitAction = nullptr;
};
