/*
 * Hotspot button for one mouse button on the model picture. It shows either the button's title or
 * its current assignment. m_unchanged picks between the factory look and the changed look;
 * setButtonTrueValue can only clear it, and setMouseButtonStyleSheetIsOriginal sets it from its
 * argument and wipes the stored assignment and macro names. A click emits the stored change type,
 * true value and modifier, -1 each after a reset. Entering and leaving emit sig_ShowMouseLeftLabel
 * with the button number. Every state change ends in updateCaption, which also reruns on resize
 * because its width test depends on the width.
 */
#include "pages/mypushbutton.h"

#include "model/mousetype.h"
#include "protocol/keycatalogue.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "widgets/textfit.h"

#include <QDebug>
#include <QFont>

namespace {
// Picture folder of each button group's hotspots.
struct GroupRow {
    ButtonGroup group;
    const char *folder;
};
// One row per button group; hotspotGroup scans it in order.
const GroupRow kGroups[] = {
    {ButtonGroup::KX420, "kx420"}, {ButtonGroup::KX510, "kx510"}, {ButtonGroup::KX410, "kx410"},
    {ButtonGroup::RA440, "ra440"}, {ButtonGroup::KX520, "kx520"}, {ButtonGroup::KX530, "kx530"},
};

// Left padding clears the edge marker of the pictures.
const char kStyle[] = R"(
QPushButton {
    border-image: url(:/picture/picture/hotspot/%1/%2.png);
    color: %3; font-size: 13px; text-align: left; padding: 0 10px 0 16px; outline: none;
}
QPushButton:hover { border-image: url(:/picture/picture/hotspot/%1/%2_hl.png); color: %4; }
QPushButton:pressed { color: #40C5DD; }
)";
// "Macro: %1", the names of the macros on the button.
constexpr int kMacroNamedText = 757;
} // namespace

MyPushButton::MyPushButton(int button, QWidget *parent) : QPushButton(parent), m_button(button)
{
    setObjectName(QStringLiteral("MouseButton_%1").arg(button));
    setFocusPolicy(Qt::NoFocus);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QFont f(QStringLiteral("Source Han Sans CN"));
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    resize(kWidth, kHeight);
    connect(this, &QPushButton::clicked, this, &MyPushButton::slot_SendShowKeySettingMessage);
    restyle();
    updateCaption();
}

MyPushButton::~MyPushButton() = default;

// Empty when the model type is unknown or its button group has no row; the style path then gets an
// empty folder.
QString MyPushButton::hotspotGroup(int mouseType)
{
    const ModelInfo *model = modelByType(mouseType);
    for (const GroupRow &row : kGroups)
        if (model && row.group == model->buttons)
            return QString::fromLatin1(row.folder);
    return QString();
}

void MyPushButton::setMouseType(int mouseType)
{
    m_mouseType = mouseType;
    restyle();
    updateCaption();
}

void MyPushButton::setButtonTrueValue(int changeType, int trueMouseValue, int modifyKeyValue)
{
    qDebug() << "setButtonTrueValue changeType buttonTrueValue modifyKeyValue" << changeType << trueMouseValue
             << modifyKeyValue;
    m_changeType = changeType;
    m_trueValue = trueMouseValue;
    m_modifyKey = modifyKeyValue;
    // The mouse reports only buttons that differ from their factory function
    // (a configuration load reports them without a separate "changed" notice).
    if (changeType != KeyCatalogue::kShowNothing && m_unchanged) {
        m_unchanged = false;
        restyle();
    }
    updateCaption();
}

void MyPushButton::setMacroNames(const QStringList &names)
{
    m_macroNames = names;
    updateCaption();
}

void MyPushButton::setMouseButtonStyleSheetIsOriginal(bool state)
{
    qDebug() << "setMouseButtonStyleSheetIsOriginal" << m_button << state;
    m_unchanged = state;
    m_macroNames.clear();
    // After a reset a click sends -1 for the change type, true value and modifier.
    m_changeType = -1;
    m_trueValue = -1;
    m_modifyKey = -1;
    restyle();
    updateCaption();
}

void MyPushButton::slot_SendShowKeySettingMessage()
{
    Q_EMIT sig_ShowKeySettingDialog(m_button, m_changeType, m_trueValue, m_modifyKey);
}

QString MyPushButton::title() const { return KeyCatalogue::buttonTitle(m_button, m_mouseType); }

void MyPushButton::refreshCaption() { updateCaption(); }

void MyPushButton::enterEvent(QEvent *event)
{
    QPushButton::enterEvent(event);
    Q_EMIT sig_ShowMouseLeftLabel(true, m_button);
}

void MyPushButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    Q_EMIT sig_ShowMouseLeftLabel(false, m_button);
}

void MyPushButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    updateCaption();
}

void MyPushButton::restyle()
{
    // The hover rule appends _hl to the same picture name, so key_btn becomes key_btn_hl.
    const QString picture = m_unchanged ? QStringLiteral("key_btn") : QStringLiteral("key_btn_changed");
    const QString text = m_unchanged ? QStringLiteral("#c3cad3") : QStringLiteral("#8fe3f1");
    const QString hover = m_unchanged ? QStringLiteral("#f2f5f8") : QStringLiteral("#c9f3fa");
    // %1 is the group folder, %2 the picture name, %3 the text colour and %4 the hover text
    // colour.
    setStyleSheet(QString::fromLatin1(kStyle).arg(hotspotGroup(m_mouseType), picture, text, hover));
}

void MyPushButton::updateCaption()
{
    const QString name = title();
    QString assignment =
        m_unchanged ? QString() : KeyCatalogue::assignmentText(m_changeType, m_trueValue, m_modifyKey).simplified();
    if (!m_unchanged && m_changeType == CT_Macro && !m_macroNames.isEmpty())
        assignment = uiText(kMacroNamedText).arg(m_macroNames.join(QStringLiteral(", ")));
    m_caption = assignment.isEmpty() ? name : assignment;
    // The name is what tells macros apart: when "Macro: name" is cut, the name
    // alone (the tool tip and the changed look still say it is a macro).
    const QString names = m_macroNames.join(QStringLiteral(", "));
    // For example, if "Macro: Reload, Jump" is wider than the button, the caption becomes "Reload,
    // Jump".
    if (!m_unchanged && m_changeType == CT_Macro && !names.isEmpty() &&
        TextFit::buttonWidthFor(this, m_caption) > width())
        m_caption = names;
    TextFit::setButtonText(this, m_caption);
    // The tool tip names the button as well, which a changed caption does not.
    setToolTip(assignment.isEmpty() ? name : name + QStringLiteral(" \u2013 ") + assignment);
}
