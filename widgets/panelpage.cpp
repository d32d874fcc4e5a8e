/*
 * Builds the parts of the dark panel pages: a style sheet that matches widgets by the page's
 * object name and by the dynamic properties "panel", "role" and "secondary", and factory functions
 * that create parentless widgets already carrying those properties, so the sheet styles them once
 * the page sets it. The caller must put each widget into a layout or give it a parent.
 */
#include "widgets/panelpage.h"

#include "storage/language.h"
#include "widgets/textfit.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace PanelPage {
QString styleSheet(const QString &pageName)
{
    // Only the page background is tied to the page name; the property rules apply to any
    // descendant. For example, "cloudPage" gives "QWidget#cloudPage { background: #15181d; }"
    // followed by the shared rules.
    return QStringLiteral("QWidget#%1 { background: #15181d; }").arg(pageName) + QLatin1String(R"(
QWidget[panel="true"] { background: #1b1f26; border: 1px solid #2a313b; border-radius: 8px; }
QLabel { color: #d7dde5; font-size: 13px; background: transparent; }
QLabel[role="heading"] { color: #f2f5f8; font-size: 16px; font-weight: 600; }
QLabel[role="note"] { color: #9aa4b1; font-size: 12px; }
QLabel[role="version"] { color: #d7dde5; font-size: 14px; }
QPushButton {
    background: #40C5DD; color: #0c1a1e; border: none; border-radius: 5px; font-size: 14px; font-weight: 600;
    min-height: 38px; padding: 0 18px;
}
QPushButton:hover { background: #5fd3e8; }
QPushButton:disabled { background: #2b5963; color: #7d9aa0; }
QPushButton[secondary="true"] { background: transparent; color: #40C5DD; border: 1px solid #40C5DD; }
QPushButton[secondary="true"]:hover { background: #1d2b33; }
QPushButton[secondary="true"]:disabled { color: #4f6a70; border-color: #2b3c40; background: transparent; }
)");
}

QLabel *label(const QString &text, const char *role)
{
    auto *l = new QLabel(text);
    // A null role leaves the property unset, so only the plain QLabel rule applies.
    if (role)
        l->setProperty("role", role);
    l->setWordWrap(true);
    return l;
}

QPushButton *button(const QString &name, int caption, bool secondary)
{
    auto *b = new QPushButton;
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // With auto-default off, Enter inside a dialog does not press this button merely because it
    // has focus.
    b->setAutoDefault(false);
    if (secondary)
        b->setProperty("secondary", true);
    // The caption is elided against the button's width at this moment, and the full caption goes
    // to the tool tip.
    TextFit::setButtonText(b, uiText(caption));
    return b;
}

QWidget *panel(const QString &name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    w->setProperty("panel", true);
    // A plain QWidget paints no style-sheet background or border without this attribute, so the
    // panel rule would draw nothing.
    w->setAttribute(Qt::WA_StyledBackground, true);
    return w;
}
} // namespace PanelPage
