#include "app/titlewidget.h"

#include "model/mousetype.h"
#include "storage/language.h"
#include "widgets/windowdrag.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {
const char kPickerStyle[] = R"(
QComboBox#DevicePicker {
    background: #0f1216; color: #d7dde5; border: 1px solid #343c47; border-radius: 4px;
    padding: 0 6px 0 8px; font-size: 12px;
}
QComboBox#DevicePicker:hover { border-color: #40C5DD; }
QComboBox#DevicePicker::drop-down { border: none; width: 18px; }
QComboBox#DevicePicker::down-arrow { image: url(:/picture/picture/ui/chevron_down.png); width: 9px; height: 9px; }
QComboBox#DevicePicker::down-arrow:hover { image: url(:/picture/picture/ui/chevron_down_hl.png); }
QComboBox#DevicePicker QAbstractItemView {
    background: #1b1f26; color: #d7dde5; border: 1px solid #343c47;
    selection-background-color: #2b8fa1; outline: none;
}
)";
} // namespace

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleWidget"));
    setFixedSize(820, 125);
    new WindowDrag(this);

    // Under the model's logo, above the page buttons.
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("DevicePicker"));
    m_picker->setStyleSheet(QString::fromLatin1(kPickerStyle));
    m_picker->setGeometry(28, 62, 150, 22);
    m_picker->setToolTip(uiText(397));
    m_picker->setAccessibleName(uiText(397));
    m_picker->hide();
    connect(m_picker, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const uint pid = m_picker->itemData(index).toUInt();
        if (pid && pid != m_current)
            Q_EMIT deviceChosen(pid);
    });
}

QString TitleWidget::deviceName(uint pid)
{
    bool receiver = false;
    const ModelInfo *model = pid <= 0xFFFF ? modelByProductId(USHORT(pid), &receiver) : nullptr;
    if (!model)
        return QStringLiteral("%1").arg(pid, 4, 16, QLatin1Char('0'));
    const QString name = QString::fromLatin1(model->name);
    return receiver ? uiText(396).arg(name) : name;
}

void TitleWidget::setDevices(const QList<uint> &pids)
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (uint pid : pids)
        m_picker->addItem(deviceName(pid), pid);
    selectCurrent();
    m_picker->setVisible(pids.size() > 1);
}

void TitleWidget::setCurrentDevice(uint pid)
{
    m_current = pid;
    selectCurrent();
}

void TitleWidget::selectCurrent()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->setCurrentIndex(m_picker->findData(m_current));
}
