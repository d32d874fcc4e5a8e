/*
 * Edits the macro files kept in the player macro directory. The page has the list of files, the
 * event rows of the selected file, its play options, recording from the keyboard and the three
 * on-screen mouse buttons, and a panel that inserts or replaces one row. loadNameList turns each
 * file into a list item that carries its path and whether it could be read. Selecting an item
 * loads its rows through MacroRows into m_rows and the event list. Each edit builds a candidate
 * row list, checks it against the model's size limit with fits, shows it, then writes it back
 * through writeMembers. m_loading silences the slots while the page fills its own controls, and
 * m_recording locks the list. An application-wide key filter is installed only while recording or
 * while the panel waits for a key, and setMouseType supplies the model that the length and key
 * rules use.
 */
#include "pages/macroeditwidget.h"

#include "analytics/gaevents.h"

#include "model/mousetype.h"
#include "platform/keymap.h"
#include "protocol/devicefactory.h"
#include "protocol/keycatalogue.h"
#include "storage/language.h"
#include "storage/paths.h"
#include "widgets/textfit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

using MacroRows::Row;

namespace {

// Texts of the page.
enum Text {
    // Each value is a text id given to uiText, which returns the caption in the current language;
    // heading, button and radio take these ids rather than strings.
    TxMacros = 157,
    TxCreate = 158,
    TxDelete = 159,
    TxEvents = 160,
    TxStartRecording = 161,
    TxStopRecording = 162,
    TxInsert = 163,
    TxEdit = 164,
    TxRemove = 165,
    TxPlayMode = 166,
    TxRepeat = 167,
    TxUntilPressed = 168,
    TxWhileHeld = 169,
    TxIgnoreDelays = 170,
    TxKey = 171,
    TxDelay = 172,
    TxPosition = 173,
    TxPressAKey = 174,
    TxKeyRefused = 175,
    TxLeadingDelay = 176,
    TxLeftButton = 177,
    TxMiddleButton = 178,
    TxRightButton = 179,
    TxOk = 116,
    TxCancel = 117,
    TxNewMacroName = 294,
    TxFallbackName = 295,
    TxDeleteAssigned = 759,      // "%1" is on: %2 (lines); the mouse keeps its copy
    TxAssignedLine = 761,        // %1 model, configuration %2: %3 buttons
    TxDeleteMaybeAssigned = 762, // "%1" may be on a button of an older configuration
};

// Play modes of a macro file.
constexpr int kPlayRepeat = 0, kPlayUntilPressedAgain = 2, kPlayWhileHeld = 4;
// Written as IgnoreDelayTime when the box is ticked and 0 when it is not; loadEventList treats any
// non-zero value in a file as ticked.
constexpr int kIgnoreDelays = 2;
// The codes the on-screen buttons pass to keyInput, in the order of m_mouseButtons (left, middle,
// right); mouseButton looks a code up in this table.
const int kMouseCodes[3] = {1, 4, 2};

// List item data: the file path of a macro row, and whether its file could be read.
constexpr int kPathRole = Qt::UserRole;
// False for a file that getMacroFile reported invalid; every method that writes a file checks this
// role or selectedIsWritable first.
constexpr int kReadableRole = Qt::UserRole + 1;
// The list text shown for a file that could not be read, in place of its name.
const char kErrorName[] = "ErrorName";

// Size hint given to every event row, so the rows match the list's uniform item sizes.
const QSize kRowSize(198, 28);
// Widths inside the macro list and event list panels.
constexpr int kMacroPanelInner = 202;
constexpr int kEventPanelInner = 250;

// The selectors depend on the object names and on the "role" and "recording" properties set below,
// so renaming one of them drops its styling.
const char kStyle[] = R"(
QWidget#MacroEditWidget { background: #15181d; }
QWidget#MacroListPanel, QWidget#MacroEventPanel, QWidget#MacroOptionPanel, QWidget#MacroEditPanel,
QWidget#MacroMouseButtons {
    background: #1b1f26; border: 1px solid #2a313b; border-radius: 8px;
}
QLabel[role="heading"] { color: #9aa4b1; font-size: 12px; font-weight: 600; background: transparent; }
QLabel[role="unit"] { color: #9aa4b1; font-size: 12px; background: transparent; }
QLabel[role="unit"]:disabled { color: #5b6470; }
QLabel#MacroNote { color: #e0a84f; font-size: 12px; background: transparent; }
QLabel#MacroKeyField {
    color: #40C5DD; font-size: 13px; font-weight: 600; background: #15181d;
    border: 1px solid #343c47; border-radius: 5px; padding: 0 8px;
}
QListWidget {
    background: #15181d; color: #d7dde5; border: 1px solid #2a313b; border-radius: 6px;
    font-size: 13px; outline: none;
}
QListWidget::item { padding-left: 6px; min-height: 28px; border: none; }
QListWidget::item:selected { background: #1d2b33; color: #40C5DD; }
QListWidget::item:hover:!selected { background: #1f242c; }
QListWidget:disabled { color: #6b7683; }
QRadioButton, QCheckBox { color: #d7dde5; font-size: 13px; spacing: 6px; background: transparent; }
QRadioButton:disabled, QCheckBox:disabled { color: #5b6470; }
QRadioButton::indicator, QCheckBox::indicator { width: 16px; height: 16px; }
QRadioButton::indicator:unchecked { image: url(:/picture/picture/ui/radio_off.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/picture/picture/ui/radio_off_hl.png); }
QRadioButton::indicator:checked { image: url(:/picture/picture/ui/radio_on.png); }
QCheckBox::indicator:unchecked { image: url(:/picture/picture/ui/check_off.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/picture/picture/ui/check_off_hl.png); }
QCheckBox::indicator:checked { image: url(:/picture/picture/ui/check_on.png); }
QPushButton {
    background: #15181d; color: #d7dde5; border: 1px solid #343c47; border-radius: 5px; font-size: 13px;
}
QPushButton:hover { border-color: #40C5DD; color: #f2f5f8; }
QPushButton:pressed { background: #1d2b33; }
QPushButton:disabled { color: #5b6470; border-color: #262c35; }
QPushButton#StartRecordButton { background: #1d2b33; border-color: #40C5DD; color: #40C5DD; font-weight: 600; }
QPushButton#StartRecordButton:disabled { background: #15181d; border-color: #262c35; color: #5b6470; }
QPushButton#StartRecordButton[recording="true"] { background: #3a1d22; border-color: #e0566b; color: #ff8a9b; }
QPushButton[role="mouse"] { min-height: 44px; }
QSpinBox, QLineEdit {
    background: #15181d; color: #d7dde5; border: 1px solid #343c47; border-radius: 5px;
    font-size: 13px; padding: 0 6px;
}
QSpinBox:disabled, QLineEdit:disabled { color: #5b6470; }
)";

// The "role" property selects the style sheet's unit rules, which include a greyed colour when the
// label is disabled.
QLabel *unitLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", "unit");
    return label;
}

// Takes a text id instead of a string, so a caller passes a member of Text.
QLabel *heading(int text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", "heading");
    // The layout gives it its width only later: fitting it now would cut it
    // to a width it never has. Its panel is wide enough for the text.
    label->setText(uiText(text));
    return label;
}

// The id kept in "textId" lets fitButton and the event panel fetch the caption again for measuring
// once the width is known; NoFocus keeps the button from taking keyboard focus.
QPushButton *button(const char *name, int text, QWidget *parent, int height = 28)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedHeight(height);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("textId", text);
    b->setText(uiText(text));
    return b;
}

// Fits a button's caption once its width is known.
void fitButton(QPushButton *b, int width)
{
    // The width is fixed first, so TextFit fits the caption to exactly that width.
    b->setFixedWidth(width);
    TextFit::setButtonText(b, uiText(b->property("textId").toInt()));
}

QRadioButton *radio(const char *name, int text, QWidget *parent)
{
    auto *r = new QRadioButton(parent);
    r->setObjectName(QLatin1String(name));
    r->setFixedHeight(22);
    r->setFocusPolicy(Qt::NoFocus);
    r->setText(uiText(text));
    return r;
}

// A key row with state 0 is a press (recordPress adds keyRow(code, 0)) and gets the falling icon,
// while any other state gets the rising one; rows of any kind other than key or delay, such as
// positions, get the last icon.
QString iconOf(const Row &row)
{
    switch (row.kind) {
    case MacroRows::KeyRow:
        return row.state == 0 ? QStringLiteral(":/picture/picture/macro_icon_fall.png")
                              : QStringLiteral(":/picture/picture/macro_icon_top.png");
    case MacroRows::DelayRow:
        return QStringLiteral(":/picture/picture/macro_icon_time.png");
    default:
        return QStringLiteral(":/picture/picture/macro_icon_top copy.png");
    }
}
} // namespace

// buildUi must run before loadNameList, because loading fills m_macroList, m_repeatSpin and the
// event list; updateControls then sets the enabled state from the result.
MacroEditWidget::MacroEditWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MacroEditWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(kStyle));
    // The timer lives in a shared pointer captured by the lambda, so every copy of the clock reads
    // the same start; m_clock returns milliseconds since construction, and recorded pauses are
    // differences between two readings.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
    buildUi();
    loadNameList(playerMacroDirPath());
    updateControls();
}

// The page may be destroyed while recording or while waiting for a key, when its filter is still
// installed on the application.
MacroEditWidget::~MacroEditWidget() { qApp->removeEventFilter(this); }

void MacroEditWidget::setClock(Clock clock) { m_clock = std::move(clock); }

void MacroEditWidget::setMouseType(int mouseType) { m_mouseType = mouseType; }

// Returns the on-screen button for code 1, 4 or 2; any other code gives null.
QPushButton *MacroEditWidget::mouseButton(int code) const
{
    for (int i = 0; i < 3; ++i)
        if (kMouseCodes[i] == code)
            return m_mouseButtons[i];
    return nullptr;
}

bool MacroEditWidget::isEditPanelOpen() const { return m_panel != Panel::Closed; }

// --- building

void MacroEditWidget::buildUi()
{
    // The macro and event panels have fixed widths, and the right-hand column gets the stretch
    // factor 1, so it takes all the remaining width.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(buildMacroPanel());
    layout->addWidget(buildEventPanel());
    auto *right = new QVBoxLayout();
    right->setSpacing(12);
    right->addWidget(buildOptionPanel());
    // The edit panel is built once and only shown or hidden; updateControls makes it visible while
    // m_panel is not Closed.
    m_editPanel = buildEditPanel(this);
    right->addWidget(m_editPanel);

    // The box is shown only while recording or while the panel waits for a key; its buttons feed
    // the codes 1, 4 and 2 through keyInput, as if they were keys.
    m_mouseButtonBox = new QWidget(this);
    m_mouseButtonBox->setObjectName(QStringLiteral("MacroMouseButtons"));
    m_mouseButtonBox->setAttribute(Qt::WA_StyledBackground);
    auto *mouse = new QHBoxLayout(m_mouseButtonBox);
    mouse->setContentsMargins(14, 12, 14, 12);
    mouse->setSpacing(8);
    const char *names[3] = {"LeftMouseButton", "MidMouseButton", "RightMouseButton"};
    const int texts[3] = {TxLeftButton, TxMiddleButton, TxRightButton};
    for (int i = 0; i < 3; ++i) {
        m_mouseButtons[i] = button(names[i], texts[i], m_mouseButtonBox, 44);
        m_mouseButtons[i]->setMinimumWidth(90);
        m_mouseButtons[i]->setProperty("role", "mouse");
        mouse->addWidget(m_mouseButtons[i]);
    }
    // Press and release are connected separately, so one click records a press row and then a
    // release row, with the pause between them.
    connect(m_mouseButtons[0], &QPushButton::pressed, this, &MacroEditWidget::on_LeftMouseButton_pressed);
    connect(m_mouseButtons[0], &QPushButton::released, this, &MacroEditWidget::on_LeftMouseButton_released);
    connect(m_mouseButtons[1], &QPushButton::pressed, this, &MacroEditWidget::on_MidMouseButton_pressed);
    connect(m_mouseButtons[1], &QPushButton::released, this, &MacroEditWidget::on_MidMouseButton_released);
    connect(m_mouseButtons[2], &QPushButton::pressed, this, &MacroEditWidget::on_RightMouseButton_pressed);
    connect(m_mouseButtons[2], &QPushButton::released, this, &MacroEditWidget::on_RightMouseButton_released);
    right->addWidget(m_mouseButtonBox);

    // Holds refusals such as an unrecordable key; showNote hides it whenever its text is empty.
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("MacroNote"));
    m_note->setWordWrap(true);
    right->addWidget(m_note);
    right->addStretch(1);
    layout->addLayout(right, 1);
}

// The panel width is the inner width plus the 14 + 14 side margins: 202 + 28 = 230.
QWidget *MacroEditWidget::buildMacroPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("MacroListPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(kMacroPanelInner + 28);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(8);
    v->addWidget(heading(TxMacros, panel));
    m_macroList = new QListWidget(panel);
    m_macroList->setObjectName(QStringLiteral("MacroNameListWidget"));
    // A finished edit emits itemChanged, which writes the name to the file, so every change this
    // page makes to an item itself runs with m_loading set.
    m_macroList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(m_macroList, &QListWidget::currentItemChanged, this, &MacroEditWidget::slot_currentItemChanged);
    connect(m_macroList, &QListWidget::itemChanged, this, &MacroEditWidget::slot_MacroNameEditFinishedfunc);
    v->addWidget(m_macroList, 1);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_createButton = button("CreateButton", TxCreate, panel);
    m_deleteButton = button("DeleteButton", TxDelete, panel);
    connect(m_createButton, &QPushButton::clicked, this, &MacroEditWidget::on_CreateButton_clicked);
    connect(m_deleteButton, &QPushButton::clicked, this, &MacroEditWidget::on_DeleteButton_clicked);
    for (QPushButton *b : {m_createButton, m_deleteButton}) {
        // The two buttons share the inner width minus the 8 px spacing: (202 - 8) / 2 = 97 each.
        fitButton(b, (kMacroPanelInner - 8) / 2);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    return panel;
}

QWidget *MacroEditWidget::buildEventPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("MacroEventPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // As with the macro panel, 250 inner plus the 28 of margins gives 278.
    panel->setFixedWidth(kEventPanelInner + 28);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(8);
    v->addWidget(heading(TxEvents, panel));
    m_eventList = new QListWidget(panel);
    m_eventList->setObjectName(QStringLiteral("EventListWidget"));
    m_eventList->setFocusPolicy(Qt::NoFocus);
    m_eventList->setUniformItemSizes(true);
    m_eventList->setIconSize(QSize(16, 16));
    connect(m_eventList, &QListWidget::currentRowChanged, this, &MacroEditWidget::on_EventListWidget_currentRowChanged);
    v->addWidget(m_eventList, 1);
    m_recordButton = button("StartRecordButton", TxStartRecording, panel, 32);
    // The record button spans the whole inner width of 250.
    fitButton(m_recordButton, kEventPanelInner);
    connect(m_recordButton, &QPushButton::clicked, this, &MacroEditWidget::on_StartRecordButton_clicked);
    v->addWidget(m_recordButton);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    m_addButton = button("AddEventButton", TxInsert, panel);
    m_editButton = button("EditEventButton", TxEdit, panel);
    m_removeButton = button("ReduceEventButton", TxRemove, panel);
    connect(m_addButton, &QPushButton::clicked, this, &MacroEditWidget::on_AddEventButton_clicked);
    connect(m_editButton, &QPushButton::clicked, this, &MacroEditWidget::on_EditEventButton_clicked);
    connect(m_removeButton, &QPushButton::clicked, this, &MacroEditWidget::on_ReduceEventButton_clicked);
    // The row's width shared out by what each text needs (the longer languages
    // have one long word among three short ones).
    const QList<QPushButton *> row{m_addButton, m_editButton, m_removeButton};
    // First the captions' natural widths are summed; ensurePolished applies the style sheet's font
    // and padding before TextFit measures.
    int needed = 0;
    for (QPushButton *b : row) {
        b->ensurePolished();
        needed += TextFit::buttonWidthFor(b, uiText(b->property("textId").toInt()));
    }
    // Two gaps of 6 px take 12. Example: if the captions need 60, 70 and 80, spare = (250 - 12 -
    // 210) / 3 = 9, giving buttons of 69, 79 and 89. If they need more than 238, spare is 0 and
    // each button gets only the width its text needs.
    const int spare = qMax(0, kEventPanelInner - 12 - needed) / 3;
    for (QPushButton *b : row) {
        fitButton(b, TextFit::buttonWidthFor(b, uiText(b->property("textId").toInt())) + spare);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    return panel;
}

QWidget *MacroEditWidget::buildOptionPanel()
{
    auto *panel = new QWidget(this);
    // Kept so updateControls can enable or disable all the play options at once.
    m_optionBox = panel;
    panel->setObjectName(QStringLiteral("MacroOptionPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(6);
    v->addWidget(heading(TxPlayMode, panel));
    // The group makes the three play modes exclusive.
    auto *group = new QButtonGroup(this);
    m_loopRadio = radio("LoopCount_RadioButton", TxRepeat, panel);
    m_untilRadio = radio("PlayUntilPressAgain_RadioButton", TxUntilPressed, panel);
    m_heldRadio = radio("PlayWhenItPressed_RadioButton", TxWhileHeld, panel);
    for (QRadioButton *r : {m_loopRadio, m_untilRadio, m_heldRadio})
        group->addButton(r);
    connect(m_loopRadio, &QRadioButton::clicked, this, &MacroEditWidget::on_LoopCount_RadioButton_clicked);
    connect(m_untilRadio, &QRadioButton::clicked, this, &MacroEditWidget::on_PlayUntilPressAgain_RadioButton_clicked);
    connect(m_heldRadio, &QRadioButton::clicked, this, &MacroEditWidget::on_PlayWhenItPressed_RadioButton_clicked);
    auto *loop = new QHBoxLayout();
    loop->setSpacing(10);
    loop->addWidget(m_loopRadio);
    m_repeatSpin = new QSpinBox(panel);
    m_repeatSpin->setObjectName(QStringLiteral("RepeatTimesSpinBox"));
    // loadEventList clamps a file's repeat count into this same range before showing it.
    m_repeatSpin->setRange(1, kMaxRepeat);
    m_repeatSpin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_repeatSpin->setFixedSize(96, 26);
    connect(m_repeatSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &MacroEditWidget::on_RepeatTimesSpinBox_valueChanged);
    loop->addWidget(m_repeatSpin);
    loop->addStretch(1);
    v->addLayout(loop);
    v->addWidget(m_untilRadio);
    v->addWidget(m_heldRadio);
    v->addSpacing(4);
    m_ignoreBox = new QCheckBox(panel);
    m_ignoreBox->setObjectName(QStringLiteral("IgnoreEventWaiteTimeCheckBox"));
    m_ignoreBox->setFocusPolicy(Qt::NoFocus);
    m_ignoreBox->setText(uiText(TxIgnoreDelays));
    connect(m_ignoreBox, &QCheckBox::clicked, this, &MacroEditWidget::on_IgnoreEventWaiteTimeCheckBox_clicked);
    v->addWidget(m_ignoreBox);
    return panel;
}

QWidget *MacroEditWidget::buildEditPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("MacroEditPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(8);
    // Starts with the insert caption; openPanel sets the insert or edit caption on every opening.
    m_panelTitle = heading(TxInsert, panel);
    v->addWidget(m_panelTitle);

    // A second group, making the three row kinds of the panel exclusive.
    auto *group = new QButtonGroup(this);
    m_keyRadio = radio("ChangeOrInsertKeyRadioButton", TxKey, panel);
    m_delayRadio = radio("ChangeOrInsertDelayTimeRadioButton", TxDelay, panel);
    m_positionRadio = radio("ChangeOrInsetAMousePositionRadioButton", TxPosition, panel);
    for (QRadioButton *r : {m_keyRadio, m_delayRadio, m_positionRadio})
        group->addButton(r);
    connect(m_keyRadio, &QRadioButton::clicked, this, &MacroEditWidget::on_ChangeOrInsertKeyRadioButton_clicked);
    connect(m_delayRadio, &QRadioButton::clicked, this,
            &MacroEditWidget::on_ChangeOrInsertDelayTimeRadioButton_clicked);
    connect(m_positionRadio, &QRadioButton::clicked, this,
            &MacroEditWidget::on_ChangeOrInsetAMousePositionRadioButton_clicked);

    // The key field has a line of its own: its hint is the longest text here.
    v->addWidget(m_keyRadio);
    m_keyField = new QLabel(panel);
    m_keyField->setObjectName(QStringLiteral("MacroKeyField"));
    m_keyField->setFixedHeight(26);
    // With an Ignored horizontal policy, a long key name or hint does not widen the panel; the
    // field takes the width the layout gives it.
    m_keyField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *keyLine = new QHBoxLayout();
    // The 24 px left margin indents the field under the key radio button.
    keyLine->setContentsMargins(24, 0, 0, 0);
    keyLine->addWidget(m_keyField, 1);
    v->addLayout(keyLine);

    auto *delayLine = new QHBoxLayout();
    delayLine->setSpacing(10);
    // The delay and position radios get the same fixed width, so their fields start at the same x.
    m_delayRadio->setFixedWidth(110);
    delayLine->addWidget(m_delayRadio);
    m_delayEdit = new QLineEdit(panel);
    m_delayEdit->setObjectName(QStringLiteral("DelayTimeLineEdit"));
    // The validator and the 4-character limit restrict input to 0..kMaxDelayRow; on confirming,
    // the value is clamped into that range again.
    m_delayEdit->setValidator(new QIntValidator(0, MacroRows::kMaxDelayRow, m_delayEdit));
    m_delayEdit->setMaxLength(4);
    m_delayEdit->setFixedSize(96, 26);
    m_delayEdit->setPlaceholderText(QStringLiteral("0-%1").arg(MacroRows::kMaxDelayRow));
    delayLine->addWidget(m_delayEdit);
    delayLine->addWidget(unitLabel(QStringLiteral("ms"), panel));
    delayLine->addStretch(1);
    v->addLayout(delayLine);

    auto *positionLine = new QHBoxLayout();
    positionLine->setSpacing(10);
    m_positionRadio->setFixedWidth(110);
    positionLine->addWidget(m_positionRadio);
    m_xSpin = new QSpinBox(panel);
    m_xSpin->setObjectName(QStringLiteral("XSpinBox"));
    m_ySpin = new QSpinBox(panel);
    m_ySpin->setObjectName(QStringLiteral("YSpinBox"));
    for (QSpinBox *s : {m_xSpin, m_ySpin}) {
        // Both coordinates accept -kMaxCoordinate..kMaxCoordinate; there are no arrows, so values
        // are typed.
        s->setRange(-kMaxCoordinate, kMaxCoordinate);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        s->setFixedSize(80, 26);
    }
    positionLine->addWidget(unitLabel(QStringLiteral("X"), panel));
    positionLine->addWidget(m_xSpin);
    positionLine->addWidget(unitLabel(QStringLiteral("Y"), panel));
    positionLine->addWidget(m_ySpin);
    positionLine->addStretch(1);
    v->addLayout(positionLine);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_confirmButton = button("AddCertainButton", TxOk, panel);
    m_cancelButton = button("CancelEventButton", TxCancel, panel);
    for (QPushButton *b : {m_confirmButton, m_cancelButton}) {
        // Each button is at least 90 px wide, or its text width plus 24 if that is more.
        fitButton(b, qMax(90, TextFit::buttonWidthFor(b, b->text()) + 24));
        buttons->addWidget(b);
    }
    connect(m_confirmButton, &QPushButton::clicked, this, &MacroEditWidget::on_AddCertainButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MacroEditWidget::on_CancelButton_clicked);
    v->addLayout(buttons);
    return panel;
}

// --- the macro list

void MacroEditWidget::slot_reLoadMacroNamelist()
{
    if (m_recording)
        return; // the recording's row must stay; the list is read again when it ends
    loadNameList(playerMacroDirPath());
}

// Rebuilds the list from the directory, sorted by name, and selects the same file again if it is
// still there. Otherwise it selects the first file, and with no files it clears the events. It
// does nothing while recording.
void MacroEditWidget::loadNameList(const QString &path)
{
    if (m_recording)
        return;
    const QString current = selectedMacroPath();
    // With m_loading set, clear and addItem fire no item-change or selection slots that would
    // write files or reload events mid-rebuild.
    m_loading = true;
    m_macroList->clear();
    QDir dir(path);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    QListWidgetItem *select = nullptr;
    for (const QFileInfo &info : files) {
        const QString filePath = info.absoluteFilePath();
        const MacroFileData file = m_json.getMacroFile(filePath);
        // An unreadable file still gets a row, named kErrorName, so it can be seen and deleted.
        auto *item = new QListWidgetItem(file.valid ? file.name : QString::fromLatin1(kErrorName));
        item->setData(kPathRole, filePath);
        item->setData(kReadableRole, file.valid);
        // A file that cannot be read is shown but never written into.
        item->setFlags(file.valid ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        m_macroList->addItem(item);
        if (filePath == current)
            select = item;
    }
    m_loading = false;
    // If the previous file is gone, the first row is selected.
    if (!select && m_macroList->count() > 0)
        select = m_macroList->item(0);
    // m_loading is already false here, so the selection change reaches slot_currentItemChanged,
    // which loads that file's events.
    m_macroList->setCurrentItem(select);
    // With no files, the current item stays null and no change signal fires, so the event list is
    // cleared directly.
    if (!select)
        loadEventList(QString());
}

QString MacroEditWidget::selectedMacroPath() const
{
    // Returns an empty string when the list does not exist yet or nothing is selected.
    const QListWidgetItem *item = m_macroList ? m_macroList->currentItem() : nullptr;
    return item ? item->data(kPathRole).toString() : QString();
}

// True only for a selected item whose file was readable when listed, or that this page created.
bool MacroEditWidget::selectedIsWritable() const
{
    const QListWidgetItem *item = m_macroList->currentItem();
    return item && item->data(kReadableRole).toBool();
}

// Linear search by path; returns null when the path is not listed, for example after a deletion.
QListWidgetItem *MacroEditWidget::itemOfPath(const QString &path) const
{
    for (int i = 0; i < m_macroList->count(); ++i)
        if (m_macroList->item(i)->data(kPathRole).toString() == path)
            return m_macroList->item(i);
    return nullptr;
}

void MacroEditWidget::slot_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    Q_UNUSED(previous)
    if (m_loading || m_recording)
        return; // while recording the event list belongs to the recording
    // The panel is closed first, so an edit begun on the previous macro is never applied to the
    // newly selected one.
    closePanel();
    loadEventList(current ? current->data(kPathRole).toString() : QString());
}

// An empty path, or a file that cannot be read, gives a default MacroFileData with valid false: no
// rows, and the options are reset.
void MacroEditWidget::loadEventList(const QString &path)
{
    showNote(QString());
    const MacroFileData file = path.isEmpty() ? MacroFileData{} : m_json.getMacroFile(path);
    showRows(file.valid ? MacroRows::fromNodes(file.nodes) : QList<Row>{});
    // With m_loading set, setValue and setChecked do not write the shown values back to the file
    // through their slots.
    m_loading = true;
    // The count is clamped, so a file holding 0 shows 1.
    m_repeatSpin->setValue(qBound(1, file.repeatTimes, kMaxRepeat));
    m_ignoreBox->setChecked(file.ignoreDelayTime != 0);
    for (QRadioButton *r : {m_loopRadio, m_untilRadio, m_heldRadio}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // Only the three known play types of a valid file check a radio here; any other macroType
    // checks none of them, and checkedMacroType then gives -1.
    if (file.valid) {
        if (file.macroType == kPlayRepeat)
            m_loopRadio->setChecked(true);
        else if (file.macroType == kPlayUntilPressedAgain)
            m_untilRadio->setChecked(true);
        else if (file.macroType == kPlayWhileHeld)
            m_heldRadio->setChecked(true);
    }
    m_loading = false;
    updateControls();
}

// Creates a file named after the current time, writes it whole, adds its row, selects it and opens
// its name for editing.
void MacroEditWidget::on_CreateButton_clicked()
{
    if (m_recording)
        return;
    const QString dir = playerMacroDirPath();
    QDateTime at = QDateTime::currentDateTime();
    QString path;
    // If a file for this millisecond already exists, the next millisecond's name is tried, until a
    // free path is found.
    do {
        path = dir + QLatin1Char('/') + at.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QStringLiteral(".json");
        at = at.addMSecs(1);
    } while (QFileInfo::exists(path));
    // Only the name is set; macroFileMembers fills every other member from the struct's defaults,
    // so the new file is complete.
    MacroFileData file;
    file.valid = true;
    file.name = uiText(TxNewMacroName);
    // If the write fails, no row is added, so the list shows only files that exist.
    if (!m_json.updateMacroMembers(path, m_json.macroFileMembers(file))) {
        qWarning() << "macro file not created:" << path;
        return;
    }
    // m_loading keeps itemChanged, fired by setData and setFlags, from writing to the new file.
    m_loading = true;
    auto *item = new QListWidgetItem(file.name);
    item->setData(kPathRole, path);
    item->setData(kReadableRole, true);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_macroList->addItem(item);
    m_loading = false;
    // Selecting the row loads its empty event list; editItem opens the name editor at once, and
    // finishing it writes the name through itemChanged.
    m_macroList->setCurrentItem(item);
    m_macroList->editItem(item);
    sendOperationEvent(Ga::text(Ga::NewMacro), file.name);
}

void MacroEditWidget::slot_MacroNameEditFinishedfunc(QListWidgetItem *item)
{
    // Returns for changes made by this page, and for rows whose file could not be read.
    if (m_loading || !item || !item->data(kReadableRole).toBool())
        return;
    QString name = item->text().trimmed();
    // A blank or all-space name becomes the fallback; setText emits itemChanged again, so it runs
    // under m_loading to keep this slot from running twice.
    if (name.isEmpty()) {
        name = uiText(TxFallbackName);
        m_loading = true;
        item->setText(name);
        m_loading = false;
    }
    setMacroNameInFile(name, item->data(kPathRole).toString());
}

// Writes only a listed and readable file; a path that is not in the list is ignored.
void MacroEditWidget::setMacroNameInFile(const QString &name, const QString &path)
{
    const QListWidgetItem *item = itemOfPath(path);
    if (item && item->data(kReadableRole).toBool())
        writeMembers(path, {{QStringLiteral("Name"), name}});
}

// Nothing is written while recording, because stopRecording writes the rows and options together
// with writeRows.
void MacroEditWidget::setMacroRepeateTimesInFile(int times)
{
    if (!m_recording && selectedIsWritable())
        writeMembers(selectedMacroPath(), {{QStringLiteral("RepeatTimes"), qBound(1, times, kMaxRepeat)}});
}

void MacroEditWidget::setMacroKeyInFile(const QList<MacroNode> &nodeList, const QString &path)
{
    const QListWidgetItem *item = itemOfPath(path);
    if (item && item->data(kReadableRole).toBool())
        writeMembers(path, {{QStringLiteral("Macro"), JsonHandle::TurnMacroNodeListToJsonArray(nodeList)}});
}

void MacroEditWidget::setMacroLength(int length)
{
    if (!m_recording && selectedIsWritable())
        writeMembers(selectedMacroPath(), {{QStringLiteral("MacroLength"), length}});
}

// Gives 0 when no writable macro is selected.
int MacroEditWidget::getMacroLength() const
{
    return selectedIsWritable() ? m_json.getMacroLength(selectedMacroPath()) : 0;
}

// A file that is already gone is not an error. A failed removal is only logged, and callers check
// whether the file still exists.
void MacroEditWidget::deleteFile(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning() << "macro file not deleted:" << path;
}

// An empty result means there is nothing to ask. With no known places, the question is asked only
// if some configurations have not been recorded.
QString MacroEditWidget::deleteQuestion(const QString &macroName, const QList<MacroAssignments::Place> &places,
                                        bool unrecordedConfigurations)
{
    if (places.isEmpty())
        return unrecordedConfigurations ? uiText(TxDeleteMaybeAssigned).arg(macroName) : QString();
    // One line per model and configuration (places come sorted that way).
    QStringList lines;
    // Consecutive places with the same model and configuration are grouped into one line. Example:
    // places (m, 1, b2), (m, 1, b3), (m, 2, b2) give two lines, configuration 1 listing b2 and b3,
    // and configuration 2 listing b2.
    for (int i = 0; i < places.size();) {
        const MacroAssignments::Place &first = places.at(i);
        QStringList buttons;
        for (; i < places.size() && places.at(i).mouseType == first.mouseType &&
               places.at(i).configuration == first.configuration;
             ++i)
            buttons.append(KeyCatalogue::buttonTitle(places.at(i).button, first.mouseType));
        // A model type with no entry gives an empty model name in its line.
        const ModelInfo *model = modelByType(first.mouseType);
        lines.append(uiText(TxAssignedLine)
                         .arg(model ? QString::fromLatin1(model->name) : QString(),
                              QString::number(first.configuration), buttons.join(QStringLiteral(", "))));
    }
    return uiText(TxDeleteAssigned).arg(macroName, lines.join(QLatin1Char('\n')));
}

// Deletes at once when deleteQuestion is empty. Otherwise it emits the path and question with
// sig_AskBeforeDeletingMacro; deleteMacro takes the path again, so it can be called after an
// answer.
void MacroEditWidget::on_DeleteButton_clicked()
{
    if (m_recording)
        return;
    QListWidgetItem *item = m_macroList->currentItem();
    if (!item)
        return;
    const QString path = item->data(kPathRole).toString();
    const QString question =
        deleteQuestion(item->text(), MacroAssignments::placesOf(path), MacroAssignments::hasUnrecordedConfigurations());
    if (question.isEmpty())
        deleteMacro(path);
    else
        Q_EMIT sig_AskBeforeDeletingMacro(path, question);
}

void MacroEditWidget::deleteMacro(const QString &path)
{
    // The row is looked up by path again, because the list may have changed since the question was
    // asked.
    QListWidgetItem *item = itemOfPath(path);
    if (m_recording || !item)
        return;
    deleteFile(path);
    if (QFileInfo::exists(path))
        return; // still there: the row stays
    // The buttons keep the mouse's copy; a name pointing at no file would be wrong.
    if (!MacroAssignments::forgetMacro(path))
        qWarning() << "buttons of a deleted macro not forgotten:" << path;
    sendOperationEvent(Ga::text(Ga::DeleteMacro), item->text());
    closePanel();
    // m_loading covers taking out the row and clearing the selection, so no slot reloads events
    // halfway; the events are then cleared explicitly.
    m_loading = true;
    // takeItem only detaches the row from the list, so it is deleted here.
    delete m_macroList->takeItem(m_macroList->row(item));
    m_macroList->setCurrentItem(nullptr);
    m_loading = false;
    loadEventList(QString());
}

// --- play mode and options

int MacroEditWidget::checkedMacroType() const
{
    // Gives -1 when no play mode is checked, which happens for a file with an unknown type.
    if (m_untilRadio->isChecked())
        return kPlayUntilPressedAgain;
    if (m_heldRadio->isChecked())
        return kPlayWhileHeld;
    if (m_loopRadio->isChecked())
        return kPlayRepeat;
    return -1;
}

// updateControls follows the write, because the repeat count is enabled only in repeat mode.
void MacroEditWidget::setMacroTypeInFile(int type)
{
    if (m_loading || m_recording || !selectedIsWritable())
        return;
    writeMembers(selectedMacroPath(), {{QStringLiteral("MacroType"), type}});
    sendOperationEvent(Ga::text(Ga::MacroPlayType), QString::number(type));
    updateControls();
}

void MacroEditWidget::on_PlayWhenItPressed_RadioButton_clicked() { setMacroTypeInFile(kPlayWhileHeld); }
void MacroEditWidget::on_LoopCount_RadioButton_clicked() { setMacroTypeInFile(kPlayRepeat); }
void MacroEditWidget::on_PlayUntilPressAgain_RadioButton_clicked() { setMacroTypeInFile(kPlayUntilPressedAgain); }

// Skipped while loadEventList sets the value; setMacroRepeateTimesInFile also refuses while
// recording or when nothing writable is selected.
void MacroEditWidget::on_RepeatTimesSpinBox_valueChanged(int value)
{
    if (!m_loading)
        setMacroRepeateTimesInFile(value);
}

// The box's state after the click is written as kIgnoreDelays or 0.
void MacroEditWidget::on_IgnoreEventWaiteTimeCheckBox_clicked()
{
    if (m_loading || m_recording || !selectedIsWritable())
        return;
    writeMembers(selectedMacroPath(),
                 {{QStringLiteral("IgnoreDelayTime"), m_ignoreBox->isChecked() ? kIgnoreDelays : 0}});
}

// --- files

bool MacroEditWidget::writeMembers(const QString &path, const QJsonObject &members)
{
    // Returns false for an empty path, which is what selectedMacroPath gives with no selection.
    if (path.isEmpty())
        return false;
    QJsonObject all = members;
    // A file removed behind the page's back is written whole again, never
    // as a file of one member.
    if (!QFileInfo::exists(path)) {
        const QListWidgetItem *item = itemOfPath(path);
        MacroFileData file;
        file.valid = true;
        file.name = item ? item->text() : uiText(TxFallbackName);
        // When the file is rebuilt, its name, type, count and ignore flag come from the page's
        // current controls, with repeat mode if no radio is checked. The given members are
        // inserted last, so they override these values; for example, a Name member replaces the
        // row's text.
        file.macroType = checkedMacroType() < 0 ? kPlayRepeat : checkedMacroType();
        file.repeatTimes = m_repeatSpin->value();
        file.ignoreDelayTime = m_ignoreBox->isChecked() ? kIgnoreDelays : 0;
        QJsonObject whole = m_json.macroFileMembers(file);
        for (auto it = members.begin(); it != members.end(); ++it)
            whole.insert(it.key(), it.value());
        all = whole;
    }
    const bool ok = m_json.updateMacroMembers(path, all);
    if (!ok)
        qWarning() << "macro file not written:" << path;
    return ok;
}

bool MacroEditWidget::writeRows(const QString &path, const QList<Row> &rows)
{
    // The rows, the repeat count and the computed length are written together, so MacroLength
    // always matches the Macro array written with it. MacroType is added only when a play mode is
    // checked.
    const QList<MacroNode> nodes = MacroRows::toNodes(rows);
    QJsonObject members{{QStringLiteral("Macro"), JsonHandle::TurnMacroNodeListToJsonArray(nodes)},
                        {QStringLiteral("RepeatTimes"), m_repeatSpin->value()},
                        {QStringLiteral("MacroLength"), calculateMacroListLength(nodes)}};
    if (checkedMacroType() >= 0)
        members.insert(QStringLiteral("MacroType"), checkedMacroType());
    return writeMembers(path, members);
}

// Saves m_rows to the selected file; returns false when that file is not writable.
bool MacroEditWidget::updateMacroFile()
{
    if (!selectedIsWritable())
        return false;
    return writeRows(selectedMacroPath(), m_rows);
}

// A node whose pause is over 127 counts 7, any other counts 3: 127 gives 3 and 128 gives 7.
int MacroEditWidget::calculateMacroNodeLength(int time) { return time > 127 ? 7 : 3; }

// Each position node adds 4 to its pause's count. Example: a key node with a pause of 50 and a
// position node with a pause of 200 give 3 + (7 + 4) = 14.
int MacroEditWidget::calculateMacroListLength(const QList<MacroNode> &nodes)
{
    int length = 0;
    for (const MacroNode &node : nodes)
        length += calculateMacroNodeLength(node.TimeLapse) + (node.ValueType == MacroRows::PositionRow ? 4 : 0);
    return length;
}

// --- the event list

void MacroEditWidget::showRows(const QList<Row> &rows)
{
    // m_rows and the event list are cleared and filled together, so row i of m_rows is item i of
    // the list, which the editing methods rely on.
    m_rows.clear();
    m_eventList->clear();
    appendRows(rows);
}

void MacroEditWidget::appendRows(const QList<Row> &rows)
{
    for (const Row &row : rows) {
        // Each row gets its icon, its text from MacroRows::rowText and the fixed size hint.
        auto *item = new QListWidgetItem(QIcon(iconOf(row)), MacroRows::rowText(row));
        item->setSizeHint(kRowSize);
        m_eventList->addItem(item);
        m_rows << row;
    }
    // Appending to an empty list can create leading delays, so their styling is recomputed after
    // every append.
    restyleLeadingDelays();
    // While recording, the newest row is kept in view.
    if (m_recording)
        m_eventList->scrollToBottom();
}

void MacroEditWidget::restyleLeadingDelays()
{
    // Only the first rows can be leading delays; stop at the first event.
    for (int i = 0; i < m_rows.size(); ++i) {
        QListWidgetItem *item = m_eventList->item(i);
        // MacroRows::isLeadingDelay decides for each index; a row that is not leading has its
        // colour and tooltip cleared.
        const bool leading = MacroRows::isLeadingDelay(m_rows, i);
        // Greyed, or the style sheet's colour.
        item->setData(Qt::ForegroundRole, leading ? QVariant(QBrush(QColor(0x5b, 0x64, 0x70))) : QVariant());
        item->setToolTip(leading ? uiText(TxLeadingDelay) : QString());
        if (!leading && m_rows.at(i).kind != MacroRows::DelayRow)
            break;
    }
}

void MacroEditWidget::on_EventListWidget_currentRowChanged(int currentRow)
{
    Q_UNUSED(currentRow)
    updateControls();
}

// The one place that derives every enabled state, and the panel's visibility, from m_recording,
// m_panel, the selection and writability; call it after any change to these.
void MacroEditWidget::updateControls()
{
    const bool writable = selectedIsWritable();
    const bool idle = !m_recording;
    m_macroList->setEnabled(idle);
    m_createButton->setEnabled(idle);
    // Delete needs only a selected row, so unreadable files can be deleted too.
    m_deleteButton->setEnabled(idle && m_macroList->currentItem());
    // The record button stays enabled while recording, since the selection cannot change, so it
    // can stop the recording; it is disabled while the panel is open.
    m_recordButton->setEnabled(writable && m_panel == Panel::Closed);
    m_addButton->setEnabled(idle && writable);
    m_editButton->setEnabled(idle && writable && m_eventList->currentRow() >= 0);
    m_removeButton->setEnabled(idle && writable && m_eventList->currentRow() >= 0);
    m_optionBox->setEnabled(idle && writable);
    setSpinBoxUnable();
    m_editPanel->setVisible(m_panel != Panel::Closed);
    setRightMouseButtonShowOrHide(m_recording || (m_panel != Panel::Closed && m_panelKind == MacroRows::KeyRow));
    // After the property changes, unpolish and polish make the style sheet evaluate the
    // [recording="true"] rule again.
    m_recordButton->setProperty("recording", m_recording);
    m_recordButton->style()->unpolish(m_recordButton);
    m_recordButton->style()->polish(m_recordButton);
    // The caption toggles between start and stop and is fitted to the button's width.
    TextFit::setButtonText(m_recordButton, uiText(m_recording ? TxStopRecording : TxStartRecording));
}

void MacroEditWidget::setSpinBoxUnable()
{
    // The count is editable only in repeat mode, when idle and with a writable file.
    m_repeatSpin->setEnabled(!m_recording && selectedIsWritable() && m_loopRadio->isChecked());
}

void MacroEditWidget::setRightMouseButtonShowOrHide(bool state) { m_mouseButtonBox->setVisible(state); }

// Shows again the rows MacroRows::mergeDelays makes of the current rows.
void MacroEditWidget::checkIsTwoNormalTime() { showRows(MacroRows::mergeDelays(m_rows)); }

// These codes are the ones in kMouseCodes, so mouseButton(1) is the button that sends code 1.
void MacroEditWidget::on_LeftMouseButton_pressed() { keyInput(1, true); }
void MacroEditWidget::on_LeftMouseButton_released() { keyInput(1, false); }
void MacroEditWidget::on_MidMouseButton_pressed() { keyInput(4, true); }
void MacroEditWidget::on_MidMouseButton_released() { keyInput(4, false); }
void MacroEditWidget::on_RightMouseButton_pressed() { keyInput(2, true); }
void MacroEditWidget::on_RightMouseButton_released() { keyInput(2, false); }

void MacroEditWidget::showNote(const QString &text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

// --- length

bool MacroEditWidget::fits(const QList<Row> &rows) const
{
    // Converts the rows to nodes and asks MacroRules whether they fit the current model; this is
    // why setMouseType must have been called.
    return MacroRules::fits(m_mouseType, MacroRows::toNodes(rows, false));
}

void MacroEditWidget::refuseTooLong(const QList<Row> &rows)
{
    // Logs the encoded size, then emits kWarningTooLong so the owner can show its warning.
    qDebug() << "MacroNodeIsTooLong " << MacroRules::encodedBytes(m_mouseType, MacroRows::toNodes(rows, false));
    Q_EMIT sig_ShowWarningWidgetOnMacroEditWidget(kWarningTooLong);
}

// --- keys

int MacroEditWidget::recordableKey(int vk)
{
    // A key is refused (0) when its code is not positive, KeyCatalogue has no name for it, or
    // MacroRules maps it to 0 for this model. The result is the mapped key, which may differ from
    // vk.
    const int key = vk > 0 && !KeyCatalogue::keyName(vk).isEmpty() ? MacroRules::recordedKey(m_mouseType, vk) : 0;
    if (key == 0)
        showNote(uiText(TxKeyRefused));
    return key;
}

// Sees every key event of the application while installed, and consumes those it turns into macro
// input, returning true so they reach no other widget.
bool MacroEditWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    auto *target = qobject_cast<QWidget *>(watched);
    // Keys sent to widgets in other windows, such as a dialog, are left alone.
    if (!target || target->window() != window())
        return QWidget::eventFilter(watched, event);
    const bool capturing = m_panel != Panel::Closed && m_panelKind == MacroRows::KeyRow;
    // The panel leaves typing in fields (a macro's name being edited) alone.
    const bool typing = qobject_cast<QLineEdit *>(target) || qobject_cast<QAbstractSpinBox *>(target);
    // While recording, keys are taken even from text fields; when only the panel is waiting, a
    // line edit or spin box keeps its typing.
    if (!m_recording && (!capturing || typing))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Held keys repeat; only the first press and the release count.
    if (!key->isAutoRepeat()) {
        const int vk = KxKeyMap::sidedVirtualKey(key);
        // Events that map to no key (0), and the code 0x0C, are dropped but still consumed.
        if (vk != 0 && vk != 0x0C)
            keyInput(vk, type == QEvent::KeyPress);
    }
    return true;
}

void MacroEditWidget::hideEvent(QHideEvent *event)
{
    // Another page takes the keys now.
    closePanel();
    // Closing the panel also removes the filter, unless a recording keeps it.
    QWidget::hideEvent(event);
}

// While recording, presses and releases become rows. Otherwise only a press counts, and only while
// the panel waits for a key.
void MacroEditWidget::keyInput(int code, bool pressed)
{
    if (m_recording) {
        if (pressed) {
            const int key = recordableKey(code);
            if (key)
                recordPress(key);
        } else {
            // A release is matched to its press by the key as recorded.
            const int key = MacroRules::recordedKey(m_mouseType, code);
            if (key)
                recordRelease(key);
        }
        return;
    }
    if (pressed && m_panel != Panel::Closed && m_panelKind == MacroRows::KeyRow) {
        const int key = recordableKey(code);
        if (key)
            captureKey(key);
    }
}

void MacroEditWidget::setFiltering()
{
    // The filter is removed and then installed again only when needed, so it is never left behind;
    // every change to m_recording, m_panel or m_panelKind is followed by a call here.
    qApp->removeEventFilter(this);
    if (m_recording || (m_panel != Panel::Closed && m_panelKind == MacroRows::KeyRow))
        qApp->installEventFilter(this);
}

// --- recording

void MacroEditWidget::on_StartRecordButton_clicked()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void MacroEditWidget::startRecording()
{
    // Recording needs a writable macro and a closed panel.
    if (!selectedIsWritable() || m_panel != Panel::Closed)
        return;
    m_recordPath = selectedMacroPath();
    // The current rows are saved, so they can be shown again if the recording ends with no event.
    m_rowsBeforeRecording = m_rows;
    m_recordedAny = false;
    m_held.clear();
    m_recording = true;
    // The recording starts from an empty list and replaces the macro's rows when it is written.
    showRows({});
    showNote(QString());
    updateControls();
    setFiltering();
    setFocus();
    sendOperationEvent(Ga::text(Ga::StartRecording), m_macroList->currentItem()->text());
    // Both signals are emitted with the opposite values in stopRecording.
    Q_EMIT sig_HeaderButtonEnable(false);
    Q_EMIT sig_BanClickTopButton(true, true);
}

// The pause is the time since the last recorded event, 0 before the first one, clamped to
// 0..kMaxPause, and it becomes rows through MacroRows::delayRows; it also moves m_lastEventAt to
// now.
QList<Row> MacroEditWidget::pauseRows()
{
    const qint64 now = m_clock();
    const qint64 pause = m_recordedAny ? now - m_lastEventAt : 0;
    m_lastEventAt = now;
    return MacroRows::delayRows(int(qBound<qint64>(0, pause, MacroRows::kMaxPause)));
}

void MacroEditWidget::recordPress(int code)
{
    // A key already held is not pressed twice.
    if (m_held.contains(code))
        return;
    const qint64 now = m_clock();
    const qint64 pause = m_recordedAny ? now - m_lastEventAt : 0;
    QList<Row> added = MacroRows::delayRows(int(qBound<qint64>(0, pause, MacroRows::kMaxPause)));
    added << MacroRows::keyRow(code, 0);
    // Room for the release of this key and of every key still held, each
    // after the longest pause: a release is never refused.
    QList<Row> candidate = m_rows + added;
    // Example: with key X held, pressing Y checks the rows plus pause and Y's press, then the
    // longest pause and X's release, then the longest pause and Y's release.
    for (int key : m_held + QList<int>{code})
        candidate << MacroRows::delayRows(MacroRows::kMaxPause) << MacroRows::keyRow(key, 1);
    // A press that does not fit ends the recording; stopRecording releases the held keys, which
    // the check above left room for, and writes the rows.
    if (!fits(candidate)) {
        refuseTooLong(candidate);
        stopRecording();
        return;
    }
    // m_lastEventAt moves only once the press is accepted.
    m_lastEventAt = now;
    m_recordedAny = true;
    m_held << code;
    appendRows(added);
}

void MacroEditWidget::recordRelease(int code)
{
    if (!m_held.removeOne(code))
        return; // pressed before the recording began
    // pauseRows measures from the previous event and then moves the time mark to this release.
    QList<Row> added = pauseRows();
    added << MacroRows::keyRow(code, 1);
    appendRows(added);
}

void MacroEditWidget::stopRecording()
{
    if (!m_recording)
        return;
    // Keys still held are released at the end, so nothing stays pressed.
    while (!m_held.isEmpty())
        recordRelease(m_held.first());
    // m_recording is cleared before setFiltering, so the filter comes off; the panel is closed
    // during a recording, so nothing keeps the filter.
    m_recording = false;
    setFiltering();
    // Rows are written only if at least one press was recorded; otherwise the macro's old rows are
    // shown again and its file stays untouched.
    if (m_recordedAny) {
        writeRows(m_recordPath, m_rows);
    } else {
        showRows(m_rowsBeforeRecording); // nothing recorded: the macro stays as it was
    }
    // The path is kept to compare with the selection after its field is cleared.
    const QString recorded = m_recordPath;
    m_recordPath.clear();
    m_rowsBeforeRecording.clear();
    sendOperationEvent(Ga::text(Ga::StopRecording), QString());
    Q_EMIT sig_HeaderButtonEnable(true);
    Q_EMIT sig_BanClickTopButton(false, false);
    // Whatever is selected now is what the page shows.
    if (selectedMacroPath() != recorded)
        loadEventList(selectedMacroPath());
    updateControls();
}

// false stops any recording and closes the panel; true changes nothing.
void MacroEditWidget::EditArrayEditable(bool state)
{
    if (state)
        return;
    stopRecording();
    closePanel();
}

// --- editing panel

void MacroEditWidget::on_AddEventButton_clicked()
{
    if (m_recording || !selectedIsWritable())
        return;
    // The smallest event there is: a key pressed and released.
    QList<Row> candidate = m_rows;
    candidate << MacroRows::keyRow(0x41, 0) << MacroRows::delayRows(MacroRows::kMaxPause) << MacroRows::keyRow(0x41, 1)
              << MacroRows::delayRows(MacroRows::kMaxPause);
    // The panel does not open if even one more key press and release would not fit.
    if (!fits(candidate)) {
        refuseTooLong(candidate);
        return;
    }
    openPanel(Panel::Insert);
}

void MacroEditWidget::on_EditEventButton_clicked()
{
    const int row = m_eventList->currentRow();
    if (m_recording || !selectedIsWritable() || row < 0 || row >= m_rows.size())
        return; // editing needs a row to edit
    // openPanel resets every field first, so the row's kind and values are filled in afterwards.
    openPanel(Panel::Replace);
    const Row &r = m_rows.at(row);
    setPanelKind(r.kind);
    if (r.kind == MacroRows::KeyRow)
        captureKey(r.key);
    else if (r.kind == MacroRows::DelayRow)
        m_delayEdit->setText(QString::number(r.time));
    else {
        m_xSpin->setValue(r.x);
        m_ySpin->setValue(r.y);
    }
}

void MacroEditWidget::openPanel(Panel mode)
{
    // Every opening clears the captured key and the fields, and starts on the key kind;
    // setPanelKind installs the key filter.
    m_panel = mode;
    m_capturedKey = 0;
    m_keyField->setText(uiText(TxPressAKey));
    m_delayEdit->clear();
    m_xSpin->setValue(0);
    m_ySpin->setValue(0);
    TextFit::setLabelText(m_panelTitle, uiText(mode == Panel::Insert ? TxInsert : TxEdit));
    showNote(QString());
    setPanelKind(MacroRows::KeyRow);
}

void MacroEditWidget::closePanel()
{
    // Closing an already closed panel does nothing.
    if (m_panel == Panel::Closed)
        return;
    m_panel = Panel::Closed;
    m_capturedKey = 0;
    setFiltering();
    updateControls();
}

// Only the field of the chosen kind is enabled, and a delay takes focus for typing. The filter is
// set again because only the key kind captures keys.
void MacroEditWidget::setPanelKind(int kind)
{
    m_panelKind = kind;
    m_keyRadio->setChecked(kind == MacroRows::KeyRow);
    m_delayRadio->setChecked(kind == MacroRows::DelayRow);
    m_positionRadio->setChecked(kind == MacroRows::PositionRow);
    m_keyField->setEnabled(kind == MacroRows::KeyRow);
    m_delayEdit->setEnabled(kind == MacroRows::DelayRow);
    m_xSpin->setEnabled(kind == MacroRows::PositionRow);
    m_ySpin->setEnabled(kind == MacroRows::PositionRow);
    if (kind == MacroRows::DelayRow)
        m_delayEdit->setFocus();
    setFiltering();
    updateControls();
}

void MacroEditWidget::captureKey(int code)
{
    m_capturedKey = code;
    showNote(QString());
    m_keyField->setText(KeyCatalogue::keyName(code));
}

void MacroEditWidget::on_ChangeOrInsertKeyRadioButton_clicked() { setPanelKind(MacroRows::KeyRow); }
void MacroEditWidget::on_ChangeOrInsertDelayTimeRadioButton_clicked() { setPanelKind(MacroRows::DelayRow); }
void MacroEditWidget::on_ChangeOrInsetAMousePositionRadioButton_clicked() { setPanelKind(MacroRows::PositionRow); }

void MacroEditWidget::on_CancelButton_clicked() { closePanel(); }

// Works on a copy of the rows and changes m_rows only if the result fits. A replace needs Replace
// mode and a valid current row; otherwise the new rows go after the current row, or at the end.
void MacroEditWidget::on_AddCertainButton_clicked()
{
    if (m_panel == Panel::Closed)
        return;
    const int at = m_eventList->currentRow();
    const bool replace = m_panel == Panel::Replace && at >= 0 && at < m_rows.size();
    QList<Row> rows = m_rows;
    if (m_panelKind == MacroRows::KeyRow) {
        // Confirming the key kind with no key captured does nothing, and the panel stays open.
        if (m_capturedKey == 0)
            return;
        if (replace && rows.at(at).kind == MacroRows::KeyRow) {
            // The key of a press and of its release change together.
            const int partner = MacroRows::partnerRow(rows, at);
            rows[at].key = m_capturedKey;
            if (partner >= 0)
                rows[partner].key = m_capturedKey;
        } else {
            const QList<Row> pair{MacroRows::keyRow(m_capturedKey, 0), MacroRows::keyRow(m_capturedKey, 1)};
            if (replace)
                rows.removeAt(at);
            // Example: in [P(a), R(a)] with row 0 current, the pair for b is inserted at 1, giving
            // [P(a), P(b), R(b), R(a)]. Replacing a delay row by a key removes that row and
            // inserts the pair in its place.
            const int insertAt = replace ? at : (at >= 0 ? at + 1 : rows.size());
            for (int i = 0; i < pair.size(); ++i)
                rows.insert(insertAt + i, pair.at(i));
        }
    } else {
        Row row;
        if (m_panelKind == MacroRows::DelayRow) {
            if (m_delayEdit->text().isEmpty())
                return;
            // An empty delay field does nothing; otherwise the value is clamped to
            // 0..kMaxDelayRow.
            row = MacroRows::delayRow(qBound(0, m_delayEdit->text().toInt(), MacroRows::kMaxDelayRow));
        } else {
            row = MacroRows::positionRow(m_xSpin->value(), m_ySpin->value());
        }
        if (replace)
            rows[at] = row;
        else
            rows.insert(at >= 0 ? at + 1 : rows.size(), row);
        // Delay and position edits go through mergeDelays, so the row count can shrink.
        rows = MacroRows::mergeDelays(rows);
    }
    // On refusal, the panel stays open and the rows are unchanged.
    if (!fits(rows)) {
        refuseTooLong(rows);
        return;
    }
    const Ga::Text what = m_panelKind == MacroRows::KeyRow     ? Ga::Key
                          : m_panelKind == MacroRows::DelayRow ? Ga::Delay
                                                               : Ga::Coordinates;
    sendOperationEvent(Ga::text(replace ? Ga::ModifyMacroEventPrefix : Ga::AddMacroEventPrefix) + Ga::text(what),
                       m_macroList->currentItem() ? m_macroList->currentItem()->text() : QString());
    closePanel();
    showRows(rows);
    // With no current row, the last row is selected; otherwise the current index, capped to the
    // last row, since merging may have shortened the list.
    m_eventList->setCurrentRow(qMin(at < 0 ? rows.size() - 1 : at, rows.size() - 1));
    // Writes the new rows, their length and the options to the selected file.
    updateMacroFile();
}

// Removes the current row, together with its partner press or release, merges delays and saves.
void MacroEditWidget::on_ReduceEventButton_clicked()
{
    const int at = m_eventList->currentRow();
    if (m_recording || !selectedIsWritable() || at < 0 || at >= m_rows.size())
        return;
    QList<Row> rows = m_rows;
    // A key row goes with its other half: a release never stays without its
    // press, nor a press without its release.
    const int partner = MacroRows::partnerRow(rows, at);
    // Example: in [P, d, R] with row 2 current and partner 0, index 2 is removed first and then
    // index 0, leaving [d]; removing the higher index first keeps the lower one valid.
    if (partner >= 0)
        rows.removeAt(qMax(at, partner));
    rows.removeAt(partner >= 0 ? qMin(at, partner) : at);
    rows = MacroRows::mergeDelays(rows);
    closePanel();
    showRows(rows);
    // The selection moves to the same index, or to the new last row.
    if (!rows.isEmpty())
        m_eventList->setCurrentRow(qMin(at, rows.size() - 1));
    updateMacroFile();
}

void MacroEditWidget::sendOperationEvent(const QString &action, const QString &label)
{
    // Every operation event uses the operation category and the macro screen name.
    Q_EMIT sig_SendEventMessageToGA(Ga::text(Ga::OperationCategory), action, label, Ga::text(Ga::ScreenMacro));
}
