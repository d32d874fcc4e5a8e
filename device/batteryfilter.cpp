/*
 * Smooths battery levels: while settling, a reading is shown only once three in a row differ
 * stepwise by under 2; afterwards, changes under 3 are ignored and larger ones collected until
 * five, which set the new level. Readings above 100 pass straight through.
 */
#include "device/batteryfilter.h"

#include <QDebug>
#include <algorithm>
#include <cstdlib>

void BatteryFilter::reset()
{
    m_settling = true;
    m_oldest = m_middle = m_newest = 0;
    m_outliers.clear();
}

std::optional<DWORD> BatteryFilter::feed(DWORD value)
{
    qDebug() << "FilterTheQuantityOfElectricCharge" << value;
    // States are not levels: a change from charging (101) to charged (102) must
    // show even though the numbers differ by one.
    if (value > 100)
        return value;
    const int v = int(value);
    if (m_settling) {
        m_oldest = m_middle;
        m_middle = m_newest;
        m_newest = v;
        // Three zero readings report kNoReading rather than a level of 0.
        if (m_oldest == 0 && m_middle == 0 && m_newest == 0)
            return kNoReading;
        if (std::abs(m_middle - m_oldest) < 2 && std::abs(m_newest - m_middle) < 2) {
            m_accepted = v;
            m_settling = false;
            m_outliers.clear();
            qDebug() << "+++FilterTheQuantityOfElectricCharge getCorrectValue+++" << m_oldest << m_middle << m_newest;
            return DWORD(v);
        }
        return std::nullopt;
    }
    const int d = v - m_accepted;
    // Only an exact return to the accepted level discards collected outliers; a reading 1 or 2
    // away keeps them.
    if (d == 0) {
        m_outliers.clear();
        return std::nullopt;
    }
    if (std::abs(d) < 3)
        return std::nullopt;
    m_outliers.append(v);
    qDebug() << "Now filter times is " << m_outliers.size();
    qDebug() << "Now current battery value is" << m_accepted;
    if (m_outliers.size() < 5)
        return std::nullopt;
    std::sort(m_outliers.begin(), m_outliers.end(), std::greater<int>());
    // The fourth largest of five, e.g. 60,58,57,55,50 gives 55.
    m_accepted = m_outliers.at(3);
    m_outliers.clear();
    return DWORD(m_accepted);
}
