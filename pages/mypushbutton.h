#pragma once
// One hotspot of the main settings page: the caption button of a physical
// mouse button. It shows the button's title while the button keeps its factory
// function, and the current assignment (as the key assignment dialog describes
// it) once the mouse reports it changed; the picture set follows the hotspot
// group of the mouse type. A click asks for the key assignment dialog with the
// button and its reported assignment.
#include <QPushButton>
#include <QStringList>

class MyPushButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 32;
    static constexpr int kInitialMouseType = 11;

    explicit MyPushButton(int button, QWidget *parent = nullptr);
    ~MyPushButton() override;

    // Folder of the hotspot pictures of a mouse type ("kx520", "ra440", …), from
    // its button group; empty for a type not in the model table.
    static QString hotspotGroup(int mouseType);

    int buttonNumber() const { return m_button; }
    int mouseType() const { return m_mouseType; }
    // Captions and pictures follow the type's group.
    void setMouseType(int mouseType);

    // The assignment the mouse reported (change type 29, 31, 33, 41, or -1
    // for nothing to show). A reported assignment means the button no longer
    // has its factory function.
    void setButtonTrueValue(int changeType, int trueMouseValue, int modifyKeyValue);
    bool isUnchanged() const { return m_unchanged; }
    int changeType() const { return m_changeType; }
    int trueMouseValue() const { return m_trueValue; }
    int modifyKeyValue() const { return m_modifyKey; }
    // Names of the macro files on the button, as far as they are known; shown
    // in place of the bare "macro" while the mouse reports a macro there.
    void setMacroNames(const QStringList &names);
    QStringList macroNames() const { return m_macroNames; }

    // The button's title on the current model.
    QString title() const;
    // The whole caption (the shown text may be cut to fit).
    QString caption() const { return m_caption; }
    // Re-reads the texts (after the language table changed).
    void refreshCaption();

Q_SIGNALS:
    void sig_ShowKeySettingDialog(int button, int changeType, int trueMouseValue, int modifyKeyValue);
    // The pointer entered (true) or left (false) the hotspot.
    void sig_ShowMouseLeftLabel(bool state, int button);

public Q_SLOTS:
    // Factory function (true) or not (false); forgets the reported assignment.
    void setMouseButtonStyleSheetIsOriginal(bool state);
    void slot_SendShowKeySettingMessage();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void updateCaption();

    int m_button;
    int m_mouseType = kInitialMouseType;
    bool m_unchanged = true;
    int m_changeType = -1;
    int m_trueValue = -1;
    int m_modifyKey = -1;
    QStringList m_macroNames;
    QString m_caption;
};
