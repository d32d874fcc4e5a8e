#pragma once
// Page 1 of the main window: the lighting of the current configuration. Light
// mode per zone (wheel and logo on the models that light both), the colour
// (25 fixed colours, a colour wheel or three RGB sliders), the breathing
// speed, the brightness of steady light and, where the model has it, the
// power-saving switch.
//
// The page keeps a copy of the configuration's lighting record, shows it, and
// turns each choice into one signal; it never talks to the mouse itself and
// works only with its own mode numbers (Lighting::Mode). What the main window
// connects:
//
//   page sig_MouseColor               -> coordinator slot_SetMouseColor
//   page sig_MouseLightMode           -> coordinator slot_setMouseLightMode
//   page sig_MouseContinueLightDegree -> coordinator slot_MouseContinueLightDegree
//   page sig_MouseBreathSpeed         -> coordinator slot_MouseBreathSpeed
//   page sig_powerSaving              -> coordinator slot_ChangePowerSaving
//   coordinator sig_SetLightParameterOnPage -> page slot_SetLightParameter
//   coordinator sig_ResetSavePower          -> page slot_ChangePowerButton
//
// and calls setMouseType(type) after every successful open. The usage events
// (sig_SendEventMessageToGA) are declared for the analytics client.
#include "platform/wintypes.h"
#include "protocol/sharedtypes.h"

#include <QList>
#include <QWidget>

class ColorWheel;
class MoveSlider;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class LightSettingWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPaletteSize = 25;

    explicit LightSettingWidget(QWidget *parent = nullptr);
    ~LightSettingWidget() override;

    // Which controls the model has: zone buttons, lights together, power saving.
    void setMouseType(int mouseType);
    int mouseType() const { return m_mouseType; }

    // The fixed colour of palette button 1..25.
    static QColor paletteColor(int button);

    // State and widgets, for the owner and for tests.
    bool currentZoneIsWheel() const { return m_isWheel; }
    const LightColorParam &lightParameter() const { return m_param; }
    QRadioButton *modeButton(int mode) const { return m_modeButtons.value(mode); }
    QCheckBox *togetherBox() const { return m_togetherBox; }
    QPushButton *wheelZoneButton() const { return m_wheelButton; }
    QPushButton *logoZoneButton() const { return m_logoButton; }
    QPushButton *paletteButton(int button) const { return m_paletteButtons.value(button - 1); }
    ColorWheel *colorWheel() const { return m_colorWheel; }
    QLabel *colorPreview() const { return m_preview; }
    MoveSlider *rgbSlider(int channel) const { return m_rgbSliders[channel]; }
    QLabel *rgbValueLabel(int channel) const { return m_rgbLabels[channel]; }
    MoveSlider *breathSlider() const { return m_breathSlider; }
    MoveSlider *degreeSlider() const { return m_degreeSlider; }
    QLabel *degreeValueLabel() const { return m_degreeLabel; }
    QPushButton *powerSwitch() const { return m_powerSwitch; }

Q_SIGNALS:
    void sig_MouseColor(bool isWheelLightChange, QList<COLORREF> colorList);
    void sig_MouseLightMode(bool isWheelLightChange, int value);
    void sig_MouseContinueLightDegree(bool isWheelLightChange, int value);
    void sig_MouseBreathSpeed(bool isWheelLightChange, int value);
    void sig_SendEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    void sig_powerSaving(bool statu);

public Q_SLOTS:
    void slot_SetLightParameter(LightColorParam param);
    void slot_ChangePowerButton(bool statu);
    void slot_BreathSliderChange(int value);
    void slot_ContinueLightSliderChange(int value);
    void changeMouseLightDegree(bool isWheelLightChange, int value);
    void setLightMode(int value);
    void setSpecificColorOnMouse(int red, int green, int blue);
    void slot_GetWheelColor(int red, int green, int blue);
    void setSpecialColorOnButton(int red, int green, int blue);
    void setMouseColorParameter(int red, int green, int blue);
    void setBreathSpeed(int value);
    void on_BrethModeRaioButton_clicked();
    void on_LightCirleRaioButton_clicked();
    void on_ApmBreathModeRaidoButton_clicked();
    void on_CloseLightModeRadioButton_clicked();
    void on_ContinueLightModeRadioButton_clicked();
    void on_WheelLightButton_clicked();
    void on_LogoLightButton_clicked();
    void on_Red_Slider_sliderReleased();
    void on_Green_Slider_sliderReleased();
    void on_Blue_Slider_sliderReleased();
    void on_Red_Slider_valueChanged(int value);
    void on_Green_Slider_valueChanged(int value);
    void on_Blue_Slider_valueChanged(int value);
    void switchLightMode(int lightMode);
    void setTurnOnOrOffColorIntrigue(int lightMode);
    void on_ColorIntrigueCheckBox_2_clicked();
    void on_TrolleySpeed_RadioButton_5_clicked();

private:
    void buildUi();
    QWidget *buildModePanel();
    QWidget *buildColourPanel();
    LightZone &zone(bool wheel) { return m_param.zone[wheel ? 0 : 1]; }
    void showZone(bool wheel);
    void setModeOfBothZones(int mode);
    void showRgb(int red, int green, int blue);
    void showPowerSwitch(bool on);
    void sendOperationEvent(const QString &action, const QString &label);
    void sendUiEvent(const QString &caption);

    int m_mouseType = 0;
    bool m_isWheel = true;
    LightColorParam m_param{};

    QPushButton *m_wheelButton = nullptr;
    QPushButton *m_logoButton = nullptr;
    QList<QRadioButton *> m_modeButtons;
    QButtonGroup *m_modeGroup = nullptr;
    QCheckBox *m_togetherBox = nullptr;
    MoveSlider *m_breathSlider = nullptr;
    MoveSlider *m_degreeSlider = nullptr;
    QLabel *m_degreeLabel = nullptr;
    QPushButton *m_powerSwitch = nullptr;
    ColorWheel *m_colorWheel = nullptr;
    QList<QPushButton *> m_paletteButtons;
    QLabel *m_preview = nullptr;
    MoveSlider *m_rgbSliders[3] = {};
    QLabel *m_rgbLabels[3] = {};
};
