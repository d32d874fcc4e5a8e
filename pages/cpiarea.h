#pragma once
// The column of CPI level rows of the main settings page. It shows the CPI
// list read from the mouse, keeps at least one level on, and turns every
// committed change into the whole CPI list for the device (0 = level off).
#include "platform/wintypes.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWidget>

class CPIForm;

class CPIArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LevelCount = 7;
    static constexpr int RowPitch = 34;

    explicit CPIArea(QWidget *parent = nullptr);
    ~CPIArea() override;

    CPIForm *form(int level) const { return m_forms.value(level); }
    const QMap<int, CPIForm *> &forms() const { return m_forms; }

    void setMouseType(int type);
    int mouseType() const { return m_mouseType; }
    // The CPI list as the rows show it now, as long as the list last read
    // from the mouse (levels past the seventh row are kept as read).
    QList<DWORD> cpiList() const;
    // "GearCurrentValue" of levels 0..6 from the gear state.
    void setGearCurrentValues(const QList<int> &values);
    // The same from a copy of the gear state object (its owner keeps the original).
    void setGearState(const QJsonObject &gear);

Q_SIGNALS:
    // One user action, whole: the list to send, the touched level (on when
    // its entry is not 0) and the value that level keeps while it is off.
    void sig_ChangeCPIListValue(QList<DWORD> list, int level, int keptValue);
    void sig_CpiSliderChange(bool type);
    // Every change of a level's kept value, also one a user's action already
    // carries in its list message (CPIForm::isCommitting tells them apart).
    void sig_GearCurrentValueChanged(int level, int value);

public Q_SLOTS:
    void slot_SetCpidListValueOnPage(const QList<DWORD> &list);
    void slot_CheckIsLastOneCpi(int level, int value);
    void slot_ChangeCPIValueOnMouse(int level, int value);

private:
    int m_mouseType = 0;
    QMap<int, CPIForm *> m_forms;
    QList<DWORD> m_list; // last list read from or sent to the mouse
};
