#pragma once
// The look and the parts shared by the pages built of dark panels (cloud
// page, support page): one accent colour, headings and notes, a filled main
// button and an outlined secondary one.
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace PanelPage {
// The shared style sheet; a page appends its own rules and sets the whole on itself.
QString styleSheet(const QString &pageName);
// A wrapping label; role "heading", "note" or "version" picks its style.
QLabel *label(const QString &text, const char *role = nullptr);
// A button whose caption is UI text `caption`, fitted to it.
QPushButton *button(const QString &name, int caption, bool secondary = false);
// A panel: a framed, filled box for a group of rows.
QWidget *panel(const QString &name);
} // namespace PanelPage
