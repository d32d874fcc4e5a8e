#pragma once
// One model tile of the firmware update dialog: the model's picture, its name
// and a button that picks it. Picking tells the dialog (sig_OtherMouseBeGray),
// which then greys the other tiles.
#include <QWidget>

class QLabel;
class QPushButton;

class MouseWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 150;

    explicit MouseWidget(int mouseType, QWidget *parent = nullptr);

    int mouseType() const { return m_mouseType; }
    // The picked tile is outlined; a grey one is dimmed (and, when the model
    // may not be changed, cannot be picked).
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setGray(bool gray, bool pickable);
    bool isGray() const { return m_gray; }
    QPushButton *selectButton() const { return m_selectButton; }

Q_SIGNALS:
    void sig_OtherMouseBeGray(int mouseType);

public Q_SLOTS:
    void on_selectButton_clicked();

private:
    void restyle();

    int m_mouseType;
    bool m_selected = false;
    bool m_gray = false;
    QLabel *m_picture = nullptr;
    QLabel *m_name = nullptr;
    QPushButton *m_selectButton = nullptr;
};
