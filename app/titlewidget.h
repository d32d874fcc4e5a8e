#pragma once
// The title strip: pressing and dragging it moves the frameless window. When
// more than one supported mouse is present it also holds the picker that
// chooses which one the window configures (hidden with one mouse or none),
// and the language picker: the languages by their own names, and the system's.
#include <QList>
#include <QWidget>

class QComboBox;

class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget *parent = nullptr);

    QComboBox *devicePicker() const { return m_picker; }
    QComboBox *languagePicker() const { return m_languagePicker; }
    // The entry text of a product id: the model's name, marked when it is a receiver.
    static QString deviceName(uint pid);

public Q_SLOTS:
    // The supported mice present, by product id; the picker shows from two on.
    // A regular sans family that writes the script of text (Chinese, Korean),
    // empty for text the interface font writes anyway.
    static QString regularFamilyFor(const QString &text);
    void setDevices(const QList<uint> &pids);
    // The mouse the window has open (0: none); selected in the picker without a signal.
    void setCurrentDevice(uint pid);

Q_SIGNALS:
    // The user picked another mouse.
    void deviceChosen(uint pid);
    // The user picked another language: a code, or empty for the system's.
    void languageChosen(const QString &code);

private:
    void selectCurrent();
    void buildLanguagePicker();
    // Under the logo, or right of the mouse picker while that shows.
    void placeLanguagePicker();

    QComboBox *m_picker = nullptr;
    QComboBox *m_languagePicker = nullptr;
    QString m_chosenLanguage; // the stored choice, or the one picked since
    uint m_current = 0;
};
