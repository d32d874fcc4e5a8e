#pragma once
// The screen image editor: draw a picture for a mouse's small screen with a
// brush and a line of text, or load one, and send it; choose what the screen
// shows (the CPI, actions per minute, nothing) and its brightness.
//
// Built for one model, one firmware version and one configuration. OK brings
// the drawing to the screen's form (ScreenPicture::toScreenImage), leaves it
// waiting beside the configuration's picture (ScreenPicture::savePending) and
// asks for it to be sent (sig_SetImageOnMouse, to the coordinator's
// slot_WriteImageToMouse); only a mouse that took it replaces the picture file.
// A picture that cannot be saved is told (sig_ShowWarningWithMessage), nothing
// is sent and the editor stays open.
#include <QDialog>

class DrawBorderWidget;
class MoveSlider;
class QCheckBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class DrawDialog : public QDialog
{
    Q_OBJECT
public:
    DrawDialog(int mouseType, int firmwareVersion, int configNumber, QWidget *parent = nullptr);
    ~DrawDialog() override;

    int mouseType() const { return m_mouseType; }
    int configNumber() const { return m_configNumber; }
    // Loads a picture file onto the canvas (what the picture button does once a
    // file is chosen); false, with a warning, when it cannot be read.
    bool loadPicture(const QString &path);
    // Whether the canvas holds work not sent yet (a stroke, text, a loaded
    // picture, the background switched) that closing would throw away.
    bool hasUnsentDrawing() const { return m_unsent; }
    // Escape, Cancel and the close button: asks first (sig_AskBeforeDiscarding)
    // while there is an unsent drawing, else closes.
    void reject() override;
    // Closes without asking (the question answered, or the mouse gone).
    void discard();

    // Widgets, for the owner and for tests.
    DrawBorderWidget *canvas() const { return m_canvas; }
    QWidget *frame() const { return m_frame; }
    QPushButton *brushButton() const { return m_brushButton; }
    QPushButton *textButton() const { return m_textButton; }
    QPushButton *undoButton() const { return m_undoButton; }
    QPushButton *eraseButton() const { return m_eraseButton; }
    QPushButton *pictureButton() const { return m_pictureButton; }
    QCheckBox *backgroundBox() const { return m_backgroundBox; }
    QFontComboBox *fontBox() const { return m_fontBox; }
    QSpinBox *sizeBox() const { return m_sizeBox; }
    QPushButton *cpiButton() const { return m_cpiButton; }
    QPushButton *apmButton() const { return m_apmButton; }
    QPushButton *offButton() const { return m_offButton; }
    MoveSlider *brightnessSlider() const { return m_brightness; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    void sig_SetImageOnMouse(QString configNumber);
    void sig_OLEDScreenParameter(int behaviour);
    void sig_OLEDScreenLightIntensity(int intensity);
    void sig_WarningTypeOnMainWindow(int warningType);
    void sig_SendEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    // A warning with a message of the moment ("Operation failed": why the picture was not saved).
    void sig_ShowWarningWithMessage(int warningType, QString message);
    // Closing would lose an unsent drawing: the owner asks, and calls discard() on yes.
    void sig_AskBeforeDiscarding();

public Q_SLOTS:
    // Puts the configuration's current picture on the canvas, when it has one.
    void slot_loadImage();
    void on_closeButton_clicked();
    void on_DrawCancleButton_clicked();
    void on_DrawOkButton_clicked();
    void on_Brush_Button_clicked();
    void on_Recall_Button_clicked();
    void on_TextEditButton_clicked();
    void on_ChangeBackground_CheckBox_stateChanged(int arg1);
    void on_fontComboBox_currentFontChanged(QFont f);
    void on_spinBox_valueChanged(int arg1);
    void on_AddPictureButton_clicked();
    void brushButtonSelected(bool brushButtonClick);
    void textEditButtonSelected(bool textEditButtonClick);
    void initText();
    void on_Erase_Button_clicked();
    void on_ShowCpiValueButton_clicked();
    void on_ShowApmButton_clicked();
    void on_CloseOLEDScreenButton_clicked();

private:
    void buildUi();
    QPushButton *toolButton(const QString &name, int text, bool checkable);
    void screenModeClicked(int caption, int behaviour);
    void reportClick(const QString &caption);

    const int m_mouseType;
    const int m_firmwareVersion;
    const int m_configNumber;
    bool m_unsent = false;

    QWidget *m_frame = nullptr;
    DrawBorderWidget *m_canvas = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_brushButton = nullptr;
    QPushButton *m_textButton = nullptr;
    QPushButton *m_undoButton = nullptr;
    QPushButton *m_eraseButton = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QCheckBox *m_backgroundBox = nullptr;
    QFontComboBox *m_fontBox = nullptr;
    QSpinBox *m_sizeBox = nullptr;
    QPushButton *m_cpiButton = nullptr;
    QPushButton *m_apmButton = nullptr;
    QPushButton *m_offButton = nullptr;
    MoveSlider *m_brightness = nullptr;
    QLabel *m_brightnessValue = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
