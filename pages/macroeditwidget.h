#pragma once
// Page 2 of the main window: the user's macros. The macro list (create,
// rename in place, delete), the event list of the selected macro, recording
// from the keyboard and three on-screen mouse buttons, the editing panel
// (insert or replace a key, a delay or a pointer position) and the play mode.
// Every change is written at once into the macro's file; the file is the
// truth, the event list shows it (MacroRows says how rows and nodes meet).
//
// A macro may grow only while it still fits the macro memory of the connected
// mouse, measured by its family's own encoder (without a mouse: every
// family's); the next event that would not fit stops the recording, or is
// refused, with warning 27. A press is taken only when its release, after any
// pause, fits too, so releases are never refused.
//
// What the main window connects:
//
//   page sig_ShowWarningWidgetOnMacroEditWidget -> window slot_showWarningDialog
//   page sig_BanClickTopButton                  -> window slot_BanTopButtonClick
//   page sig_SendEventMessageToGA               -> window slot_SendMessageToGA
//   page sig_AskBeforeDeletingMacro             -> window asks (warning 76), yes: page deleteMacro
//
// and it calls setMouseType(type) after every open (0 when the mouse goes)
// and EditArrayEditable(false) when the mouse goes, which ends a recording
// (saved) and closes the editing panel.
#include "pages/macrorows.h"
#include "storage/jsonhandle.h"
#include "storage/macroassignments.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;

class MacroEditWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWarningTooLong = 27;
    static constexpr int kMaxRepeat = 65533;
    static constexpr int kMaxCoordinate = 2047;
    // Milliseconds since some fixed start; tests hand in their own clock.
    using Clock = std::function<qint64()>;

    explicit MacroEditWidget(QWidget *parent = nullptr);
    ~MacroEditWidget() override;

    // The connected model (0: none); it decides the macro memory and the keys
    // a macro can hold.
    void setMouseType(int mouseType);
    int mouseType() const { return m_mouseType; }
    void setClock(Clock clock);

    // State and widgets, for the owner and for tests.
    bool isRecording() const { return m_recording; }
    QString selectedMacroPath() const;
    const QList<MacroRows::Row> &rows() const { return m_rows; }
    bool isEditPanelOpen() const;
    QListWidget *macroList() const { return m_macroList; }
    QListWidget *eventList() const { return m_eventList; }
    QPushButton *createButton() const { return m_createButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *recordButton() const { return m_recordButton; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // 1 left, 4 middle, 2 right.
    QPushButton *mouseButton(int code) const;
    QRadioButton *loopRadio() const { return m_loopRadio; }
    QRadioButton *untilPressedRadio() const { return m_untilRadio; }
    QRadioButton *whileHeldRadio() const { return m_heldRadio; }
    QSpinBox *repeatSpinBox() const { return m_repeatSpin; }
    QCheckBox *ignoreDelayBox() const { return m_ignoreBox; }
    QRadioButton *keyModeRadio() const { return m_keyRadio; }
    QRadioButton *delayModeRadio() const { return m_delayRadio; }
    QRadioButton *positionModeRadio() const { return m_positionRadio; }
    QLineEdit *delayEdit() const { return m_delayEdit; }
    QSpinBox *xSpinBox() const { return m_xSpin; }
    QSpinBox *ySpinBox() const { return m_ySpin; }
    QLabel *keyField() const { return m_keyField; }
    QLabel *noteLabel() const { return m_note; }

    // The Part's length estimate kept in "MacroLength": 3 bytes per node, 4
    // more when its delay is above 127 ms, 4 more for a pointer position.
    static int calculateMacroNodeLength(int time);
    static int calculateMacroListLength(const QList<MacroNode> &nodes);

    // Warning type of the question asked before a macro on a button is deleted.
    static constexpr int kWarningDeleteAssigned = 76;
    // That question's message: the macro's name and, per model and configuration,
    // the buttons it is on; with no known place, whether it may still be on a
    // button of a configuration saved before places were noted (empty when no
    // question is needed).
    static QString deleteQuestion(const QString &macroName, const QList<MacroAssignments::Place> &places,
                                  bool unrecordedConfigurations);

Q_SIGNALS:
    void sig_HeaderButtonEnable(bool state);
    void sig_ShowWarningWidgetOnMacroEditWidget(int type);
    void sig_BanClickTopButton(bool state, bool isTransparent);
    void sig_SendEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    // Delete pressed on a macro that is (or may be) on a button: the owner asks
    // with warning kWarningDeleteAssigned showing message, and calls
    // deleteMacro(path) on yes.
    void sig_AskBeforeDeletingMacro(QString path, QString message);

public Q_SLOTS:
    void slot_reLoadMacroNamelist();
    void EditArrayEditable(bool state);
    void slot_MacroNameEditFinishedfunc(QListWidgetItem *item);
    void slot_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void on_CreateButton_clicked();
    void on_DeleteButton_clicked();
    void on_AddEventButton_clicked();
    void on_ReduceEventButton_clicked();
    void on_EditEventButton_clicked();
    // Writes the event list and the play options into the selected macro's file.
    bool updateMacroFile();
    void on_StartRecordButton_clicked();
    void on_AddCertainButton_clicked();
    void on_CancelButton_clicked();
    void on_ChangeOrInsertKeyRadioButton_clicked();
    void on_ChangeOrInsertDelayTimeRadioButton_clicked();
    void on_ChangeOrInsetAMousePositionRadioButton_clicked();
    void on_RepeatTimesSpinBox_valueChanged(int value);
    void on_IgnoreEventWaiteTimeCheckBox_clicked();
    void on_PlayWhenItPressed_RadioButton_clicked();
    void on_LoopCount_RadioButton_clicked();
    void on_PlayUntilPressAgain_RadioButton_clicked();
    void on_EventListWidget_currentRowChanged(int currentRow);
    // Merges delay rows that stand next to each other (see MacroRows::mergeDelays).
    void checkIsTwoNormalTime();
    // The on-screen mouse buttons: recorded while recording, captured by the
    // editing panel's key mode.
    void on_LeftMouseButton_pressed();
    void on_LeftMouseButton_released();
    void on_MidMouseButton_pressed();
    void on_MidMouseButton_released();
    void on_RightMouseButton_pressed();
    void on_RightMouseButton_released();
    void setRightMouseButtonShowOrHide(bool state);
    // The repeat count can be set only for the repeat play mode.
    void setSpinBoxUnable();
    // File slots of the selected macro; nothing happens without a selected,
    // readable macro (an unreadable file is never written).
    void setMacroNameInFile(const QString &name, const QString &path);
    void setMacroRepeateTimesInFile(int times);
    void setMacroKeyInFile(const QList<MacroNode> &nodeList, const QString &path);
    void setMacroTypeInFile(int type);
    void setMacroLength(int length);
    int getMacroLength() const;
    void deleteFile(const QString &path);
    // Deletes the macro's file and its row, and forgets the buttons it was on
    // (they keep playing the copy in the mouse, without a name).
    void deleteMacro(const QString &path);
    // The macro list from a folder, and one macro's events from its file.
    void loadNameList(const QString &path);
    void loadEventList(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Panel { Closed, Insert, Replace };

    void buildUi();
    QWidget *buildMacroPanel();
    QWidget *buildEventPanel();
    QWidget *buildOptionPanel();
    QWidget *buildEditPanel(QWidget *parent);
    void showRows(const QList<MacroRows::Row> &rows);
    void appendRows(const QList<MacroRows::Row> &rows);
    void restyleLeadingDelays();
    void updateControls();
    void showNote(const QString &text);
    bool selectedIsWritable() const;
    QListWidgetItem *itemOfPath(const QString &path) const;
    bool writeMembers(const QString &path, const QJsonObject &members);
    bool writeRows(const QString &path, const QList<MacroRows::Row> &rows);
    int checkedMacroType() const;
    bool fits(const QList<MacroRows::Row> &rows) const;
    void refuseTooLong(const QList<MacroRows::Row> &rows);

    // Recording.
    void startRecording();
    void stopRecording();
    void recordPress(int code);
    void recordRelease(int code);
    QList<MacroRows::Row> pauseRows();
    // A key from the keyboard or an on-screen button, pressed or released.
    void keyInput(int code, bool pressed);
    int recordableKey(int vk);

    // Editing panel.
    void openPanel(Panel mode);
    void closePanel();
    void setPanelKind(int kind);
    void captureKey(int code);

    void setFiltering();
    void sendOperationEvent(const QString &action, const QString &label);

    int m_mouseType = 0;
    Clock m_clock;
    JsonHandle m_json;
    QList<MacroRows::Row> m_rows; // what the event list shows, row by row
    bool m_loading = false;

    bool m_recording = false;
    QString m_recordPath;
    QList<MacroRows::Row> m_rowsBeforeRecording;
    bool m_recordedAny = false;
    qint64 m_lastEventAt = 0;
    QList<int> m_held;

    Panel m_panel = Panel::Closed;
    int m_panelKind = MacroRows::KeyRow;
    int m_capturedKey = 0;

    QListWidget *m_macroList = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QListWidget *m_eventList = nullptr;
    QPushButton *m_recordButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QWidget *m_optionBox = nullptr;
    QRadioButton *m_loopRadio = nullptr;
    QRadioButton *m_untilRadio = nullptr;
    QRadioButton *m_heldRadio = nullptr;
    QSpinBox *m_repeatSpin = nullptr;
    QCheckBox *m_ignoreBox = nullptr;
    QWidget *m_editPanel = nullptr;
    QLabel *m_panelTitle = nullptr;
    QRadioButton *m_keyRadio = nullptr;
    QRadioButton *m_delayRadio = nullptr;
    QRadioButton *m_positionRadio = nullptr;
    QLabel *m_keyField = nullptr;
    QLineEdit *m_delayEdit = nullptr;
    QSpinBox *m_xSpin = nullptr;
    QSpinBox *m_ySpin = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QWidget *m_mouseButtonBox = nullptr;
    QPushButton *m_mouseButtons[3] = {}; // left, middle, right
    QLabel *m_note = nullptr;
};
