#pragma once
// The title strip: pressing and dragging it moves the frameless window. When
// more than one supported mouse is present it also holds the picker that
// chooses which one the window configures (hidden with one mouse or none).
#include <QList>
#include <QWidget>

class QComboBox;

class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget *parent = nullptr);

    QComboBox *devicePicker() const { return m_picker; }
    // The entry text of a product id: the model's name, marked when it is a receiver.
    static QString deviceName(uint pid);

public Q_SLOTS:
    // The supported mice present, by product id; the picker shows from two on.
    void setDevices(const QList<uint> &pids);
    // The mouse the window has open (0: none); selected in the picker without a signal.
    void setCurrentDevice(uint pid);

Q_SIGNALS:
    // The user picked another mouse.
    void deviceChosen(uint pid);

private:
    void selectCurrent();

    QComboBox *m_picker = nullptr;
    uint m_current = 0;
};
