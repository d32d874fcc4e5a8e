#include "widgets/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDrag::WindowDrag(QWidget *handle) : QObject(handle), m_handle(handle) { handle->installEventFilter(this); }

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // a second click may start a drag as well
        return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (m_dragging && (move->buttons() & Qt::LeftButton))
            m_handle->window()->move(move->globalPos() - m_pressOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return false;
    default:
        return false;
    }
}

bool WindowDrag::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QWidget *top = m_handle->window();
    // Window systems that place windows themselves (Wayland, most X11 window
    // managers) move a frameless window only through their own move request.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        m_dragging = false;
        return true;
    }
    m_pressOffset = event->globalPos() - top->pos();
    m_dragging = true;
    return true;
}
