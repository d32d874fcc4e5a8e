#pragma once
// Page 0 of the main window: the connected model's picture with one hotspot
// per programmable button, the CPI levels of the current configuration, the
// USB report rate, the system pointer speed and wheel scrolling (the desktop's,
// for every mouse; off with a reason where the desktop has none), and (on
// models with a screen) the button that opens the screen image editor.
//
// The page never talks to the mouse or the system itself: it shows what it is
// given and turns the user's choices into signals. What the main window connects:
//
//   page sig_ChangeCPIListValue      -> coordinator slot_setCPIListValueOnMouse
//   page sig_GearCurrentValueChanged -> coordinator slot_SetGearCurrentValue
//   page sig_ChangeUSBReportRate     -> coordinator slot_ChangeUsbReportRate
//   page sig_showKeySettingDialog    -> window slot_showKeySettingDialog
//   page sig_showDrawDialog          -> window showDrawBorder
//   page sig_SetPointSpeed           -> window slot_SetSysPointSpeed   (PointerSettings::setMouseSpeed)
//   page sig_SetTrolleySpeed         -> window slot_SetSysTrolleyValue (PointerSettings::setWheelScrollLines;
//                                       -1 = one screen per notch)
//   page sig_SendEventMessageToGA    -> window slot_SendMessageToGA
//   coordinator sig_SetCurrentCpiListValueOnPage -> page slot_SetCpidListValueOnPage
//   coordinator sig_SetCurrentReportRate         -> page slot_SetUSBReportRateOnPage
//   coordinator sig_TrueMouseValue               -> page slot_SetKeyTrueValue
//   coordinator sig_CurrentButtonIsOriginalButton -> page slot_SetMouseButtonStyleSheetIsOriginal
//
// and calls setMouseWidgetOnPage(type) after every successful open,
// setCurrentConfigure(n) whenever the configuration in use changes (before the
// coordinator reports that configuration's buttons), setGearState(object) with
// the CPI gear state of the current model and configuration, and
// loadSystemPointerSettings() when a pointer setting could not be applied.
#include "platform/pointersettings.h"
#include "platform/wintypes.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWidget>

class CPIArea;
class CPIForm;
class MoveSlider;
class MyPushButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class MainSettingWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 515;
    // Where the 300 x 420 mouse picture sits on the page.
    static constexpr int kPictureX = 170;
    static constexpr int kPictureY = 44;

    explicit MainSettingWidget(QWidget *parent = nullptr);
    ~MainSettingWidget() override;

    // Pictures, hotspots, their places and the CPI rows follow the model.
    void setMouseWidgetOnPage(int mouseType);
    int mouseType() const { return m_mouseType; }

    // The configuration in use (1..5). Every hotspot goes back to its factory
    // state; the coordinator then reports the buttons that differ.
    void setCurrentConfigure(int configNumber);
    int currentConfigure() const { return m_configNumber; }

    // Every hotspot back to its factory state (a reset, another configuration).
    void resetMouseButtonsToOriginal();

    // Shows the system pointer speed and wheel setting (PointerSettings).
    void loadSystemPointerSettings();

    // Buttons the page offers on a model, in the order they are laid out.
    static QList<int> buttonsForMouseType(int mouseType);
    // Where a button sits on the model's picture (picture coordinates); false
    // for buttons without a place on it.
    static bool buttonPointOnPicture(int mouseType, int button, QPoint *point);

    // Widgets, for the owner and for tests.
    MyPushButton *hotspot(int button) const { return m_hotspots.value(button); }
    QLabel *keyLabel(int button) const { return m_keyLabels.value(button); }
    const QMap<int, MyPushButton *> &hotspots() const { return m_hotspots; }
    CPIArea *cpiArea() const { return m_cpiArea; }
    QWidget *mouseBackground() const { return m_mouseBackground; }
    QRadioButton *reportRateButton(int code) const;
    MoveSlider *pointSpeedSlider() const { return m_speedSlider; }
    QRadioButton *linesPerNotchButton() const { return m_linesRadio; }
    QRadioButton *screenPerNotchButton() const { return m_screenRadio; }
    QSpinBox *wheelSpinBox() const { return m_spinBox; }
    // The one-line reason shown when a pointer control is off.
    QLabel *pointerReasonLabel() const { return m_pointerReason; }
    // The text number saying why (0: nothing is off for that reason).
    static int pointerLimitText(PointerLimit limit);
    QPushButton *drawButton() const { return m_drawButton; }

Q_SIGNALS:
    void sig_showDrawDialog();
    void sig_showKeySettingDialog(int changedKey, int buttonChangeType, int buttonTrueValue, int modifyKeyValue);
    void sig_ChangeCPIValue(int level, int value);
    // One CPI action, one message: the list, the touched level and the value
    // it keeps (CPIArea::sig_ChangeCPIListValue).
    void sig_ChangeCPIListValue(QList<DWORD> list, int level, int keptValue);
    // A level's kept CPI value taken from what the mouse reported, outside any
    // user action (owner: the coordinator's slot_SetGearCurrentValue).
    void sig_GearCurrentValueChanged(int level, int value);
    void sig_ChangeUSBReportRate(int rate);
    void sig_SetPointSpeed(int speed);
    void sig_SetTrolleySpeed(int lines);
    void sig_SendEventMessageToGA(QString category, QString action, QString label, QString viewScreen);

public Q_SLOTS:
    void slot_SetUSBReportRateOnPage(int rate);
    void slot_SetKeyTrueValue(int button, int changeType, int trueMosueValue, int modifyKey);
    void slot_SetCpidListValueOnPage(const QList<DWORD> &list);
    void slot_SetMouseButtonStyleSheetIsOriginal(bool state, int button);
    void on_DrawButton_clicked();
    void on_USBReportRate_125RadioButton_clicked();
    void on_USBReportRate_250RadioButton_clicked();
    void on_USBReportRate_500RadioButton_clicked();
    void on_USBReportRate_1000RadioButton_clicked();
    void on_spinBox_valueChanged(int value);
    void on_TrolleySpeed_RadioButton_2_clicked();
    void on_TrolleySpeed_RadioButton_1_clicked();
    void slot_CheckIsLastOneCpi(int level, int value);
    void slot_ChangeCPIValueOnMouse(int level, int value);
    void slot_ShowKeySettingDialog(int changedKey, int buttonChangeType, int buttonTrueValue, int modifyKeyValue);
    void slot_CpiChangeUIEvent(bool type);
    void slot_SetPointSpeed(int value);
    // The CPI gear state of the current model and configuration (a copy).
    void setGearState(const QJsonObject &gear);

    // Re-reads the names of the macros on the buttons (a macro was renamed or
    // deleted on the macro page); also done whenever the page is shown.
    void refreshMacroNames();

protected:
    // Clicks on a button's dot on the picture open its dialog like its caption.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void slot_ShowMouseLeftLabel(bool state, int button);
    void slot_GearCurrentValueChanged(int level, int value);

private:
    class LeaderLayer;

    void buildUi();
    void buildMouseArea();
    void buildSettingsPanel();
    void placeHotspots();
    void updateKeyLabel(int button);
    // Names of the macro files recorded on a button of the current configuration
    // that still exist; empty when none is known.
    QStringList macroNamesOn(int button) const;
    void reportRateClicked(int code);
    void setTrolleySpeed(int lines);
    void sendOperationEvent(const QString &action, const QString &label);
    void sendUiEvent(const QString &caption);

    int m_mouseType = 0;
    int m_configNumber = 1;
    int m_hoveredButton = 0;

    QWidget *m_mouseBackground = nullptr;
    LeaderLayer *m_leaders = nullptr;
    QMap<int, MyPushButton *> m_hotspots;
    QMap<int, QLabel *> m_keyLabels;
    CPIArea *m_cpiArea = nullptr;
    QButtonGroup *m_reportRateGroup = nullptr;
    QMap<int, QRadioButton *> m_reportRateButtons;
    MoveSlider *m_speedSlider = nullptr;
    QLabel *m_speedValueLabel = nullptr;
    QRadioButton *m_linesRadio = nullptr;
    QRadioButton *m_screenRadio = nullptr;
    QSpinBox *m_spinBox = nullptr;
    QLabel *m_pointerNote = nullptr;
    QLabel *m_pointerReason = nullptr;
    QPushButton *m_drawButton = nullptr;
    QLabel *m_hintLabel = nullptr;
};
