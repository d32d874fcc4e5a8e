#pragma once
// The receiver pairing page (page 5 of the main window's stacked area): the
// steps to follow with the Pair button, then a running page with a Stop button
// while the coordinator waits for the mouse.
//
// Owner (main window):
//   slot_GoToMatchCodePage shows this page and calls showInstructionPage();
//   sig_startCode -> the window's sig_startCode (relayed to the coordinator);
//   sig_stopCode -> slot_stopCode (emits the window's sig_stopCode) and leaves the page;
//   sig_SendUIEventMessageToGA -> slot_SendMessageToGA;
//   the coordinator's sig_startCode(true) -> showRunningPage(); every result
//   (start failed, paired, failed) -> showInstructionPage() before leaving the page.
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class SpinnerLabel;

class CodeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CodeWidget(QWidget *parent = nullptr);
    ~CodeWidget() override;

    bool isRunningPageShown() const;

Q_SIGNALS:
    void sig_startCode();
    void sig_stopCode();
    void sig_SendUIEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);

public Q_SLOTS:
    void showInstructionPage();
    void showRunningPage();
    // Pair.
    void on_pushButton_code_clicked();
    // Stop on the running page.
    void on_pushButton_stopCode_3_clicked();
    // Close on the instruction page.
    void on_pushButton_stopCode_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildInstructionPage();
    void buildRunningPage();
    void reportClick(const QString &caption);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_instructionPage = nullptr;
    QWidget *m_runningPage = nullptr;
    QPushButton *m_pairButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    SpinnerLabel *m_spinner = nullptr;
};
