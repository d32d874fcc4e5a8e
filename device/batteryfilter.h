#pragma once
// Smooths the battery readings of a wireless mouse: the raw level jumps by a
// few percent between readings, and a shown value should not.
#include "platform/wintypes.h"

#include <QList>
#include <optional>

class BatteryFilter
{
public:
    static constexpr DWORD kNoReading = 103;

    // Back to settling: the next readings must agree before a value is shown.
    void reset();
    void setSettling() { m_settling = true; }
    bool isSettling() const { return m_settling; }
    // Takes one reading; returns the level to show, or nothing.
    // Charging states (101..103) are shown as they come.
    std::optional<DWORD> feed(DWORD value);

private:
    bool m_settling = true;
    int m_oldest = 0, m_middle = 0, m_newest = 0;
    int m_accepted = 0;
    QList<int> m_outliers;
};
