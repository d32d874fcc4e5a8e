#pragma once
// The modal dialog in which the user chooses what one mouse button does: a key
// (with modifier toggles), a macro, or a basic function, or the button is
// disabled or given back its default. The choice leaves as one signal toward
// the device coordinator; the dialog never talks to the mouse or writes files.
//
// The owner (the main window) creates it per request, calls setButton() and
// setTrueMouseValue(), connects
//   sig_ButtonChangeToKey, sig_WriteSingleMacro, sig_WriteListMacro -> the coordinator (queued),
//   sig_ShowWarningDialog -> its slot_showWarningDialog,
//   sig_SendEventMessageToGA -> its analytics relay,
//   its own sig_CloseKeySettingDialog -> close(),
// and runs exec(). The dialog closes itself once it has emitted a choice; a
// refused choice (a warning) leaves it open. An owner that learns what became
// of a choice calls setWaitForAnswer(true) and then answerChoice(): the dialog
// stays open until the answer and, when the mouse refused the choice (the
// last left click, say), keeps it on screen to be changed or cancelled.
// "Restore default" is a choice like the others: it is confirmed with OK.
// The advanced-function page is not offered: its OK could only give the
// button back its default.
#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class JsonHandle;

class KeySettingDialog : public QDialog
{
    Q_OBJECT
public:
    enum Page { KeyPage = 0, MacroPage = 1, BasicFunctionPage = 2 };

    explicit KeySettingDialog(QWidget *parent = nullptr);
    ~KeySettingDialog() override;

    // The model whose rules apply; defaults to the current MouseType. Set it
    // before setButton().
    void setMouseType(int mouseType);
    void setButton(int button);
    void setTrueMouseValue(int changeType, int trueMouseValue, int modifyKey);
    // After setTrueMouseValue for a macro: the macro files known to be on the
    // button (in play order). The label names them and the macro page opens
    // with them checked; files that are gone are left out.
    void setCurrentMacros(const QStringList &paths);
    // Whether OK waits for answerChoice() before closing.
    void setWaitForAnswer(bool wait) { m_waitForAnswer = wait; }
    // A choice on its way to the mouse, not answered yet.
    bool isAwaitingAnswer() const { return m_awaitingAnswer; }
    // The restore-default choice is selected (OK gives the button its default).
    bool isRestoreChosen() const;

    int button() const { return m_button; }
    int currentPage() const;
    int capturedKey() const { return m_keyValue; }
    int maxMacroChecked() const { return m_maxMacroChecked; }

    // Widgets, for the owner's styling and for tests.
    QLabel *currentAssignmentLabel() const { return m_currentLabel; }
    QLabel *keyField() const { return m_keyField; }
    // Under the key field: why a pressed key was not taken.
    QLabel *keyNote() const { return m_keyNote; }
    QCheckBox *modifierBox(int bit) const;
    QCheckBox *disableBox() const { return m_disableBox; }
    QListWidget *basicFunctionList() const { return m_basicList; }
    QListWidget *macroFolderList() const { return m_folderList; }
    QListWidget *macroList() const { return m_macroList; }
    QCheckBox *macroRowCheckBox(int row) const;
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *restoreButton() const { return m_defaultButton; }
    // The explanation shown on the macro page when there is no macro at all.
    QLabel *noMacroLabel() const { return m_noMacroLabel; }

Q_SIGNALS:
    void sig_ButtonChangeToKey(int button, uint pysicalButton, uint changedModifyKey, int changeType);
    void sig_WriteSingleMacro(int button, QString path);
    void sig_WriteListMacro(QStringList macroList);
    void sig_SetFirstOneUnchecked();
    void sig_ShowWarningDialog(int warningType);
    void sig_SendEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);

public Q_SLOTS:
    // What became of the last choice: refused (the mouse keeps its previous
    // assignment; the dialog stays open with the choice shown) or applied.
    void answerChoice(bool applied);
    void on_CloseBattaryButton_clicked();
    void on_ConbinationKeyButton_clicked();
    void setPage(int type);
    void on_MarcoEditButton_clicked();
    void on_BasicFunctionButton_clicked();
    void loadMacroTitleListWidget();
    void addMacroTitleWidgetItem(QString text, QListWidget *listWidget, QString filePaths);
    void addMacroListWigetItem(QString text, QListWidget *listWidget, QString filePath);
    void deleteListWidgetAllItem(QListWidget *listWidget);
    void on_MacroTitleListWidget_itemClicked(QListWidgetItem *item);
    void on_OKButton_clicked();
    void on_BackToDefalutButton_clicked();
    void setCheckBoxCheckState(QCheckBox *box);
    // Returns whether an assignment was emitted.
    bool setKeyToBasicFunction();
    void slot_SetMacroListWidgetItemSelected(int row);
    void slot_CheckIsOutOfMacroCheckRange();
    int countMacroCheckedNumber() const;
    QString getMacroSinglePath() const;
    QStringList getMacroListPath() const;
    int countModifyValue() const;
    void removeFirstSelectedStaeInFormList();
    void on_MacroNameListWidget_itemClicked(QListWidgetItem *item);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildUi();
    void fillBasicFunctionList();
    // Key capture of the key page; true when the event was taken.
    bool captureKey(QKeyEvent *event);
    bool okOnKeyPage();
    bool okOnMacroPage();
    void macroRowToggled(QCheckBox *box, bool checked);
    void sendOperationEvent(const QString &action, const QString &label);
    void sendUiEvent(const QString &caption);
    // A choice left for the mouse: close now, or wait for answerChoice().
    void choiceSent();
    // Another choice replaces a selected restore-default.
    void clearRestoreChoice();

    int m_mouseType = 0;
    int m_button = 0;
    int m_keyValue = 0;
    int m_modifyValue = 0;
    int m_maxMacroChecked = 1;
    QString m_macroDirPath;
    QList<QCheckBox *> m_checkOrder; // macro rows in the order they were checked
    JsonHandle *m_json = nullptr;

    QLabel *m_titleLabel = nullptr;
    QLabel *m_currentLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QButtonGroup *m_pageButtons = nullptr;
    QPushButton *m_keyPageButton = nullptr;
    QPushButton *m_macroPageButton = nullptr;
    QPushButton *m_basicPageButton = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_keyField = nullptr;
    QLabel *m_keyNote = nullptr;
    QCheckBox *m_ctrlBox = nullptr;
    QCheckBox *m_shiftBox = nullptr;
    QCheckBox *m_altBox = nullptr;
    QCheckBox *m_winBox = nullptr;
    QListWidget *m_folderList = nullptr;
    QListWidget *m_macroList = nullptr;
    QListWidget *m_basicList = nullptr;
    QCheckBox *m_disableBox = nullptr;
    QPushButton *m_defaultButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QStackedWidget *m_macroPages = nullptr; // the lists, or the no-macro text
    QLabel *m_noMacroLabel = nullptr;
    bool m_waitForAnswer = false;
    bool m_awaitingAnswer = false;
};
