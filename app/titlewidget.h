#pragma once
// The title strip: pressing and dragging it moves the frameless window.
#include <QWidget>

class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget *parent = nullptr);
};
