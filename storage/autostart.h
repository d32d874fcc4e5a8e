#pragma once
// The desktop's autostart entry (XDG autostart): when the user asks for it,
// kxconfig starts hidden in the tray at log-in. The mouse keeps its settings
// by itself, so many users only want the tray; nobody gets it unasked.
#include <QString>

namespace KxAutostart {
// "<XDG_CONFIG_HOME>/autostart/org.kxconfig.KxConfig.desktop"
QString entryPath();
// True when our entry is there and not switched off by the desktop ("Hidden=true").
bool isEnabled();
// Writes (program started with "--minimized") or removes the entry. False,
// with *error set, when that failed; the previous state is then unchanged.
bool setEnabled(bool enabled, const QString &programPath, QString *error);
// The entry's text for a program path (quoted as the desktop entry rules ask).
QByteArray entryText(const QString &programPath);
} // namespace KxAutostart
