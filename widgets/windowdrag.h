#pragma once
// Moving the frameless main window by pressing the left button on a widget and
// dragging (the title strip, and the need-device cover that hides it).
#include <QObject>
#include <QPoint>

class QMouseEvent;
class QWidget;

class WindowDrag : public QObject
{
    Q_OBJECT
public:
    // Watches `handle`'s own mouse events (and those its children pass on to
    // it); the handle owns the helper.
    explicit WindowDrag(QWidget *handle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool press(QMouseEvent *event);

    QWidget *m_handle;
    QPoint m_pressOffset;
    bool m_dragging = false;
};
