#include "app/titlewidget.h"

#include <QMouseEvent>
#include <QWindow>

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleWidget"));
    setFixedSize(820, 125);
}

void TitleWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QWidget *top = window();
    // Window systems that place windows themselves (Wayland, most X11 window
    // managers) move a frameless window only through their own move request.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        m_dragging = false;
        return;
    }
    m_pressOffset = event->globalPos() - top->pos();
    m_dragging = true;
}

void TitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPos() - m_pressOffset);
}

void TitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
