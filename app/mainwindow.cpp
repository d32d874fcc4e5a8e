#include "app/mainwindow.h"

#include "app/core/language.h"
#include "app/titlewidget.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("KX530"));
    buildShell();
    buildTray();
    setWindowIcon(QIcon(QStringLiteral(":/icon/picture/48-icon.png")));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildShell()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    setFixedSize(960, 640);

    m_title = new TitleWidget(central);
    m_title->move(0, 0);

    auto *logo = new QLabel(m_title);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setGeometry(32, 36, 300, 52);
    logo->setText(QStringLiteral("KX<span style='color:#40C5DD'>&#8202;CONFIG</span>"));

    m_minimumButton = new QPushButton(central);
    m_minimumButton->setObjectName(QStringLiteral("minimumButton"));
    m_minimumButton->setGeometry(880, 16, 32, 32);
    m_minimumButton->setText(QStringLiteral("\u2013"));
    m_minimumButton->setFocusPolicy(Qt::NoFocus);
    connect(m_minimumButton, &QPushButton::clicked, this, &MainWindow::on_minimumButton_clicked);

    m_quitButton = new QPushButton(central);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    m_quitButton->setGeometry(916, 16, 32, 32);
    m_quitButton->setText(QStringLiteral("\u2715"));
    m_quitButton->setFocusPolicy(Qt::NoFocus);
    connect(m_quitButton, &QPushButton::clicked, this, &MainWindow::on_quitButton_clicked);

    m_stack = new QStackedWidget(central);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(0, 125, 960, 515);
}

void MainWindow::buildTray()
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(QIcon(QStringLiteral(":/icon/picture/128-128.png")));
    m_tray->setToolTip(QStringLiteral("KX530"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &MainWindow::on_activatedSysTrayIcon);

    auto *menu = new QMenu(this);
    m_showAction = menu->addAction(uiText(297));
    m_exitAction = menu->addAction(uiText(298));
    connect(m_showAction, &QAction::triggered, this, &MainWindow::on_showMainAction);
    connect(m_exitAction, &QAction::triggered, this, &MainWindow::on_exitAppAction);
    m_tray->setContextMenu(menu);
    m_tray->show();
}

void MainWindow::raiseToFront()
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    show();
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::slotMessageReceived(const QString &msg)
{
    raiseToFront();
    qDebug() << msg;
    if (msg == QCoreApplication::applicationFilePath())
        return;
    Q_EMIT sig_SecondInstanceNotice(msg);
    // Window-modal so the event loop (and the device threads' signals) keep running.
    auto *box = new QMessageBox(QMessageBox::Warning, uiText(343), uiText(342), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("secondInstanceBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::on_minimumButton_clicked() { showMinimized(); }

void MainWindow::on_quitButton_clicked()
{
    // Without a system tray a hidden window could never come back: quit instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        Q_EMIT QuitTheApplication();
}

void MainWindow::on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        raiseToFront();
}

void MainWindow::on_showMainAction() { raiseToFront(); }

void MainWindow::on_exitAppAction()
{
    // Leaves the event loop with 0; the window's destructor stops its workers.
    QCoreApplication::exit(0);
}
