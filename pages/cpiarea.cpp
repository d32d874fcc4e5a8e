#include "pages/cpiarea.h"

#include "pages/cpiform.h"
#include "storage/gearhandle.h"

#include <QDebug>
#include <limits>

CPIArea::CPIArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CPIArea"));
    setFixedSize(CPIForm::RowWidth, (LevelCount - 1) * RowPitch + CPIForm::RowHeight);
    for (int level = 0; level < LevelCount; ++level) {
        auto *form = new CPIForm(this, level);
        form->move(0, level * RowPitch);
        m_forms.insert(level, form);
        connect(form, &CPIForm::sig_CheckIsLastOneCpi, this, &CPIArea::slot_CheckIsLastOneCpi);
        connect(form, &CPIForm::sig_CurrentCPIValue, this, &CPIArea::slot_ChangeCPIValueOnMouse);
        connect(form, &CPIForm::sig_CpiSliderChange, this, &CPIArea::sig_CpiSliderChange);
        connect(form, &CPIForm::sig_GearCurrentValueChanged, this, &CPIArea::sig_GearCurrentValueChanged);
    }
}

CPIArea::~CPIArea() = default;

void CPIArea::setMouseType(int type)
{
    m_mouseType = type;
    m_list.clear();
    for (CPIForm *form : qAsConst(m_forms)) {
        form->setMouseType(type);
        form->setIsChangeable(true);
        form->setIsCheckState(false);
    }
}

QList<DWORD> CPIArea::cpiList() const
{
    const int size = m_list.isEmpty() ? LevelCount : m_list.size();
    QList<DWORD> list;
    list.reserve(size);
    for (int i = 0; i < size; ++i) {
        const CPIForm *form = m_forms.value(i);
        if (!form)
            list.append(m_list.value(i));
        else if (form->isChangeable() && form->isCheckState())
            list.append(DWORD(form->returnValue()));
        else
            list.append(0);
    }
    return list;
}

void CPIArea::setGearCurrentValues(const QList<int> &values)
{
    for (int i = 0; i < LevelCount && i < values.size(); ++i)
        m_forms.value(i)->setGearCurrentValue(values.at(i));
}

void CPIArea::setGearState(const QJsonObject &gear)
{
    QList<int> values;
    for (int level = 0; level < LevelCount; ++level)
        values.append(GearHandle::getGearCurrentValue(gear, level));
    setGearCurrentValues(values);
}

void CPIArea::slot_SetCpidListValueOnPage(const QList<DWORD> &list)
{
    if (list.isEmpty()) {
        // Nothing was read; the rows keep what they show.
        qDebug() << "slot_SetCpidListValueOnPage empty list";
        return;
    }
    m_list = list;
    for (int level = 0; level < LevelCount; ++level) {
        CPIForm *form = m_forms.value(level);
        const bool present = level < list.size();
        form->setIsChangeable(present);
        const DWORD raw = present ? list.at(level) : 0;
        const int value = raw > DWORD(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(raw);
        form->setCPIValue(value, value != 0);
    }
}

void CPIArea::slot_CheckIsLastOneCpi(int level, int value)
{
    CPIForm *touched = m_forms.value(level);
    if (!touched)
        return;
    QList<int> states;
    int enabled = 0;
    for (const CPIForm *form : qAsConst(m_forms)) {
        const bool on = form->isChangeable() && form->isCheckState();
        states.append(on ? 1 : 0);
        enabled += on ? 1 : 0;
    }
    // Levels past the rows still count when the mouse has them on.
    for (int i = LevelCount; i < m_list.size(); ++i)
        enabled += m_list.at(i) != 0 ? 1 : 0;
    qDebug() << "slot_CheckIsLastOneCpi" << states << enabled;
    // The touched row is already off: only when nothing else is on would the
    // mouse be left without a level, so it comes straight back.
    if (enabled == 0) {
        qDebug() << "CPIForm setCPIValue" << level << value;
        touched->setCPIValue(value, true);
        return;
    }
    slot_ChangeCPIValueOnMouse(level, value);
}

void CPIArea::slot_ChangeCPIValueOnMouse(int level, int value)
{
    // Only the touched level changes: the others go back exactly as read (or as
    // last sent), even a value the row cannot show on its grid.
    QList<DWORD> list = m_list.isEmpty() ? cpiList() : m_list;
    const CPIForm *form = m_forms.value(level);
    if (form && level < list.size())
        list[level] = (form->isChangeable() && form->isCheckState() && value > 0) ? DWORD(value) : 0;
    m_list = list;
    qDebug() << "slot_ChangeCPIValueOnMouse" << level << value << list;
    // One message for the whole action: the gear state's owner learns from it
    // which level is off (so it stays in its place when family A, which keeps
    // only the levels that are on, is read again) and what the level keeps.
    // Separate messages let an answer to the first overwrite the second.
    Q_EMIT sig_ChangeCPIListValue(list, form ? level : -1, form ? form->gearCurrentValue() : 0);
}
