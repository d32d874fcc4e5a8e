#pragma once
// A desktop's settings tools (gsettings, kreadconfig5/6, kwriteconfig5/6) kept
// in memory: tests choose which tools are "installed", preset values, and see
// what was written, without touching the machine's desktop.
#include "platform/pointersettings.h"

#include <QMap>
#include <QSet>
#include <QStringList>

class FakeDesktopSettings : public DesktopSettingsStore
{
public:
    explicit FakeDesktopSettings(const QStringList &installed = {}) : m_installed(installed) {}

    bool has(const QString &program) const override { return m_installed.contains(program); }
    bool run(const QString &program, const QStringList &arguments, QString *output) override;

    // Values by "schema/key" (gsettings) or "file/group/key" (KDE tools), as the tool prints them.
    QMap<QString, QString> values;
    // Every call, "program arg arg ...".
    QStringList calls;
    // When set, every call fails as a broken tool would.
    bool failing = false;

private:
    QStringList m_installed;
};
