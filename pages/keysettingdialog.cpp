/*
 * Lets the user choose what one mouse button does: a captured key with CTRL, SHIFT, ALT and WIN
 * boxes, macro files picked from folders under the macro directory, a basic function, disabling
 * the button, or restoring its default. OK tries the disable box first, then the restore choice,
 * then the current page. It reports the result through sig_ButtonChangeToKey or the macro-write
 * signals, along with an analytics event. setMouseType must come before setButton, and setButton
 * before setCurrentMacros, because setButton fixes the function list, title and macro check limit.
 * Key presses reach captureKey through event() and eventFilter while the key page is shown.
 */
#include "pages/keysettingdialog.h"

#include "analytics/gaevents.h"

#include "model/mousetype.h"
#include "platform/keymap.h"
#include "protocol/keycatalogue.h"
#include "protocol/sharedtypes.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

using namespace KeyCatalogue;

namespace {

constexpr int kMacroNamedText = 757;        // "Macro: %1", the names of the macros on the button
// Both roles have the same value. They never meet, because path rows live only in the folder and
// macro lists and item-code rows only in the basic function list.
constexpr int kPathRole = Qt::UserRole;     // macro rows and folder rows: the path
constexpr int kItemCodeRole = Qt::UserRole; // basic function rows: the item code

// Windows virtual keys that toggle the modifier boxes instead of being captured.
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;
// Left and right Win both toggle the single WIN box.
constexpr int kVkLeftWin = 0x5B;
constexpr int kVkRightWin = 0x5C;

// Rules select on the pageButton, modifierToggle and empty properties set in code. A property
// changed after the widget is styled, such as empty on the key field, only shows once the style
// unpolishes and polishes that widget again.
const char kStyle[] = R"(
KeySettingDialog { background: #1b1f26; }
QWidget#KeySettingFrame { background: #1b1f26; border: 1px solid #2e3540; border-radius: 8px; }
QLabel { color: #d7dde5; font-size: 13px; }
QLabel#TitleLabel { color: #f2f5f8; font-size: 17px; font-weight: 600; }
QLabel#CurrentKeyLabel { color: #40C5DD; font-size: 12px; }
QPushButton#CloseBattaryButton { background: transparent; border: none; color: #8b95a3; font-size: 18px; }
QPushButton#CloseBattaryButton:hover { color: #ffffff; background: #c8424f; border-radius: 4px; }
QPushButton[pageButton="true"] {
    background: transparent; color: #9aa4b1; border: none; border-bottom: 2px solid transparent;
    padding: 6px 4px; font-size: 14px;
}
QPushButton[pageButton="true"]:hover { color: #e6ebf0; }
QPushButton[pageButton="true"]:checked { color: #40C5DD; border-bottom: 2px solid #40C5DD; }
QWidget#PageArea { background: #15181d; border: 1px solid #2a313b; border-radius: 6px; }
QLabel#KeyLineEdit {
    background: #0f1216; color: #f2f5f8; border: 1px solid #40C5DD; border-radius: 6px;
    font-size: 22px; font-weight: 600; min-height: 64px;
}
QLabel#KeyLineEdit[empty="true"] { color: #6b7583; font-size: 14px; font-weight: 400; border-color: #2e3540; }
QCheckBox { color: #d7dde5; font-size: 13px; spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #4a5563; border-radius: 3px; background: #0f1216; }
QCheckBox::indicator:hover { border-color: #40C5DD; }
QCheckBox::indicator:checked { background: #40C5DD; border-color: #40C5DD; }
QCheckBox::indicator:unchecked { image: url(:/picture/picture/ui/check_off.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/picture/picture/ui/check_off_hl.png); }
QCheckBox::indicator:checked { image: url(:/picture/picture/ui/check_on.png); }
QCheckBox[modifierToggle="true"] {
    background: #222831; border: 1px solid #2e3540; border-radius: 6px; padding: 7px 14px; font-weight: 600;
}
QCheckBox[modifierToggle="true"]:checked { border-color: #40C5DD; color: #40C5DD; }
QListWidget {
    background: #0f1216; color: #d7dde5; border: 1px solid #2a313b; border-radius: 4px; font-size: 13px;
    outline: none;
}
QListWidget::item { padding: 4px 8px; border-radius: 3px; }
QListWidget::item:hover { background: #1f252d; }
QListWidget::item:selected { background: #1d3a42; color: #40C5DD; }
QListWidget#MacroNameListWidget::item:selected { background: transparent; }
QScrollBar:vertical { background: #0f1216; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: #3a4350; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: #0f1216; height: 8px; margin: 0; }
QScrollBar::handle:horizontal { background: #3a4350; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QPushButton#OKButton {
    background: #40C5DD; color: #0c1a1e; border: none; border-radius: 5px; font-size: 14px; font-weight: 600;
    min-width: 110px; min-height: 34px;
}
QPushButton#OKButton:hover { background: #5fd3e8; }
QPushButton#OKButton:pressed { background: #33a9be; }
QPushButton#BackToDefalutButton {
    background: transparent; color: #d7dde5; border: 1px solid #3a4350; border-radius: 5px; font-size: 13px;
    min-width: 110px; min-height: 34px; padding: 0 12px;
}
QPushButton#BackToDefalutButton:hover { border-color: #40C5DD; color: #40C5DD; }
QPushButton#BackToDefalutButton:checked { border-color: #40C5DD; color: #40C5DD; background: #1d3a42; }
QPushButton#CancelButton {
    background: transparent; color: #d7dde5; border: 1px solid #3a4350; border-radius: 5px; font-size: 13px;
    min-width: 90px; min-height: 34px; padding: 0 12px;
}
QPushButton#CancelButton:hover { border-color: #40C5DD; color: #40C5DD; }
QPushButton:disabled { color: #4f5660; }
QLabel#NoMacroLabel { color: #9aa4b1; font-size: 13px; }
QLabel#MacroEmptyLabel { color: #6b7583; font-size: 12px; }
)";

} // namespace

// m_mouseType starts from the stored MouseType value, so setButton uses it unless setMouseType is
// called first. buildUi must run before setPage and loadMacroTitleListWidget, which both use the
// widgets it creates. The filter loop runs last so it covers every child built so far; macro rows
// added later install the filter themselves in addMacroListWigetItem.
KeySettingDialog::KeySettingDialog(QWidget *parent) : QDialog(parent), m_mouseType(MouseType.load())
{
    setObjectName(QStringLiteral("KeySettingDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, true);
    m_json = new JsonHandle(this);
    // The path keeps a trailing slash; the empty-state text removes it again with cleanPath before
    // showing it.
    m_macroDirPath = macroDirPath() + QLatin1Char('/');
    buildUi();
    setPage(KeyPage);
    loadMacroTitleListWidget();
    // Every key press inside the dialog reaches the capture, whatever has focus.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

KeySettingDialog::~KeySettingDialog() = default;

void KeySettingDialog::buildUi()
{
    setFixedSize(620, 480);
    setStyleSheet(QString::fromUtf8(kStyle));

    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("KeySettingFrame"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto *root = new QVBoxLayout(frame);
    root->setContentsMargins(22, 14, 14, 18);
    root->setSpacing(10);

    // Title row.
    auto *titleRow = new QHBoxLayout;
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    m_titleLabel = new QLabel(frame);
    m_titleLabel->setObjectName(QStringLiteral("TitleLabel"));
    m_currentLabel = new QLabel(frame);
    m_currentLabel->setObjectName(QStringLiteral("CurrentKeyLabel"));
    // Hiding the label must not move the pages.
    QSizePolicy keep = m_currentLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_currentLabel->setSizePolicy(keep);
    titleColumn->addWidget(m_titleLabel);
    titleColumn->addWidget(m_currentLabel);
    m_closeButton = new QPushButton(QStringLiteral("✕"), frame);
    m_closeButton->setObjectName(QStringLiteral("CloseBattaryButton"));
    m_closeButton->setFixedSize(32, 28);
    m_closeButton->setToolTip(uiText(279));
    titleRow->addLayout(titleColumn, 1);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    root->addLayout(titleRow);

    // Page buttons.
    auto *pageRow = new QHBoxLayout;
    pageRow->setContentsMargins(0, 4, 8, 0);
    pageRow->setSpacing(22);
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    const auto makePageButton = [&](const QString &name, const QString &text, int page) {
        auto *b = new QPushButton(text, frame);
        b->setObjectName(name);
        b->setProperty("pageButton", true);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        // The button's id is its page number, which is how setPage finds the tab to check with
        // m_pageButtons->button(type).
        m_pageButtons->addButton(b, page);
        pageRow->addWidget(b);
        return b;
    };
    m_keyPageButton = makePageButton(QStringLiteral("ConbinationKeyButton"), uiText(144), KeyPage);
    m_macroPageButton = makePageButton(QStringLiteral("MarcoEditButton"), uiText(145), MacroPage);
    m_basicPageButton = makePageButton(QStringLiteral("BasicFunctionButton"), uiText(146), BasicFunctionPage);
    pageRow->addStretch(1);
    root->addLayout(pageRow);

    auto *pageArea = new QWidget(frame);
    pageArea->setObjectName(QStringLiteral("PageArea"));
    pageArea->setAttribute(Qt::WA_StyledBackground, true);
    auto *pageAreaLayout = new QVBoxLayout(pageArea);
    pageAreaLayout->setContentsMargins(14, 14, 14, 14);
    m_pages = new QStackedWidget(pageArea);
    pageAreaLayout->addWidget(m_pages);
    root->addWidget(pageArea, 1);

    // Page 0: key combination.
    auto *keyPage = new QWidget;
    auto *keyLayout = new QVBoxLayout(keyPage);
    keyLayout->setContentsMargins(18, 24, 18, 12);
    keyLayout->setSpacing(22);
    m_keyField = new QLabel(keyPage);
    m_keyField->setObjectName(QStringLiteral("KeyLineEdit"));
    m_keyField->setAlignment(Qt::AlignCenter);
    keyLayout->addWidget(m_keyField);
    auto *modifierRow = new QHBoxLayout;
    modifierRow->setSpacing(12);
    const auto makeModifier = [&](const char *name, const char *text) {
        auto *box = new QCheckBox(QString::fromLatin1(text), keyPage);
        box->setObjectName(QString::fromLatin1(name));
        box->setProperty("modifierToggle", true);
        modifierRow->addWidget(box, 1);
        return box;
    };
    m_ctrlBox = makeModifier("CtrlCheckBox", "CTRL");
    m_shiftBox = makeModifier("ShiftCheckBox", "SHIFT");
    m_altBox = makeModifier("AltCheckBox", "ALT");
    m_winBox = makeModifier("WinCheckBox", "WIN");
    keyLayout->addLayout(modifierRow);
    m_keyNote = new QLabel(keyPage);
    m_keyNote->setObjectName(QStringLiteral("KeyNoteLabel"));
    m_keyNote->setAlignment(Qt::AlignCenter);
    m_keyNote->setWordWrap(true);
    m_keyNote->setStyleSheet(QStringLiteral("color: #e0a84a;"));
    keyLayout->addWidget(m_keyNote);
    keyLayout->addStretch(1);
    // setPage and currentPage use the page value directly as the stack index, so the pages must be
    // added in the order KeyPage, MacroPage, BasicFunctionPage.
    m_pages->addWidget(keyPage);

    // Page 1: macros, folders on the left, the folder's macros on the right;
    // without any macro, a text that says how to get one instead.
    m_macroPages = new QStackedWidget;
    auto *macroPage = new QWidget;
    auto *macroLayout = new QHBoxLayout(macroPage);
    macroLayout->setContentsMargins(0, 0, 0, 0);
    macroLayout->setSpacing(10);
    m_folderList = new QListWidget(macroPage);
    m_folderList->setObjectName(QStringLiteral("MacroTitleListWidget"));
    m_folderList->setFixedWidth(160);
    m_macroList = new QListWidget(macroPage);
    m_macroList->setObjectName(QStringLiteral("MacroNameListWidget"));
    // Macro rows are chosen by their check boxes, not by selection; a click on a row is handled by
    // on_MacroNameListWidget_itemClicked.
    m_macroList->setSelectionMode(QAbstractItemView::NoSelection);
    macroLayout->addWidget(m_folderList);
    macroLayout->addWidget(m_macroList, 1);
    m_macroPages->addWidget(macroPage);
    m_noMacroLabel = new QLabel;
    m_noMacroLabel->setObjectName(QStringLiteral("NoMacroLabel"));
    m_noMacroLabel->setWordWrap(true);
    m_noMacroLabel->setAlignment(Qt::AlignCenter);
    m_noMacroLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_noMacroLabel->setContentsMargins(40, 0, 40, 0);
    m_macroPages->addWidget(m_noMacroLabel);
    m_pages->addWidget(m_macroPages);

    // Page 2: basic functions, in columns.
    auto *basicPage = new QWidget;
    auto *basicLayout = new QVBoxLayout(basicPage);
    basicLayout->setContentsMargins(0, 0, 0, 0);
    m_basicList = new QListWidget(basicPage);
    m_basicList->setObjectName(QStringLiteral("BasicFunctionListWidget"));
    // Top-to-bottom flow with wrapping fills each 176 by 28 pixel column before starting the next,
    // and Adjust relays the columns when the list is resized.
    m_basicList->setFlow(QListView::TopToBottom);
    m_basicList->setWrapping(true);
    m_basicList->setResizeMode(QListView::Adjust);
    m_basicList->setGridSize(QSize(176, 28));
    m_basicList->setUniformItemSizes(true);
    basicLayout->addWidget(m_basicList);
    m_pages->addWidget(basicPage);

    // Bottom row.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 4, 8, 0);
    bottom->setSpacing(12);
    m_disableBox = new QCheckBox(uiText(147), frame);
    m_disableBox->setObjectName(QStringLiteral("ForbidCheckBox"));
    m_defaultButton = new QPushButton(uiText(148), frame);
    m_defaultButton->setObjectName(QStringLiteral("BackToDefalutButton"));
    // A choice like the others: selected here, confirmed with OK.
    m_defaultButton->setCheckable(true);
    m_cancelButton = new QPushButton(uiText(278), frame);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_okButton = new QPushButton(uiText(277), frame);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    bottom->addWidget(m_disableBox);
    bottom->addStretch(1);
    bottom->addWidget(m_defaultButton);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_okButton);
    root->addLayout(bottom);

    // The key page must see Tab, Return and Escape: nothing here takes the
    // keyboard focus away from the dialog itself.
    for (QAbstractButton *b : frame->findChildren<QAbstractButton *>())
        b->setFocusPolicy(Qt::NoFocus);
    // A button that is not auto-default never becomes the dialog's default button, so Return can
    // be captured as a key instead of clicking OK.
    m_okButton->setAutoDefault(false);
    m_cancelButton->setAutoDefault(false);
    m_defaultButton->setAutoDefault(false);
    m_closeButton->setAutoDefault(false);

    connect(m_closeButton, &QPushButton::clicked, this, &KeySettingDialog::on_CloseBattaryButton_clicked);
    connect(m_keyPageButton, &QPushButton::clicked, this, &KeySettingDialog::on_ConbinationKeyButton_clicked);
    connect(m_macroPageButton, &QPushButton::clicked, this, &KeySettingDialog::on_MarcoEditButton_clicked);
    connect(m_basicPageButton, &QPushButton::clicked, this, &KeySettingDialog::on_BasicFunctionButton_clicked);
    connect(m_okButton, &QPushButton::clicked, this, &KeySettingDialog::on_OKButton_clicked);
    connect(m_defaultButton, &QPushButton::clicked, this, &KeySettingDialog::on_BackToDefalutButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &KeySettingDialog::on_CloseBattaryButton_clicked);
    // Choosing anything else replaces a selected restore-default.
    connect(m_basicList, &QListWidget::currentItemChanged, this, &KeySettingDialog::clearRestoreChoice);
    // Only checking the box clears a restore choice; unchecking it leaves the restore button as it
    // was.
    connect(m_disableBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            clearRestoreChoice();
    });
    for (QCheckBox *box : {m_ctrlBox, m_shiftBox, m_altBox, m_winBox})
        connect(box, &QCheckBox::toggled, this, &KeySettingDialog::clearRestoreChoice);
    connect(m_folderList, &QListWidget::itemClicked, this, &KeySettingDialog::on_MacroTitleListWidget_itemClicked);
    connect(m_macroList, &QListWidget::itemClicked, this, &KeySettingDialog::on_MacroNameListWidget_itemClicked);
    // A double-click runs the whole OK path, so a checked disable box or restore choice still
    // takes precedence over the row.
    connect(m_basicList, &QListWidget::itemDoubleClicked, this, [this] { on_OKButton_clicked(); });
}

// Only stores the type; the function list, title and macro limit follow it at the next setButton.
void KeySettingDialog::setMouseType(int mouseType) { m_mouseType = mouseType; }

void KeySettingDialog::setButton(int button)
{
    m_button = button;
    // Limit on checked macro rows for this button and mouse type, enforced by
    // slot_CheckIsOutOfMacroCheckRange.
    m_maxMacroChecked = macroCheckLimit(button, m_mouseType);
    fillBasicFunctionList();
    const QString title = buttonTitle(button, m_mouseType);
    m_titleLabel->setText(title);
    setWindowTitle(title);
    // A lower limit than before can leave too many rows checked.
    slot_CheckIsOutOfMacroCheckRange();
}

void KeySettingDialog::fillBasicFunctionList()
{
    // Rebuilt from scratch on each setButton, so rows offered for an earlier button do not linger.
    m_basicList->clear();
    // Rows are chosen by item code, never by position: the values a row emits
    // come from its code whatever rows were left out before it.
    for (int code : offeredBasicFunctions(m_button, m_mouseType)) {
        const BasicFunction *row = basicFunctionByItemCode(code);
        auto *item = new QListWidgetItem(basicFunctionText(*row), m_basicList);
        item->setData(kItemCodeRole, code);
        item->setToolTip(item->text());
    }
}

// kShowNothing clears and hides the current-assignment label; its retained size keeps the layout
// still. Other types show the assignment text. For a key whose name is known, the key page is
// preloaded, so confirming unchanged sends the same key and modifiers again.
void KeySettingDialog::setTrueMouseValue(int changeType, int trueMouseValue, int modifyKey)
{
    if (changeType == kShowNothing) {
        m_currentLabel->clear();
        m_currentLabel->hide();
        return;
    }
    m_currentLabel->setText(assignmentText(changeType, trueMouseValue, modifyKey));
    m_currentLabel->show();
    // The controls start from what the button does now, not empty.
    if ((changeType == CT_Key || changeType == CT_KeyCombination) && !keyName(trueMouseValue).isEmpty()) {
        // Each box follows its bit: modifyKey ModCtrl|ModShift checks CTRL and SHIFT and unchecks
        // ALT and WIN. Checking a box also clears any restore choice through its toggled
        // connection.
        for (int bit : {int(ModCtrl), int(ModShift), int(ModAlt), int(ModWin)})
            modifierBox(bit)->setChecked(modifyKey & bit);
        m_keyValue = trueMouseValue;
        m_keyField->setText(keyName(trueMouseValue));
        // setPage comes after m_keyValue is set, so it styles the field as filled rather than
        // showing the placeholder.
        setPage(KeyPage);
    } else if (changeType == CT_Disabled) {
        // A disabled button only checks the disable box; every other type just shows its text.
        m_disableBox->setChecked(true);
    }
}

// Keeps only paths that exist and parse as valid macro files, compared in cleaned form. Only the
// first macro's folder is opened, so only macros in that folder can be checked here. Checking goes
// through macroRowToggled, which applies the limit set by setButton: with a limit of 1 and two
// macros from that folder, the first is checked and then unchecked again.
void KeySettingDialog::setCurrentMacros(const QStringList &paths)
{
    QStringList present;
    QStringList names;
    for (const QString &path : paths) {
        // Missing files are never passed to the parser.
        const MacroFileData macro = QFileInfo::exists(path) ? m_json->getMacroFile(path) : MacroFileData{};
        if (!macro.valid)
            continue;
        present << QDir::cleanPath(path);
        names << macro.name;
    }
    // With no valid macro, the label and pages stay as setTrueMouseValue left them.
    if (present.isEmpty())
        return;
    m_currentLabel->setText(uiText(kMacroNamedText).arg(names.join(QStringLiteral(", "))));
    m_currentLabel->show();
    // The folder is the parent of the first cleaned path, for example /m/a/x for /m/a/x/one.json,
    // matched against cleaned folder row paths.
    const QString folder = QFileInfo(present.first()).path();
    for (int i = 0; i < m_folderList->count(); ++i) {
        QListWidgetItem *item = m_folderList->item(i);
        if (QDir::cleanPath(item->data(kPathRole).toString()) != folder)
            continue;
        m_folderList->setCurrentItem(item);
        on_MacroTitleListWidget_itemClicked(item);
        break;
    }
    // Each remaining path is matched against every row; a path from another folder finds no row
    // and stays unchecked.
    for (const QString &path : qAsConst(present))
        for (int row = 0; row < m_macroList->count(); ++row)
            if (QDir::cleanPath(m_macroList->item(row)->data(kPathRole).toString()) == path)
                if (QCheckBox *box = macroRowCheckBox(row))
                    box->setChecked(true);
    setPage(MacroPage);
}

// Returns nullptr for anything but the four single modifier bits, so a combined value such as
// ModCtrl|ModShift finds no box.
QCheckBox *KeySettingDialog::modifierBox(int bit) const
{
    switch (bit) {
    case ModCtrl:
        return m_ctrlBox;
    case ModShift:
        return m_shiftBox;
    case ModAlt:
        return m_altBox;
    case ModWin:
        return m_winBox;
    default:
        return nullptr;
    }
}

// Answers -1 while m_pages is null, so no event is taken for key capture then.
int KeySettingDialog::currentPage() const { return m_pages ? m_pages->currentIndex() : -1; }

// ---- pages ----------------------------------------------------------------------

void KeySettingDialog::on_CloseBattaryButton_clicked()
{
    // Close and Cancel both end here, logging the close caption before rejecting.
    sendUiEvent(uiText(279));
    reject();
}

void KeySettingDialog::on_ConbinationKeyButton_clicked() { setPage(KeyPage); }
void KeySettingDialog::on_MarcoEditButton_clicked() { setPage(MacroPage); }
void KeySettingDialog::on_BasicFunctionButton_clicked() { setPage(BasicFunctionPage); }

// Out-of-range values are ignored. Checking the tab keeps the page buttons in step when the page
// is changed from code.
void KeySettingDialog::setPage(int type)
{
    if (type < KeyPage || type > BasicFunctionPage)
        return;
    m_pages->setCurrentIndex(type);
    if (QAbstractButton *b = m_pageButtons->button(type))
        b->setChecked(true);
    if (type == KeyPage) {
        // The empty property drives the placeholder style. With m_keyValue zero, the placeholder
        // text replaces the field; otherwise the field keeps the name set by its caller.
        m_keyField->setProperty("empty", m_keyValue == 0);
        if (m_keyValue == 0)
            m_keyField->setText(uiText(149));
        // Unpolish and polish make the style sheet reread the empty property.
        m_keyField->style()->unpolish(m_keyField);
        m_keyField->style()->polish(m_keyField);
        // Focus returns to the dialog so the next key press reaches event() even after a click
        // elsewhere.
        setFocus(Qt::OtherFocusReason);
    }
}

// ---- key capture ------------------------------------------------------------------

bool KeySettingDialog::event(QEvent *event)
{
    // Tab, Return and Escape are dialog keys; on the key page they are keys to capture.
    if (currentPage() == KeyPage) {
        // Accepting ShortcutOverride keeps any shortcut from taking the key, so it arrives as an
        // ordinary key press.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // captureKey returns true on every path, so on the key page no key press reaches QDialog's
        // own handling, including its Escape and Return behaviour.
        if (event->type() == QEvent::KeyPress && captureKey(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QDialog::event(event);
}

bool KeySettingDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The same capture for presses delivered to child widgets, which the filters from the
    // constructor and addMacroListWigetItem route here before the child sees them.
    if (currentPage() == KeyPage && watched->isWidgetType()) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && captureKey(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool KeySettingDialog::captureKey(QKeyEvent *event)
{
    event->accept();
    if (event->isAutoRepeat()) // a held key is one press; a held Shift must not flicker
        return true;
    m_keyNote->clear();
    // Only a bare Escape cancels; Escape with any modifier falls through to the capture below.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape cancels: a key taken in this dialog is dropped, and with none
        // taken the dialog closes, as Escape does everywhere else.
        if (m_keyValue == 0) {
            reject();
            return true;
        }
        // Clearing m_keyValue and calling setPage brings the placeholder back; the modifier boxes
        // keep their state.
        m_keyValue = 0;
        setPage(KeyPage);
        return true;
    }
    // The Qt event is turned into a virtual key so that it matches the values keyName names.
    const int vk = KxKeyMap::virtualKey(event);
    // Modifier keys never become the captured key. Each press flips its box, so pressing Ctrl
    // twice checks and then unchecks CTRL.
    switch (vk) {
    case kVkShift:
        setCheckBoxCheckState(m_shiftBox);
        return true;
    case kVkControl:
        setCheckBoxCheckState(m_ctrlBox);
        return true;
    case kVkMenu:
        setCheckBoxCheckState(m_altBox);
        return true;
    case kVkLeftWin:
    case kVkRightWin:
        setCheckBoxCheckState(m_winBox);
        return true;
    default:
        break;
    }
    const QString name = keyName(vk);
    // A key without a name could not be shown, and the mouse could not send it.
    if (vk == 0 || name.isEmpty()) {
        qDebug() << "KeySettingDialog: key without a name ignored" << event->key() << vk;
        m_keyNote->setText(uiText(742));
        return true;
    }
    // A new key replaces any restore choice and restyles the field as filled.
    m_keyValue = vk;
    clearRestoreChoice();
    m_keyField->setText(name);
    m_keyField->setProperty("empty", false);
    m_keyField->style()->unpolish(m_keyField);
    m_keyField->style()->polish(m_keyField);
    return true;
}

void KeySettingDialog::setCheckBoxCheckState(QCheckBox *box)
{
    if (box)
        box->setChecked(!box->isChecked());
}

// With CTRL and ALT checked this gives ModCtrl|ModAlt; with nothing checked it gives 0.
int KeySettingDialog::countModifyValue() const
{
    return (m_ctrlBox->isChecked() ? ModCtrl : 0) | (m_shiftBox->isChecked() ? ModShift : 0) |
           (m_altBox->isChecked() ? ModAlt : 0) | (m_winBox->isChecked() ? ModWin : 0);
}

// ---- OK and default -------------------------------------------------------------

void KeySettingDialog::on_OKButton_clicked()
{
    // While a choice waits for its answer, further OK presses and basic-row double-clicks do
    // nothing.
    if (m_awaitingAnswer)
        return; // one choice at a time
    // Precedence: the disable box beats a restore choice, which beats whatever the current page
    // holds.
    if (m_disableBox->isChecked()) {
        Q_EMIT sig_ButtonChangeToKey(m_button, 0, 0, CT_Disabled);
        sendOperationEvent(Ga::text(Ga::Remap), uiText(291));
        choiceSent();
        return;
    }
    // m_modifyValue here is whatever the last okOnKeyPage stored, or its initial value if none
    // ran.
    if (isRestoreChosen()) {
        // The key and modifier travel along but mean nothing with a restore.
        Q_EMIT sig_ButtonChangeToKey(m_button, uint(m_keyValue), uint(m_modifyValue), CT_Restore);
        sendOperationEvent(Ga::text(Ga::Remap), m_defaultButton->text());
        choiceSent();
        return;
    }
    bool emitted = false;
    // Each page helper returns true only once it has emitted a change.
    switch (currentPage()) {
    case KeyPage:
        emitted = okOnKeyPage();
        break;
    case MacroPage:
        emitted = okOnMacroPage();
        break;
    case BasicFunctionPage:
        emitted = setKeyToBasicFunction();
        break;
    default:
        break;
    }
    // Nothing chosen, or the choice was refused with a warning: stay open.
    if (emitted)
        choiceSent();
}

// Without m_waitForAnswer the dialog closes at once; with it, answerChoice decides later.
void KeySettingDialog::choiceSent()
{
    if (!m_waitForAnswer) {
        accept();
        return;
    }
    // Until the answer the choice stays on screen and cannot be sent twice.
    m_awaitingAnswer = true;
    m_okButton->setEnabled(false);
}

// Ignored unless a choice is pending, so a stray or repeated answer has no effect.
void KeySettingDialog::answerChoice(bool applied)
{
    if (!m_awaitingAnswer)
        return;
    m_awaitingAnswer = false;
    m_okButton->setEnabled(true);
    if (applied)
        accept();
    // Refused: everything the user chose is still selected, to change or cancel.
}

bool KeySettingDialog::isRestoreChosen() const { return m_defaultButton->isChecked(); }

void KeySettingDialog::clearRestoreChoice() { m_defaultButton->setChecked(false); }

// Modifiers alone are a valid choice: CTRL with no key sends key 0 and ModCtrl. Only when both are
// zero does OK do nothing.
bool KeySettingDialog::okOnKeyPage()
{
    m_modifyValue = countModifyValue();
    if (m_keyValue == 0 && m_modifyValue == 0)
        return false;
    Q_EMIT sig_ButtonChangeToKey(m_button, uint(m_keyValue), uint(m_modifyValue), CT_Key);
    const QString modifier = modifierName(m_modifyValue);
    const QString key = keyName(m_keyValue);
    // The analytics label joins the two names with " + " only when both exist; otherwise it holds
    // whichever one is present.
    QString label = modifier;
    if (!modifier.isEmpty() && !key.isEmpty())
        label += QStringLiteral(" + ");
    label += key;
    sendOperationEvent(Ga::text(Ga::RemapKey), label);
    return true;
}

bool KeySettingDialog::setKeyToBasicFunction()
{
    const QListWidgetItem *item = m_basicList->currentItem();
    if (!item)
        return false;
    // The row is looked up again by its stored code and rechecked against the current button and
    // mouse type before anything is sent.
    const BasicFunction *row = basicFunctionByItemCode(item->data(kItemCodeRole).toInt());
    if (!row || !isBasicFunctionOffered(row->itemCode, m_button, m_mouseType))
        return false;
    // The emitted button comes from the change, not from m_button.
    const ButtonChange c = basicFunctionChange(m_button, *row);
    Q_EMIT sig_ButtonChangeToKey(c.button, uint(c.trueValue), uint(c.modifyKey), c.changeType);
    sendOperationEvent(Ga::text(Ga::RemapFunction), basicFunctionText(*row));
    return true;
}

// Only the left button may take several macros. With more than one checked, every file must have
// at least one node, or a warning is raised and nothing is sent. With one checked, or for any
// other button, the first checked row in list order is written as a single macro after
// singleMacroWarning approves it.
bool KeySettingDialog::okOnMacroPage()
{
    QStringList paths;
    if (m_button == kLeftButton) {
        paths = getMacroListPath();
        if (paths.isEmpty())
            return false;
        if (paths.size() > 1) {
            for (const QString &path : paths) {
                if (m_json->getMacroNodeCount(path) == 0) {
                    Q_EMIT sig_ShowWarningDialog(kWarningEmptyMacroInList);
                    return false;
                }
            }
            Q_EMIT sig_WriteListMacro(paths);
            sendOperationEvent(Ga::text(Ga::RemapMacro), QString::number(paths.size()));
            return true;
        }
    }
    const QString path = getMacroSinglePath();
    if (path.isEmpty())
        return false;
    const MacroFileData macro = m_json->getMacroFile(path);
    // A non-zero warning code is shown, and the dialog stays open with the selection intact.
    const int warning = singleMacroWarning(m_button, m_mouseType, macro.macroType, macro.nodes.size());
    if (warning != 0) {
        Q_EMIT sig_ShowWarningDialog(warning);
        return false;
    }
    Q_EMIT sig_WriteSingleMacro(m_button, path);
    sendOperationEvent(Ga::text(Ga::RemapMacro), macro.name);
    return true;
}

void KeySettingDialog::on_BackToDefalutButton_clicked()
{
    // Selects (or deselects) the default; OK applies it.
    sendUiEvent(m_defaultButton->text());
    // Restore and disable exclude each other. Checking restore unchecks disable here, and checking
    // disable clears restore through its toggled connection. The blocker keeps this uncheck from
    // emitting toggled.
    if (m_defaultButton->isChecked()) {
        const QSignalBlocker block(m_disableBox);
        m_disableBox->setChecked(false);
    }
}

// ---- macro page ------------------------------------------------------------------

void KeySettingDialog::loadMacroTitleListWidget()
{
    // Called from the constructor; clearing the macro list first also empties m_checkOrder.
    deleteListWidgetAllItem(m_folderList);
    deleteListWidgetAllItem(m_macroList);
    const QDir dir(m_macroDirPath);
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The macro editor's own folder reads as what it is, in the user's language.
    const QString player = QFileInfo(playerMacroDirPath()).fileName();
    // Folders are listed by name. Only the one named like the player macro folder is shown under
    // translated text, and it keeps its real path in kPathRole.
    for (const QString &folder : folders)
        addMacroTitleWidgetItem(folder == player ? uiText(743) : folder, m_folderList, dir.filePath(folder));
    // No macro anywhere: say how to get one rather than show two empty lists.
    bool anyMacro = false;
    // Files are counted with the same filter used for macro rows, hidden files included and links
    // excluded.
    for (const QString &folder : folders)
        anyMacro = anyMacro || !QDir(dir.filePath(folder)).isEmpty(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // The path is shown with the platform's own separators.
    m_noMacroLabel->setText(uiText(379).arg(QDir::toNativeSeparators(QDir::cleanPath(m_macroDirPath))));
    m_macroPages->setCurrentIndex(anyMacro ? 0 : 1);
    // Open the first folder so that the macros are one click away.
    if (m_folderList->count() > 0) {
        // The player folder is preferred over the first row when present.
        QListWidgetItem *first = m_folderList->item(0);
        for (int i = 0; i < m_folderList->count(); ++i)
            if (QFileInfo(m_folderList->item(i)->data(kPathRole).toString()).fileName() == player)
                first = m_folderList->item(i);
        m_folderList->setCurrentItem(first);
        on_MacroTitleListWidget_itemClicked(first);
    }
}

void KeySettingDialog::addMacroTitleWidgetItem(QString text, QListWidget *listWidget, QString filePaths)
{
    if (!listWidget)
        return;
    auto *item = new QListWidgetItem(text, listWidget);
    item->setData(kPathRole, filePaths);
    item->setToolTip(text);
}

// Each row is an item holding the file path, plus a widget with a check box and a label. The
// filters are installed here because these widgets appear after the constructor's filter loop;
// without them, key presses on them would escape capture.
void KeySettingDialog::addMacroListWigetItem(QString text, QListWidget *listWidget, QString filePath)
{
    if (!listWidget)
        return;
    auto *item = new QListWidgetItem(listWidget);
    item->setData(kPathRole, filePath);
    item->setSizeHint(QSize(0, 32));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(10);
    auto *box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("MacroCheckBox"));
    box->setFocusPolicy(Qt::NoFocus);
    auto *label = new QLabel(row);
    // Names longer than 300 pixels are cut with an ellipsis; the tooltip keeps the full name.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 300));
    label->setToolTip(text);
    layout->addWidget(box);
    layout->addWidget(label, 1);
    listWidget->setItemWidget(item, row);
    row->installEventFilter(this);
    box->installEventFilter(this);
    label->installEventFilter(this);
    // The lambda keeps the box pointer, the same pointer stored in m_checkOrder.
    connect(box, &QCheckBox::toggled, this, [this, box](bool checked) { macroRowToggled(box, checked); });
}

void KeySettingDialog::deleteListWidgetAllItem(QListWidget *listWidget)
{
    if (!listWidget)
        return;
    if (listWidget == m_macroList)
        m_checkOrder.clear(); // the rows (and their boxes) go away with the list
    listWidget->clear();
}

// Rebuilds the macro list for one folder. Checked rows in the previous folder are dropped with it,
// so checks never span folders.
void KeySettingDialog::on_MacroTitleListWidget_itemClicked(QListWidgetItem *item)
{
    deleteListWidgetAllItem(m_macroList);
    if (!item)
        return;
    const QDir folder(item->data(kPathRole).toString());
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &file : files) {
        const QString path = folder.filePath(file);
        addMacroListWigetItem(m_json->getMacroName(path), m_macroList, path);
    }
    // An empty folder gets one flag-less row holding only a label. Having no check box, it is
    // skipped by macroRowCheckBox and so by every count and path query.
    if (files.isEmpty()) {
        auto *item = new QListWidgetItem(m_macroList);
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(0, 40));
        auto *label = new QLabel(uiText(150));
        label->setObjectName(QStringLiteral("MacroEmptyLabel"));
        label->setWordWrap(true);
        label->setContentsMargins(8, 0, 8, 0);
        m_macroList->setItemWidget(item, label);
    }
}

// nullptr for an out-of-range row, a row without a widget, or the empty-folder label row.
QCheckBox *KeySettingDialog::macroRowCheckBox(int row) const
{
    QListWidgetItem *item = m_macroList->item(row);
    if (!item)
        return nullptr;
    QWidget *w = m_macroList->itemWidget(item);
    return w ? w->findChild<QCheckBox *>() : nullptr;
}

// m_checkOrder lists checked boxes oldest first; removeAll before append moves a re-checked box to
// the end without duplicates. With a limit of 2, checking A, B, C makes the order A, B, C, then
// the limit check unchecks A, leaving B and C.
void KeySettingDialog::macroRowToggled(QCheckBox *box, bool checked)
{
    m_checkOrder.removeAll(box);
    if (checked) {
        m_checkOrder.append(box);
        clearRestoreChoice();
    }
    slot_CheckIsOutOfMacroCheckRange();
}

void KeySettingDialog::slot_CheckIsOutOfMacroCheckRange()
{
    while (m_checkOrder.size() > m_maxMacroChecked)
        removeFirstSelectedStaeInFormList();
}

// The box is taken out of the order before unchecking, and its signals are blocked, so
// macroRowToggled does not run for it. The signal tells listeners one row was pushed out.
void KeySettingDialog::removeFirstSelectedStaeInFormList()
{
    if (m_checkOrder.isEmpty())
        return;
    QCheckBox *first = m_checkOrder.takeFirst();
    const QSignalBlocker block(first); // already taken out of the order
    first->setChecked(false);
    Q_EMIT sig_SetFirstOneUnchecked();
}

// Counts the boxes themselves rather than m_checkOrder.
int KeySettingDialog::countMacroCheckedNumber() const
{
    int n = 0;
    for (int row = 0; row < m_macroList->count(); ++row)
        if (QCheckBox *box = macroRowCheckBox(row))
            n += box->isChecked() ? 1 : 0;
    return n;
}

void KeySettingDialog::slot_SetMacroListWidgetItemSelected(int row)
{
    QCheckBox *box = macroRowCheckBox(row);
    // A click on the row text adds a check only below the limit; at the limit the click is
    // ignored, while unchecking is always allowed.
    if (!box)
        return;
    // At the limit, clicking a row's text does not push another row out.
    if (!box->isChecked() && countMacroCheckedNumber() >= m_maxMacroChecked)
        return;
    setCheckBoxCheckState(box);
}

void KeySettingDialog::on_MacroNameListWidget_itemClicked(QListWidgetItem *item)
{
    if (item)
        slot_SetMacroListWidgetItemSelected(m_macroList->row(item));
}

// The first checked row in list order, not the first one checked.
QString KeySettingDialog::getMacroSinglePath() const
{
    const QStringList paths = getMacroListPath();
    return paths.isEmpty() ? QString() : paths.first();
}

// Paths in row order; empty when nothing is checked.
QStringList KeySettingDialog::getMacroListPath() const
{
    QStringList paths;
    for (int row = 0; row < m_macroList->count(); ++row) {
        QCheckBox *box = macroRowCheckBox(row);
        if (box && box->isChecked())
            paths << m_macroList->item(row)->data(kPathRole).toString();
    }
    return paths;
}

// ---- misc --------------------------------------------------------------------------

void KeySettingDialog::mousePressEvent(QMouseEvent *event)
{
    // The dialog has no frame: dragging its background moves it.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove())
        return;
    // Reached for other buttons, when there is no window handle, or when the window system cannot
    // start a move.
    QDialog::mousePressEvent(event);
}

void KeySettingDialog::sendOperationEvent(const QString &action, const QString &label)
{
    // Operation events use the given action and label, with the normal-screen text as the last
    // field.
    Q_EMIT sig_SendEventMessageToGA(Ga::text(Ga::OperationCategory), action, label, Ga::text(Ga::ScreenNormal));
}

void KeySettingDialog::sendUiEvent(const QString &caption)
{
    // UI events derive the action from the caption and fill both the label and the last field with
    // the normal-screen text.
    Q_EMIT sig_SendEventMessageToGA(Ga::text(Ga::UiCategory), Ga::buttonAction(caption), Ga::text(Ga::ScreenNormal),
                                    Ga::text(Ga::ScreenNormal));
}
