#include "app/titlewidget.h"

#include "widgets/windowdrag.h"

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleWidget"));
    setFixedSize(820, 125);
    new WindowDrag(this);
}
