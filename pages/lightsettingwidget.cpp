/*
 * Builds and runs the light page: a mode panel with zone buttons, mode radios, a together box,
 * speed and brightness sliders and a power-saving switch, beside a colour panel with a colour
 * wheel, a palette grid, RGB sliders and a preview. m_param holds the lighting of both zones as
 * last received or changed, and m_isWheel picks which zone the controls show and change.
 * showZone() copies that zone into the controls without emitting anything. Each user change is
 * written into m_param through zone() and leaves as one of the sig_Mouse* signals plus a usage
 * event. setMouseType() decides which zone buttons, together box and power switch are visible.
 */
#include "pages/lightsettingwidget.h"

#include "analytics/gaevents.h"

#include "model/mousetype.h"
#include "pages/colorwheel.h"
#include "pages/moveslider.h"
#include "protocol/lightsettings.h"
#include "storage/language.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The palette, button 1 first.
const QRgb kPalette[LightSettingWidget::kPaletteSize] = {
    qRgb(124, 252, 0),  qRgb(128, 0, 0),     qRgb(123, 104, 238), qRgb(218, 112, 214), qRgb(255, 0, 255),
    qRgb(128, 0, 128),  qRgb(148, 0, 211),   qRgb(75, 0, 130),    qRgb(138, 43, 226),  qRgb(147, 112, 219),
    qRgb(106, 90, 205), qRgb(0, 0, 255),     qRgb(0, 0, 205),     qRgb(139, 0, 0),     qRgb(0, 0, 128),
    qRgb(65, 105, 225), qRgb(100, 149, 237), qRgb(30, 144, 255),  qRgb(0, 191, 255),   qRgb(0, 255, 0),
    qRgb(0, 128, 0),    qRgb(0, 100, 0),     qRgb(127, 255, 0),   qRgb(255, 255, 0),   qRgb(255, 0, 0),
};

// Mode radio buttons, by mode: object name and the text of the mode.
struct ModeControl {
    const char *objectName;
    // The uiText() number of the radio's caption, also used as the caption of its usage event.
    int text;
};
// Entries stand in mode-code order: the index is the radio's button-group id, its slot in
// modeSlots, its place in m_modeButtons and the code that switchLightMode() and setLightMode()
// look up. Reordering one table without the others pairs radios with the wrong modes.
const ModeControl kModeControls[] = {
    {"CloseLightModeRadioButton", 156}, {"ContinueLightModeRadioButton", 153}, {"BrethModeRaioButton", 154},
    {"ApmBreathModeRaidoButton", 155},  {"LightCirleRaioButton", 152},
};
// Caption number of the together box, used both for its text and for its usage event.
const int kTogetherText = 341;

// Object names in red, green, blue order, matching m_rgbSliders, m_rgbLabels and the released and
// moved slot tables in buildColourPanel().
const char kRgbNames[3][16] = {"Red_Slider", "Green_Slider", "Blue_Slider"};
const char kRgbLetters[3][2] = {"R", "G", "B"};

constexpr int kModePanelWidth = 300;
// Width left for controls inside the mode panel after its 16-pixel side margins: 300 - 32 = 268.
constexpr int kControlWidth = kModePanelWidth - 32;

// Rules select widgets by object name or by the "role" property that heading(), smallLabel() and
// the zone and palette buttons set. Each palette button's own colour comes from a style sheet of
// its own.
const char kStyle[] = R"(
QWidget#LightSettingWidget { background: #15181d; }
QWidget#LightModePanel, QWidget#LightColourPanel {
    background: #1b1f26; border: 1px solid #2a313b; border-radius: 8px;
}
QLabel[role="heading"] { color: #9aa4b1; font-size: 12px; font-weight: 600; background: transparent; }
QLabel[role="scale"] { color: #6b7683; font-size: 11px; background: transparent; }
QLabel[role="value"] { color: #40C5DD; font-size: 12px; font-weight: 600; background: transparent; }
QRadioButton, QCheckBox { color: #d7dde5; font-size: 13px; spacing: 6px; background: transparent; }
QRadioButton:hover, QCheckBox:hover { color: #f2f5f8; }
QRadioButton::indicator, QCheckBox::indicator { width: 16px; height: 16px; }
QRadioButton::indicator:unchecked { image: url(:/picture/picture/ui/radio_off.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/picture/picture/ui/radio_off_hl.png); }
QRadioButton::indicator:checked { image: url(:/picture/picture/ui/radio_on.png); }
QCheckBox::indicator:unchecked { image: url(:/picture/picture/ui/check_off.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/picture/picture/ui/check_off_hl.png); }
QCheckBox::indicator:checked { image: url(:/picture/picture/ui/check_on.png); }
QPushButton[role="zone"], QPushButton#PowerSavingSwitch {
    background: #15181d; color: #9aa4b1; border: 1px solid #343c47; border-radius: 5px; font-size: 13px;
}
QPushButton[role="zone"]:hover, QPushButton#PowerSavingSwitch:hover { border-color: #40C5DD; color: #d7dde5; }
QPushButton[role="zone"]:checked, QPushButton#PowerSavingSwitch:checked {
    background: #1d2b33; border-color: #40C5DD; color: #40C5DD;
}
QPushButton[role="palette"] { border: 1px solid #2a313b; border-radius: 4px; }
QPushButton[role="palette"]:hover { border: 2px solid #f2f5f8; }
QLabel#ColorPreview { border: 1px solid #343c47; border-radius: 6px; }
)";

// Every heading gets the mode panel's control width, so headings in both panels share one width.
QLabel *heading(int text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", "heading");
    label->setFixedWidth(kControlWidth);
    TextFit::setLabelText(label, uiText(text));
    return label;
}

QLabel *smallLabel(const char *role, const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", role);
    // At least `width`, more where the language's word is longer.
    label->setFixedWidth(qMax(width, TextFit::labelWidthFor(label, text)));
    TextFit::setLabelText(label, text);
    return label;
}
} // namespace

LightSettingWidget::LightSettingWidget(QWidget *parent) : QWidget(parent)
{
    // The object name matches the kStyle selector that paints the page background, and
    // WA_StyledBackground lets a plain QWidget draw it.
    setObjectName(QStringLiteral("LightSettingWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(kStyle));
    buildUi();
    // showZone() reads and sets the sliders and buttons, so it can run only after buildUi() has
    // made them.
    showZone(m_isWheel);
}

LightSettingWidget::~LightSettingWidget() = default;

QColor LightSettingWidget::paletteColor(int button)
{
    // Palette buttons count from 1: button 1 gives kPalette[0] and button kPaletteSize the last
    // entry. 0, negatives or anything past the end give an invalid QColor.
    return button >= 1 && button <= kPaletteSize ? QColor(kPalette[button - 1]) : QColor();
}

void LightSettingWidget::buildUi()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(20);
    layout->addWidget(buildModePanel());
    // The mode panel keeps its fixed width; stretch factor 1 hands all remaining width to the
    // colour panel.
    layout->addWidget(buildColourPanel(), 1);
}

QWidget *LightSettingWidget::buildModePanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("LightModePanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(kModePanelWidth);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 14, 16, 16);
    v->setSpacing(8);

    v->addWidget(heading(382, panel));
    auto *zones = new QHBoxLayout();
    zones->setSpacing(8);
    // Two zone buttons with 8 pixels between them share the control width: (268 - 8) / 2 = 130
    // each.
    const int zoneWidth = (kControlWidth - 8) / 2;
    m_wheelButton = new QPushButton(panel);
    m_wheelButton->setObjectName(QStringLiteral("WheelLightButton"));
    m_logoButton = new QPushButton(panel);
    m_logoButton->setObjectName(QStringLiteral("LogoLightButton"));
    // Groups of their own: the zone buttons and the mode buttons share a parent
    // and would otherwise uncheck each other.
    auto *zoneGroup = new QButtonGroup(this);
    for (QPushButton *b : {m_wheelButton, m_logoButton}) {
        b->setProperty("role", "zone");
        b->setCheckable(true);
        zoneGroup->addButton(b);
        b->setFixedSize(zoneWidth, 28);
        b->setCursor(Qt::PointingHandCursor);
        zones->addWidget(b);
    }
    TextFit::setButtonText(m_wheelButton, uiText(386));
    TextFit::setButtonText(m_logoButton, uiText(387));
    connect(m_wheelButton, &QPushButton::clicked, this, &LightSettingWidget::on_WheelLightButton_clicked);
    connect(m_logoButton, &QPushButton::clicked, this, &LightSettingWidget::on_LogoLightButton_clicked);
    v->addLayout(zones);

    // Handlers in kModeControls order, so modeSlots[mode] is the slot of the radio whose group id
    // is mode.
    void (LightSettingWidget::*const modeSlots[])() = {
        &LightSettingWidget::on_CloseLightModeRadioButton_clicked,
        &LightSettingWidget::on_ContinueLightModeRadioButton_clicked,
        &LightSettingWidget::on_BrethModeRaioButton_clicked,
        &LightSettingWidget::on_ApmBreathModeRaidoButton_clicked,
        &LightSettingWidget::on_LightCirleRaioButton_clicked,
    };
    m_modeGroup = new QButtonGroup(this);
    for (int mode = 0; mode < int(std::size(kModeControls)); ++mode) {
        auto *radio = new QRadioButton(panel);
        m_modeGroup->addButton(radio, mode);
        radio->setObjectName(QLatin1String(kModeControls[mode].objectName));
        radio->setFixedSize(kControlWidth, 22);
        TextFit::setButtonText(radio, uiText(kModeControls[mode].text));
        connect(radio, &QRadioButton::clicked, this, modeSlots[mode]);
        m_modeButtons.append(radio);
        v->addWidget(radio);
    }
    // The together box stays outside m_modeGroup, so it can be checked alongside the colour-cycle
    // radio.
    m_togetherBox = new QCheckBox(panel);
    m_togetherBox->setObjectName(QStringLiteral("ColorIntrigueCheckBox_2"));
    m_togetherBox->setFixedSize(kControlWidth, 22);
    TextFit::setButtonText(m_togetherBox, uiText(kTogetherText));
    connect(m_togetherBox, &QCheckBox::clicked, this, &LightSettingWidget::on_ColorIntrigueCheckBox_2_clicked);
    v->addWidget(m_togetherBox);
    v->addSpacing(10);

    v->addWidget(heading(384, panel));
    auto *speed = new QHBoxLayout();
    speed->setSpacing(8);
    QLabel *slow = smallLabel("scale", uiText(180), 40, panel);
    speed->addWidget(slow);
    auto *fast = smallLabel("scale", uiText(181), 52, panel);
    // The slider gives up what longer scale words take beyond the usual.
    const int sliderWidth = qMin(160, kControlWidth - slow->width() - fast->width() - 2 * speed->spacing());
    m_breathSlider = new MoveSlider(panel);
    m_breathSlider->setObjectName(QStringLiteral("BreathSlider"));
    m_breathSlider->setRange(0, Lighting::kBreathSpeedMax, sliderWidth, 22);
    m_breathSlider->setFixedSize(sliderWidth, 22);
    m_breathSlider->setKeyboardCommits(true);
    connect(m_breathSlider, &MoveSlider::sig_ValueChange, this, &LightSettingWidget::slot_BreathSliderChange);
    speed->addWidget(m_breathSlider);
    speed->addWidget(fast);
    speed->addStretch();
    v->addLayout(speed);
    v->addSpacing(10);

    v->addWidget(heading(385, panel));
    auto *degree = new QHBoxLayout();
    degree->setSpacing(8);
    m_degreeSlider = new MoveSlider(panel);
    m_degreeSlider->setObjectName(QStringLiteral("ContinueLightSlider"));
    m_degreeSlider->setRange(0, Lighting::kDegreeMax, 208, 22);
    m_degreeSlider->setFixedSize(208, 22);
    m_degreeSlider->setKeyboardCommits(true);
    connect(m_degreeSlider, &MoveSlider::sig_ValueChange, this, &LightSettingWidget::slot_ContinueLightSliderChange);
    // The number follows every value change, including showZone()'s setValue(), while only
    // sig_ValueChange reaches the mouse.
    connect(m_degreeSlider, &QSlider::valueChanged, this,
            [this](int value) { m_degreeLabel->setText(QString::number(value)); });
    degree->addWidget(m_degreeSlider);
    m_degreeLabel = smallLabel("value", QStringLiteral("0"), 40, panel);
    m_degreeLabel->setObjectName(QStringLiteral("ContinueLightValueLabel"));
    degree->addWidget(m_degreeLabel);
    degree->addStretch();
    v->addLayout(degree);

    v->addStretch();
    m_powerSwitch = new QPushButton(panel);
    m_powerSwitch->setObjectName(QStringLiteral("PowerSavingSwitch"));
    m_powerSwitch->setCheckable(true);
    m_powerSwitch->setFixedSize(kControlWidth, 30);
    m_powerSwitch->setCursor(Qt::PointingHandCursor);
    // A checkable button has already toggled when clicked fires, so the slot reads the new state.
    connect(m_powerSwitch, &QPushButton::clicked, this, &LightSettingWidget::on_TrolleySpeed_RadioButton_5_clicked);
    // Starts as off and hidden; setMouseType() shows it only for models whose ModelInfo has
    // powerSavingSwitch set.
    showPowerSwitch(false);
    m_powerSwitch->hide();
    v->addWidget(m_powerSwitch);
    return panel;
}

QWidget *LightSettingWidget::buildColourPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("LightColourPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(20, 14, 20, 16);
    v->setSpacing(12);
    v->addWidget(heading(383, panel));

    auto *choose = new QHBoxLayout();
    choose->setSpacing(28);
    m_colorWheel = new ColorWheel(panel);
    // A colour picked on the wheel is applied at once, the same way as a palette button.
    connect(m_colorWheel, &ColorWheel::sigColor, this, &LightSettingWidget::slot_GetWheelColor);
    choose->addWidget(m_colorWheel, 0, Qt::AlignTop);
    auto *grid = new QGridLayout();
    grid->setSpacing(8);
    for (int i = 0; i < kPaletteSize; ++i) {
        auto *b = new QPushButton(panel);
        b->setObjectName(QStringLiteral("colorButton%1").arg(i + 1));
        b->setProperty("role", "palette");
        b->setFixedSize(26, 26);
        b->setCursor(Qt::PointingHandCursor);
        const QColor c(kPalette[i]);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; }").arg(c.name()));
        // The colour is captured by value, so each button keeps sending its own palette entry.
        connect(b, &QPushButton::clicked, this, [this, c] { setMouseColorParameter(c.red(), c.green(), c.blue()); });
        m_paletteButtons.append(b);
        // Five buttons per row: entry i goes to row i / 5, column i % 5, so button 8 (i = 7) lands
        // in row 1, column 2.
        grid->addWidget(b, i / 5, i % 5);
    }
    choose->addLayout(grid);
    choose->addStretch();
    v->addLayout(choose);
    v->addSpacing(8);

    auto *rgb = new QHBoxLayout();
    rgb->setSpacing(20);
    m_preview = new QLabel(panel);
    m_preview->setObjectName(QStringLiteral("ColorPreview"));
    m_preview->setFixedSize(72, 72);
    rgb->addWidget(m_preview, 0, Qt::AlignTop);
    auto *rows = new QVBoxLayout();
    rows->setSpacing(6);
    void (LightSettingWidget::*const released[])() = {&LightSettingWidget::on_Red_Slider_sliderReleased,
                                                      &LightSettingWidget::on_Green_Slider_sliderReleased,
                                                      &LightSettingWidget::on_Blue_Slider_sliderReleased};
    void (LightSettingWidget::*const moved[])(int) = {&LightSettingWidget::on_Red_Slider_valueChanged,
                                                      &LightSettingWidget::on_Green_Slider_valueChanged,
                                                      &LightSettingWidget::on_Blue_Slider_valueChanged};
    for (int c = 0; c < 3; ++c) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(smallLabel("heading", QLatin1String(kRgbLetters[c]), 14, panel));
        m_rgbSliders[c] = new MoveSlider(panel);
        m_rgbSliders[c]->setObjectName(QLatin1String(kRgbNames[c]));
        m_rgbSliders[c]->setRange(0, 255, 300, 22);
        m_rgbSliders[c]->setFixedSize(300, 22);
        m_rgbSliders[c]->setKeyboardCommits(true);
        // A released or keyboard-committed slider sends the whole colour; a plain value change
        // only updates its number label.
        connect(m_rgbSliders[c], &MoveSlider::sig_ValueChange, this, released[c]);
        connect(m_rgbSliders[c], &QSlider::valueChanged, this, moved[c]);
        row->addWidget(m_rgbSliders[c]);
        m_rgbLabels[c] = smallLabel("value", QStringLiteral("0"), 36, panel);
        row->addWidget(m_rgbLabels[c]);
        row->addStretch();
        rows->addLayout(row);
    }
    rgb->addLayout(rows);
    rgb->addStretch();
    v->addLayout(rgb);
    v->addStretch();
    return panel;
}

// ---- what the mouse holds ------------------------------------------------------------

void LightSettingWidget::setMouseType(int mouseType)
{
    m_mouseType = mouseType;
    const bool twoZones = Lighting::hasWheelLight(mouseType);
    m_wheelButton->setVisible(twoZones);
    m_logoButton->setVisible(twoZones);
    m_togetherBox->setVisible(Lighting::hasModeTogether(mouseType));
    const ModelInfo *model = modelByType(mouseType);
    // An unknown type gives a null model, and the switch is then hidden.
    m_powerSwitch->setVisible(model && model->powerSavingSwitch);
    // A model with a wheel light opens on the wheel zone, any other on the logo zone.
    m_isWheel = twoZones;
    showZone(m_isWheel);
}

void LightSettingWidget::slot_SetLightParameter(LightColorParam param)
{
    m_param = param;
    // Each new parameter set returns the view to the wheel zone on models that have one, whatever
    // zone was shown before.
    showZone(Lighting::hasWheelLight(m_mouseType));
}

void LightSettingWidget::slot_ChangePowerButton(bool statu) { showPowerSwitch(statu); }

void LightSettingWidget::showPowerSwitch(bool on)
{
    m_powerSwitch->setChecked(on);
    // The caption is chosen from the state, so it always matches the checked look.
    TextFit::setButtonText(m_powerSwitch, uiText(on ? 388 : 389));
}

void LightSettingWidget::showZone(bool wheel)
{
    m_isWheel = wheel;
    (wheel ? m_wheelButton : m_logoButton)->setChecked(true);
    const LightZone &z = zone(wheel);
    // Only the zone's first colour is shown.
    const COLORREF c = z.colors[0];
    setSpecialColorOnButton(RedOf(c), GreenOf(c), BlueOf(c));
    int mode = z.lightMode;
    // The together state is read from zone[1] alone; while it is set, both zones show it whichever
    // zone is selected.
    if (Lighting::hasModeTogether(m_mouseType) && m_param.zone[1].lightMode == Lighting::ModeTogether)
        mode = Lighting::ModeTogether;
    switchLightMode(mode);
    // Only shown: a slider reports a value when the user releases it or uses the keys.
    m_breathSlider->setValue(Lighting::kBreathSpeedMax - Lighting::speedForDisplay(z.breathSpeed));
    m_degreeSlider->setValue(qBound(0, int(z.lightDegree), Lighting::kDegreeMax));
    m_degreeLabel->setText(QString::number(m_degreeSlider->value()));
}

void LightSettingWidget::on_WheelLightButton_clicked()
{
    showZone(true);
    // The caption of the clicked button becomes the usage event's action.
    sendUiEvent(uiText(386));
}

void LightSettingWidget::on_LogoLightButton_clicked()
{
    showZone(false);
    sendUiEvent(uiText(387));
}

void LightSettingWidget::switchLightMode(int lightMode)
{
    const bool together = lightMode == Lighting::ModeTogether;
    m_togetherBox->setChecked(together);
    // Together has no radio of its own: it shows as the colour-cycle radio plus the checked box.
    const int shown = together ? int(Lighting::ModeColourCycle) : lightMode;
    // QList::value() returns a null pointer for an index outside the list, so an unknown or
    // negative code falls to the else branch instead of reading past the end.
    if (QRadioButton *radio = m_modeButtons.value(shown)) {
        radio->setChecked(true);
    } else {
        // A code the page does not know: no mode is shown as chosen.
        m_modeGroup->setExclusive(false);
        for (QRadioButton *r : qAsConst(m_modeButtons))
            r->setChecked(false);
        m_modeGroup->setExclusive(true);
    }
}

// ---- light mode ----------------------------------------------------------------------

void LightSettingWidget::setLightMode(int value)
{
    // Only codes that have a radio produce a caption event; the operation event goes out for any
    // code.
    if (value >= 0 && value < int(std::size(kModeControls)))
        sendUiEvent(uiText(kModeControls[value].text));
    sendOperationEvent(Ga::text(Ga::LightMode), QString::number(value));
    // Both zones cycle together until both leave it: the other zone goes first.
    if (Lighting::hasModeTogether(m_mouseType) && m_param.zone[1].lightMode == Lighting::ModeTogether) {
        // The other zone is told first, then the shown zone, so both leave the together state on
        // the same value.
        Q_EMIT sig_MouseLightMode(!m_isWheel, value);
        zone(!m_isWheel).lightMode = BYTE(value);
    }
    Q_EMIT sig_MouseLightMode(m_isWheel, value);
    zone(m_isWheel).lightMode = BYTE(value);
    // Picking a single mode always ends the together state shown in the box.
    m_togetherBox->setChecked(false);
}

void LightSettingWidget::on_CloseLightModeRadioButton_clicked() { setLightMode(Lighting::ModeOff); }
void LightSettingWidget::on_ContinueLightModeRadioButton_clicked() { setLightMode(Lighting::ModeSteady); }
void LightSettingWidget::on_BrethModeRaioButton_clicked() { setLightMode(Lighting::ModeBreathing); }
void LightSettingWidget::on_ApmBreathModeRaidoButton_clicked() { setLightMode(Lighting::ModeApmBreathing); }
void LightSettingWidget::on_LightCirleRaioButton_clicked() { setLightMode(Lighting::ModeColourCycle); }

void LightSettingWidget::setModeOfBothZones(int mode)
{
    for (bool wheel : {true, false}) {
        // Signals go out for the wheel zone first, then the logo zone, each followed by its stored
        // mode.
        Q_EMIT sig_MouseLightMode(wheel, mode);
        zone(wheel).lightMode = BYTE(mode);
    }
    sendOperationEvent(Ga::text(Ga::LightMode), QString::number(mode));
    switchLightMode(mode);
}

void LightSettingWidget::on_ColorIntrigueCheckBox_2_clicked()
{
    sendUiEvent(uiText(kTogetherText));
    // The box has already toggled when clicked fires: checking it puts both zones in together,
    // unchecking puts both on colour cycle.
    setModeOfBothZones(m_togetherBox->isChecked() ? Lighting::ModeTogether : Lighting::ModeColourCycle);
}

// The owner's entry point for the same two-zone change as the together box, with any mode code.
void LightSettingWidget::setTurnOnOrOffColorIntrigue(int lightMode) { setModeOfBothZones(lightMode); }

// ---- colour --------------------------------------------------------------------------

void LightSettingWidget::setMouseColorParameter(int red, int green, int blue)
{
    // BYTE keeps the low 8 bits; the slider, wheel and palette values passed here lie within
    // 0..255.
    const COLORREF c = RGBColor(BYTE(red), BYTE(green), BYTE(blue));
    zone(m_isWheel).colors[0] = c;
    setSpecialColorOnButton(red, green, blue);
    // Only the first colour of the selected zone changes, and it is sent as a one-entry list.
    Q_EMIT sig_MouseColor(m_isWheel, QList<COLORREF>{c});
    // The label reads as, for example, "(255,0,0)" for pure red.
    sendOperationEvent(Ga::text(Ga::Colour), QStringLiteral("(%1,%2,%3)").arg(red).arg(green).arg(blue));
}

void LightSettingWidget::setSpecificColorOnMouse(int red, int green, int blue)
{
    setMouseColorParameter(red, green, blue);
}

void LightSettingWidget::slot_GetWheelColor(int red, int green, int blue) { setMouseColorParameter(red, green, blue); }

void LightSettingWidget::setSpecialColorOnButton(int red, int green, int blue)
{
    m_preview->setStyleSheet(
        QStringLiteral("QLabel#ColorPreview { background: %1; }").arg(QColor(red, green, blue).name()));
    // The sliders move through setValue(), which updates their labels but sends nothing back to
    // the mouse.
    showRgb(red, green, blue);
}

void LightSettingWidget::showRgb(int red, int green, int blue)
{
    const int values[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        m_rgbSliders[c]->setValue(values[c]); // the number labels follow through valueChanged
}

void LightSettingWidget::on_Red_Slider_sliderReleased()
{
    // All three sliders are read, so releasing any one sends the full colour: red released at 200
    // with green 10 and blue 30 sends (200,10,30).
    setMouseColorParameter(m_rgbSliders[0]->value(), m_rgbSliders[1]->value(), m_rgbSliders[2]->value());
}
// Green and blue share the red handler because each sends all three values.
void LightSettingWidget::on_Green_Slider_sliderReleased() { on_Red_Slider_sliderReleased(); }
void LightSettingWidget::on_Blue_Slider_sliderReleased() { on_Red_Slider_sliderReleased(); }
void LightSettingWidget::on_Red_Slider_valueChanged(int value) { m_rgbLabels[0]->setText(QString::number(value)); }
void LightSettingWidget::on_Green_Slider_valueChanged(int value) { m_rgbLabels[1]->setText(QString::number(value)); }
void LightSettingWidget::on_Blue_Slider_valueChanged(int value) { m_rgbLabels[2]->setText(QString::number(value)); }

// ---- speed and brightness ------------------------------------------------------------

void LightSettingWidget::slot_BreathSliderChange(int value) { setBreathSpeed(value); }

void LightSettingWidget::setBreathSpeed(int value)
{
    // The slider runs slow to fast; the mouse counts 0 as the fastest.
    const int speed = qBound(0, Lighting::kBreathSpeedMax - value, Lighting::kBreathSpeedMax);
    zone(m_isWheel).breathSpeed = BYTE(speed);
    Q_EMIT sig_MouseBreathSpeed(m_isWheel, speed);
    sendOperationEvent(Ga::text(Ga::BreathSpeed), QString::number(speed));
}

// The brightness always goes to the zone currently shown.
void LightSettingWidget::slot_ContinueLightSliderChange(int value) { changeMouseLightDegree(m_isWheel, value); }

void LightSettingWidget::changeMouseLightDegree(bool isWheelLightChange, int value)
{
    // Values outside 0..kDegreeMax are clamped before being stored as a BYTE and sent.
    const int degree = qBound(0, value, Lighting::kDegreeMax);
    zone(isWheelLightChange).lightDegree = BYTE(degree);
    Q_EMIT sig_MouseContinueLightDegree(isWheelLightChange, degree);
    sendOperationEvent(Ga::text(Ga::LightBrightness), QString::number(degree));
}

// ---- power saving --------------------------------------------------------------------

void LightSettingWidget::on_TrolleySpeed_RadioButton_5_clicked()
{
    // The switch has already toggled, so this is the new state; showPowerSwitch() only rewrites
    // the caption before the mouse is told.
    const bool on = m_powerSwitch->isChecked();
    showPowerSwitch(on);
    Q_EMIT sig_powerSaving(on);
}

// ---- usage events --------------------------------------------------------------------

void LightSettingWidget::sendOperationEvent(const QString &action, const QString &label)
{
    // Operation events carry the operation category, the setting and its value, with the light
    // screen as the view.
    Q_EMIT sig_SendEventMessageToGA(Ga::text(Ga::OperationCategory), action, label, Ga::text(Ga::ScreenLight));
}

void LightSettingWidget::sendUiEvent(const QString &caption)
{
    // The light screen name fills both the label and the view of a button event.
    Q_EMIT sig_SendEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenLight),
                                    Ga::text(Ga::ScreenLight));
}
