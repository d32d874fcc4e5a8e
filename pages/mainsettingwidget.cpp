/*
 * Builds and drives the main settings page: a mouse picture with a caption button (hotspot) and a
 * dot for each button of the model, leader lines joining them, and a side panel for CPI levels,
 * report rate, and the desktop's pointer speed and wheel scrolling. Static tables map a model's
 * button group to a picture shape and each button to a point on it, and placeHotspots uses them to
 * stack the captions in two columns. The page mostly forwards: user actions become signals and
 * analytics events, and slots called from outside update the widgets. The hover state in
 * m_hoveredButton is shared by the dots, the hotspots and the leader layer. The constructor builds
 * every widget before loading pointer settings and the first mouse type, because both of those
 * fill widgets created by buildUi.
 */
#include "pages/mainsettingwidget.h"

#include "analytics/gaevents.h"

#include "model/mousetype.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/moveslider.h"
#include "pages/mypushbutton.h"
#include "platform/pointersettings.h"
#include "protocol/keycatalogue.h"
#include "protocol/screenpicture.h"
#include "protocol/sharedtypes.h"
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/macroassignments.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <iterator>

namespace {
// ---- hotspot layout -------------------------------------------------------------

enum class Shape { Classic, Ergonomic, Symmetric };

// Where a button sits on a mouse shape (picture coordinates) and on which side
// of the picture its caption goes. x < 0: no drawn button, caption only.
struct ButtonPlace {
    int button;
    int x;
    int y;
    bool left;
};

// 16 and 17 (the KX510's side buttons 1 and 3) are the front side buttons, where
// the models with buttons 9 and 10 have those; no model has both pairs.
const ButtonPlace kClassicPlaces[] = {
    {4, 112, 100, true},   {5, 150, 74, false}, {6, 188, 100, false}, {7, 70, 208, true},   {8, 68, 244, true},
    {9, 74, 111, true},    {10, 73, 137, true}, {11, 150, 60, false}, {12, 150, 88, false}, {13, 150, 112, false},
    {14, 150, 130, false}, {15, 64, 276, true}, {16, 74, 111, true},  {17, 73, 137, true},
};
// Buttons missing from this table get no dot. placeHotspots still puts their captions in the left
// column if the model lists them.
const ButtonPlace kErgonomicPlaces[] = {
    {4, 112, 100, true},  {5, 150, 73, false},   {6, 188, 100, false},  {7, 68, 198, true},
    {8, 69, 234, true},   {9, 71, 105, true},    {10, 71, 131, true},   {11, 150, 58, false},
    {12, 150, 88, false}, {13, 150, 112, false}, {14, 150, 130, false},
};
// Side buttons on both sides; the CPI buttons' captions go left to balance the columns.
const ButtonPlace kSymmetricPlaces[] = {
    {4, 114, 100, true},  {5, 150, 74, false},  {6, 186, 100, false},  {7, 84, 198, true},
    {8, 85, 234, true},   {9, 216, 198, false}, {10, 215, 234, false}, {11, 150, 60, false},
    {12, 150, 88, false}, {13, 150, 112, true}, {14, 150, 130, true},
};

// Models sharing a button group share one picture layout. A group not listed in kGroupLayouts has
// no layout and so no hotspots.
struct GroupLayout {
    ButtonGroup group;
    Shape shape;
};
const GroupLayout kGroupLayouts[] = {
    {ButtonGroup::KX420, Shape::Classic},   {ButtonGroup::KX510, Shape::Classic},
    {ButtonGroup::KX410, Shape::Classic},   {ButtonGroup::RA440, Shape::Symmetric},
    {ButtonGroup::KX520, Shape::Ergonomic}, {ButtonGroup::KX530, Shape::Ergonomic},
};

// Null for a type without a button group: such a page shows no hotspots.
const GroupLayout *groupLayout(int mouseType)
{
    // An unknown mouse type gives a null model, so no row matches and the result is null.
    const ModelInfo *model = modelByType(mouseType);
    for (const GroupLayout &g : kGroupLayouts)
        if (model && g.group == model->buttons)
            return &g;
    return nullptr;
}

const ButtonPlace *findPlace(int mouseType, int button)
{
    // A generic lambda, so one search serves three arrays of different lengths. The first matching
    // entry wins.
    auto find = [button](const auto &table) -> const ButtonPlace * {
        for (const ButtonPlace &p : table)
            if (p.button == button)
                return &p;
        return nullptr;
    };
    const GroupLayout *layout = groupLayout(mouseType);
    if (!layout)
        return nullptr;
    switch (layout->shape) {
    case Shape::Classic:
        return find(kClassicPlaces);
    case Shape::Ergonomic:
        return find(kErgonomicPlaces);
    case Shape::Symmetric:
        return find(kSymmetricPlaces);
    }
    // Reached only for a Shape value outside the three cases.
    return nullptr;
}

// Page geometry.
constexpr int kLeftColumnX = 10;
constexpr int kRightColumnX = 446;
constexpr int kColumnTop = 44;
// The lowest caption's bottom edge may not pass this value.
constexpr int kColumnBottom = 500;
// The smallest vertical step between the tops of two captions in the same column.
constexpr int kCaptionPitch = 40;
constexpr int kKeyLabelSize = 12;
// Width of the leader layer: it covers the picture and both caption columns, and stops short of
// the panel at kPanelX.
constexpr int kMouseZoneWidth = 604;
constexpr int kPanelX = 612;
constexpr int kPanelY = 8;
constexpr int kPanelWidth = 338;
constexpr int kPanelHeight = 499;

// Report-rate codes: radio button name and analytics label.
struct ReportRateRow {
    // code is the value emitted by sig_ChangeUSBReportRate and the button id in the QButtonGroup.
    // hertz only builds the radio's text.
    int code;
    int hertz;
    const char *objectName;
    const char *label;
};
const ReportRateRow kReportRates[] = {
    {0, 125, "USBReportRate_125RadioButton", "Hz125"},
    {1, 250, "USBReportRate_250RadioButton", "Hz250"},
    {2, 500, "USBReportRate_500RadioButton", "Hz500"},
    {3, 1000, "USBReportRate_1000RadioButton", "Hz1000"},
};

// Analytics vocabulary.

const char kStyle[] = R"(
QWidget#MainSettingWidget { background: #15181d; }
QLabel#MouseBackground { background: transparent; }
QLabel#HintLabel { color: #6b7683; font-size: 12px; background: transparent; }
QWidget#SettingsPanel { background: #1b1f26; border: 1px solid #2a313b; border-radius: 8px; }
QLabel[role="heading"] { color: #9aa4b1; font-size: 12px; font-weight: 600; background: transparent; }
QLabel[role="scale"] { color: #6b7683; font-size: 11px; background: transparent; }
QLabel[role="caption"] { color: #d7dde5; font-size: 12px; background: transparent; }
QLabel#SystemPointerReason { color: #c9a35a; }
QLabel#PointSpeedValueLabel { color: #40C5DD; font-size: 12px; font-weight: 600; background: transparent; }
QFrame[role="separator"] { background: #2a313b; border: none; }
QRadioButton { color: #d7dde5; font-size: 13px; spacing: 6px; background: transparent; }
QRadioButton:hover { color: #f2f5f8; }
QRadioButton:disabled { color: #4f5660; }
QRadioButton::indicator { width: 16px; height: 16px; }
QRadioButton::indicator:unchecked { image: url(:/picture/picture/ui/radio_off.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/picture/picture/ui/radio_off_hl.png); }
QRadioButton::indicator:checked { image: url(:/picture/picture/ui/radio_on.png); }
QRadioButton::indicator:unchecked:disabled { image: url(:/picture/picture/ui/radio_off_disabled.png); }
QRadioButton::indicator:checked:disabled { image: url(:/picture/picture/ui/radio_on_disabled.png); }
QSpinBox#spinBox {
    background: #0f1216; color: #f2f5f8; border: 1px solid #343c47; border-radius: 4px;
    padding: 0 18px 0 6px; font-size: 13px; selection-background-color: #2b8fa1;
}
QSpinBox#spinBox:hover, QSpinBox#spinBox:focus { border-color: #40C5DD; }
QSpinBox#spinBox:disabled { color: #4f5660; background: #171b20; border-color: #2a313b; }
QSpinBox#spinBox::up-button, QSpinBox#spinBox::down-button {
    subcontrol-origin: border; width: 16px; border: none; background: transparent;
}
QSpinBox#spinBox::up-button { subcontrol-position: top right; }
QSpinBox#spinBox::down-button { subcontrol-position: bottom right; }
QSpinBox#spinBox::up-arrow { image: url(:/picture/picture/ui/chevron_up.png); width: 9px; height: 9px; }
QSpinBox#spinBox::up-arrow:hover { image: url(:/picture/picture/ui/chevron_up_hl.png); }
QSpinBox#spinBox::up-arrow:disabled, QSpinBox#spinBox::up-arrow:off {
    image: url(:/picture/picture/ui/chevron_up_disabled.png);
}
QSpinBox#spinBox::down-arrow { image: url(:/picture/picture/ui/chevron_down.png); width: 9px; height: 9px; }
QSpinBox#spinBox::down-arrow:hover { image: url(:/picture/picture/ui/chevron_down_hl.png); }
QSpinBox#spinBox::down-arrow:disabled, QSpinBox#spinBox::down-arrow:off {
    image: url(:/picture/picture/ui/chevron_down_disabled.png);
}
QPushButton#DrawButton {
    background: #1b1f26; color: #d7dde5; border: 1px solid #343c47; border-radius: 5px;
    font-size: 13px; padding: 0 14px;
}
QPushButton#DrawButton:hover { border-color: #40C5DD; color: #40C5DD; }
QPushButton#DrawButton:pressed { background: #1d2b33; }
)";

// Dots on the mouse where each button sits.
const char kKeyLabelNormal[] = "background: #15181d; border: 2px solid #9aa4b1; border-radius: 6px;";
// Used for a button whose hotspot reports a non-original assignment.
const char kKeyLabelChanged[] = "background: #40C5DD; border: 2px solid #40C5DD; border-radius: 6px;";
// Takes precedence over the changed style while the pointer is over the dot or its caption.
const char kKeyLabelHover[] = "background: #f2f5f8; border: 2px solid #40C5DD; border-radius: 6px;";
} // namespace

// ---- leader lines from the captions to the dots ------------------------------------

class MainSettingWidget::LeaderLayer : public QWidget
{
public:
    explicit LeaderLayer(MainSettingWidget *page) : QWidget(page), m_page(page)
    {
        // The layer is transparent to the mouse, so presses and hover reach the dots and hotspots
        // underneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, kMouseZoneWidth, kHeight);
    }

protected:
    // For each visible caption whose dot is also visible, draws a 12-px horizontal stub out of the
    // caption's edge that faces the dot, then a straight line to the dot's centre. A caption whose
    // centre lies left of the dot starts from its right edge. Colour precedence: hovered, then
    // changed, then the default grey.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (auto it = m_page->m_hotspots.cbegin(); it != m_page->m_hotspots.cend(); ++it) {
            const MyPushButton *hotspot = it.value();
            const QLabel *dot = m_page->m_keyLabels.value(it.key());
            if (!hotspot->isVisible() || !dot || !dot->isVisible())
                continue;
            const QRect caption = hotspot->geometry();
            const QPointF target = QRectF(dot->geometry()).center();
            const bool left = caption.center().x() < target.x();
            // The +1 is needed because QRect::right() is one less than left plus width, so the
            // line starts on the pixel just outside the caption.
            const QPointF start(left ? caption.right() + 1 : caption.left(), caption.center().y() + 0.5);
            const QPointF elbow(start.x() + (left ? 12 : -12), start.y());
            QColor colour(QStringLiteral("#3a4350"));
            if (m_page->m_hoveredButton == it.key())
                colour = QColor(QStringLiteral("#40C5DD"));
            else if (!hotspot->isUnchanged())
                colour = QColor(QStringLiteral("#2b8fa1"));
            p.setPen(QPen(colour, 1.2));
            p.drawPolyline(QVector<QPointF>{start, elbow, target});
        }
    }

private:
    // The layer reads the page's hotspot, dot and hover members directly. As a nested class it may
    // access them even though they are private.
    MainSettingWidget *m_page;
};

// ---- page ----------------------------------------------------------------------------

MainSettingWidget::MainSettingWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainSettingWidget"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedSize(kWidth, kHeight);
    // The page-wide style sheet is set before buildUi, so the children are polished against it
    // when they are measured there.
    setStyleSheet(QString::fromUtf8(kStyle));
    buildUi();
    // Must follow buildUi, because it sets the slider, spin box and wheel radios created there.
    loadSystemPointerSettings();
    // Needs m_cpiArea, the hotspots and the dots to exist already. It lays them out for the
    // initial type.
    setMouseWidgetOnPage(MyPushButton::kInitialMouseType);
}

MainSettingWidget::~MainSettingWidget() = default;

void MainSettingWidget::buildUi()
{
    buildMouseArea();
    buildSettingsPanel();
}

void MainSettingWidget::buildMouseArea()
{
    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("HintLabel"));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    // The hint spans from the left caption column to the right edge of the right column.
    m_hintLabel->setGeometry(kLeftColumnX, 12, kRightColumnX + MyPushButton::kWidth - kLeftColumnX, 20);
    TextFit::setLabelText(m_hintLabel, uiText(188));

    m_mouseBackground = new QLabel(this);
    m_mouseBackground->setObjectName(QStringLiteral("MouseBackground"));
    // The x and y in the place tables are offsets inside this 300 by 420 label.
    m_mouseBackground->setGeometry(kPictureX, kPictureY, 300, 420);

    // Created after the background and before the dots and hotspots, so by Qt's sibling stacking
    // it is painted above the picture and below them.
    m_leaders = new LeaderLayer(this);

    // One dot and one hotspot are made for every catalogue button, whatever the model.
    // placeHotspots later shows or hides them.
    for (int button = KeyCatalogue::kFirstButton; button <= KeyCatalogue::kLastButton; ++button) {
        auto *dot = new QLabel(this);
        dot->setObjectName(QStringLiteral("KeyLabel_%1").arg(button));
        // The dot is the button on the picture: clicking it is clicking its caption.
        dot->setCursor(Qt::PointingHandCursor);
        // eventFilter uses this property to find the dot's button and its hotspot.
        dot->setProperty("button", button);
        dot->installEventFilter(this);
        dot->resize(kKeyLabelSize, kKeyLabelSize);
        m_keyLabels.insert(button, dot);
    }
    for (int button = KeyCatalogue::kFirstButton; button <= KeyCatalogue::kLastButton; ++button) {
        auto *hotspot = new MyPushButton(button, this);
        m_hotspots.insert(button, hotspot);
        // The hotspot's dialog request is passed on through slot_ShowKeySettingDialog, and its
        // hover feeds the shared hover state.
        connect(hotspot, &MyPushButton::sig_ShowKeySettingDialog, this, &MainSettingWidget::slot_ShowKeySettingDialog);
        connect(hotspot, &MyPushButton::sig_ShowMouseLeftLabel, this, &MainSettingWidget::slot_ShowMouseLeftLabel);
    }

    m_drawButton = new QPushButton(this);
    m_drawButton->setObjectName(QStringLiteral("DrawButton"));
    m_drawButton->setFocusPolicy(Qt::NoFocus);
    m_drawButton->setCursor(Qt::PointingHandCursor);
    // Under the middle of the picture, wider where the text needs it.
    m_drawButton->ensurePolished();
    // The width is kept between 160 and 300, then centred under the 300-wide picture. For example,
    // a 200-wide button sits at kPictureX + 50.
    const int drawWidth = qBound(160, TextFit::buttonWidthFor(m_drawButton, uiText(112)), 300);
    m_drawButton->setGeometry(kPictureX + 150 - drawWidth / 2, kPictureY + 426, drawWidth, 30);
    TextFit::setButtonText(m_drawButton, uiText(112));
    connect(m_drawButton, &QPushButton::clicked, this, &MainSettingWidget::on_DrawButton_clicked);
}

void MainSettingWidget::buildSettingsPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setGeometry(kPanelX, kPanelY, kPanelWidth, kPanelHeight);

    constexpr int inner = 16; // left edge of the panel's contents
    // 338 - 2 * 16 = 306 px for every row of the panel.
    constexpr int contentWidth = kPanelWidth - 2 * inner;
    auto heading = [panel](int textNumber, int y) {
        auto *label = new QLabel(panel);
        label->setProperty("role", QStringLiteral("heading"));
        label->setGeometry(inner, y, contentWidth, 18);
        TextFit::setLabelText(label, uiText(textNumber));
        return label;
    };
    auto separator = [panel](int y) {
        auto *line = new QFrame(panel);
        line->setProperty("role", QStringLiteral("separator"));
        line->setGeometry(inner, y, contentWidth, 1);
    };

    // CPI levels.
    heading(184, 10)->setObjectName(QStringLiteral("CpiHeading"));
    m_cpiArea = new CPIArea(panel);
    // Centred horizontally in the panel using the CPI area's own width.
    m_cpiArea->move((kPanelWidth - m_cpiArea->width()) / 2, 36);
    connect(m_cpiArea, &CPIArea::sig_ChangeCPIListValue, this, &MainSettingWidget::sig_ChangeCPIListValue);
    connect(m_cpiArea, &CPIArea::sig_CpiSliderChange, this, &MainSettingWidget::slot_CpiChangeUIEvent);
    connect(m_cpiArea, &CPIArea::sig_GearCurrentValueChanged, this, &MainSettingWidget::slot_GearCurrentValueChanged);
    // Each level's form reports its value straight out through the page's signal.
    for (CPIForm *form : m_cpiArea->forms())
        connect(form, &CPIForm::sig_CurrentCPIValue, this, &MainSettingWidget::sig_ChangeCPIValue);
    separator(282);

    // Report rate.
    heading(185, 292);
    m_reportRateGroup = new QButtonGroup(this);
    // Only one report rate can be checked at a time. The code doubles as the group id.
    m_reportRateGroup->setExclusive(true);
    // Each as wide as it needs, the room left spread between them.
    int ratesWidth = 0;
    for (const ReportRateRow &row : kReportRates) {
        auto *radio = new QRadioButton(QStringLiteral("%1 Hz").arg(row.hertz), panel);
        radio->setObjectName(QLatin1String(row.objectName));
        radio->setFocusPolicy(Qt::NoFocus);
        radio->ensurePolished();
        // Each radio is only as wide as its text; every radio is 20 px high.
        radio->resize(radio->sizeHint().width(), 20);
        ratesWidth += radio->width();
        m_reportRateGroup->addButton(radio, row.code);
        m_reportRateButtons.insert(row.code, radio);
    }
    // The room left over is shared by the gaps between the radios. For example, radios totalling
    // 246 px leave 60 px, which gives 20 px for each of the three gaps.
    const int rateGap = (contentWidth - ratesWidth) / (int(std::size(kReportRates)) - 1);
    int rateX = inner;
    for (const ReportRateRow &row : kReportRates) {
        QRadioButton *radio = m_reportRateButtons.value(row.code);
        radio->move(rateX, 314);
        rateX += radio->width() + rateGap;
    }
    // The four slots are connected by code, so each slot's fixed code must match its row in
    // kReportRates.
    connect(m_reportRateButtons.value(0), &QRadioButton::clicked, this,
            &MainSettingWidget::on_USBReportRate_125RadioButton_clicked);
    connect(m_reportRateButtons.value(1), &QRadioButton::clicked, this,
            &MainSettingWidget::on_USBReportRate_250RadioButton_clicked);
    connect(m_reportRateButtons.value(2), &QRadioButton::clicked, this,
            &MainSettingWidget::on_USBReportRate_500RadioButton_clicked);
    connect(m_reportRateButtons.value(3), &QRadioButton::clicked, this,
            &MainSettingWidget::on_USBReportRate_1000RadioButton_clicked);
    separator(340);

    // The desktop's pointer settings: not part of a configuration, so they are
    // headed apart and say that they apply to every mouse.
    // The note on a line of its own: beside the heading, the two ran into each
    // other in the longer languages.
    heading(390, 348)->setObjectName(QStringLiteral("SystemPointerHeading"));
    m_pointerNote = new QLabel(panel);
    m_pointerNote->setObjectName(QStringLiteral("SystemPointerNote"));
    m_pointerNote->setProperty("role", QStringLiteral("scale"));
    m_pointerNote->setGeometry(inner, 366, contentWidth, 15);
    TextFit::setLabelText(m_pointerNote, uiText(391));

    // Each caption on a line of its own, its controls under it: a caption beside
    // its controls left too little room in the longer languages.
    auto caption = [panel](int textNumber, int y) {
        auto *label = new QLabel(panel);
        label->setProperty("role", QStringLiteral("caption"));
        label->setGeometry(inner, y, contentWidth, 18);
        TextFit::setLabelText(label, uiText(textNumber));
        return label;
    };
    // A scale word beside the slider, as wide as its text needs.
    auto scale = [panel](int textNumber) {
        auto *label = new QLabel(panel);
        label->setProperty("role", QStringLiteral("scale"));
        label->resize(TextFit::labelWidthFor(label, uiText(textNumber)), 16);
        TextFit::setLabelText(label, uiText(textNumber));
        return label;
    };

    // Pointer speed: slow [slider] fast, then the number.
    caption(186, 384);
    constexpr int speedY = 402;
    constexpr int valueWidth = 26;
    QLabel *slow = scale(180);
    slow->move(inner, speedY);
    QLabel *fast = scale(181);
    // The slider gets the rest of the row after the two words, the 26-px value and 8 px of gaps (2
    // after slow, 4 before fast, 2 before the value). For example, words of 30 and 28 px leave 306
    // - 30 - 28 - 26 - 8 = 214.
    const int sliderWidth = contentWidth - slow->width() - fast->width() - valueWidth - 8;
    m_speedSlider = new MoveSlider(panel);
    m_speedSlider->setObjectName(QStringLiteral("PointSpeedSlider"));
    m_speedSlider->setRange(PointerSettings::kMinSpeed, PointerSettings::kMaxSpeed, sliderWidth, 16);
    m_speedSlider->move(inner + slow->width() + 2, speedY);
    fast->move(inner + slow->width() + sliderWidth + 6, speedY);
    m_speedValueLabel = new QLabel(panel);
    m_speedValueLabel->setObjectName(QStringLiteral("PointSpeedValueLabel"));
    m_speedValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_speedValueLabel->setGeometry(inner + contentWidth - valueWidth, speedY, valueWidth, 16);
    // valueChanged only keeps the number beside the slider current. The speed itself is passed on
    // through MoveSlider's sig_ValueChange.
    connect(m_speedSlider, &QSlider::valueChanged, this,
            [this](int value) { m_speedValueLabel->setText(QString::number(value)); });
    connect(m_speedSlider, &MoveSlider::sig_ValueChange, this, &MainSettingWidget::slot_SetPointSpeed);

    // Wheel scrolling: lines per notch (with the number) or one screen per notch.
    caption(187, 420);
    // The group makes the two wheel radios exclusive. The page owns it because a QButtonGroup is
    // not a widget.
    auto *wheelGroup = new QButtonGroup(this);
    m_linesRadio = new QRadioButton(panel);
    m_linesRadio->setObjectName(QStringLiteral("TrolleySpeed_RadioButton_1"));
    m_linesRadio->setFocusPolicy(Qt::NoFocus);
    m_linesRadio->setGeometry(inner, 439, contentWidth - 60, 20);
    TextFit::setButtonText(m_linesRadio, uiText(182), 1.0);
    m_spinBox = new QSpinBox(panel);
    m_spinBox->setObjectName(QStringLiteral("spinBox"));
    m_spinBox->setRange(PointerSettings::kMinWheelLines, PointerSettings::kMaxWheelLines);
    // With keyboard tracking off, typing "10" emits a single valueChanged when the edit is
    // committed, not one for 1 and another for 10.
    m_spinBox->setKeyboardTracking(false);
    // Focus only when clicked: no blinking cursor here at start (see USpinBox).
    m_spinBox->setFocusPolicy(Qt::ClickFocus);
    m_spinBox->setGeometry(inner + contentWidth - 54, 436, 54, 26);
    m_screenRadio = new QRadioButton(panel);
    m_screenRadio->setObjectName(QStringLiteral("TrolleySpeed_RadioButton_2"));
    m_screenRadio->setFocusPolicy(Qt::NoFocus);
    m_screenRadio->setGeometry(inner, 463, contentWidth - 60, 20);
    TextFit::setButtonText(m_screenRadio, uiText(183), 1.0);
    wheelGroup->addButton(m_linesRadio);
    wheelGroup->addButton(m_screenRadio);

    // Why a control is off, when one is.
    m_pointerReason = new QLabel(panel);
    m_pointerReason->setObjectName(QStringLiteral("SystemPointerReason"));
    m_pointerReason->setProperty("role", QStringLiteral("scale"));
    m_pointerReason->setGeometry(inner, 484, contentWidth, 15);
    // Hidden until loadSystemPointerSettings finds a reason to show.
    m_pointerReason->hide();
    connect(m_linesRadio, &QRadioButton::clicked, this, &MainSettingWidget::on_TrolleySpeed_RadioButton_1_clicked);
    connect(m_screenRadio, &QRadioButton::clicked, this, &MainSettingWidget::on_TrolleySpeed_RadioButton_2_clicked);
    // QOverload picks the int form of the overloaded valueChanged signal.
    connect(m_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainSettingWidget::on_spinBox_valueChanged);
}

QRadioButton *MainSettingWidget::reportRateButton(int code) const { return m_reportRateButtons.value(code); }

// ---- model --------------------------------------------------------------------------------

QList<int> MainSettingWidget::buttonsForMouseType(int mouseType)
{
    // A type without a layout gets an empty list, so its page shows no captions or dots even when
    // the catalogue knows its buttons.
    const GroupLayout *layout = groupLayout(mouseType);
    return layout ? KeyCatalogue::modelButtons(mouseType) : QList<int>();
}

bool MainSettingWidget::buttonPointOnPicture(int mouseType, int button, QPoint *point)
{
    const ButtonPlace *place = findPlace(mouseType, button);
    // All three conditions are needed. The shape must place the button, the place must be drawn (x
    // not negative), and the model must have the button, because one shape table serves several
    // models. For example, 9/10 and 16/17 share points on the classic shape.
    if (!place || place->x < 0 || !buttonsForMouseType(mouseType).contains(button))
        return false;
    // point is optional, so callers that only need the yes/no answer can pass null.
    if (point)
        *point = QPoint(place->x, place->y);
    return true;
}

void MainSettingWidget::setMouseWidgetOnPage(int mouseType)
{
    qDebug() << "setMouseWidgetOnPage" << mouseType;
    m_mouseType = mouseType;
    const QString key = modelPictureKey(mouseType);
    // The path uses the model key twice, in its own case and upper-cased, for the picture named
    // bg_main_mouse.png.
    m_mouseBackground->setStyleSheet(QStringLiteral("border-image: url(:/picture/") + key +
                                     QStringLiteral("/picture/") + key.toUpper() +
                                     QStringLiteral("/bg_main_mouse.png);"));
    // Every hotspot is reset, including those the new model hides, so none keeps a previous
    // model's assignment look.
    for (MyPushButton *hotspot : qAsConst(m_hotspots)) {
        hotspot->setMouseType(mouseType);
        hotspot->setMouseButtonStyleSheetIsOriginal(true);
    }
    // Uses the m_mouseType set above.
    placeHotspots();
    m_cpiArea->setMouseType(mouseType);
    // Only models with a small screen, and only once there is an editor to open.
    m_drawButton->setVisible(ScreenPicture::geometry(mouseType).hasScreen);
}

void MainSettingWidget::placeHotspots()
{
    const QList<int> buttons = buttonsForMouseType(m_mouseType);
    struct Entry {
        int button;
        int desiredY;
    };
    QList<Entry> columns[2]; // 0 left, 1 right
    for (int button : buttons) {
        const ButtonPlace *place = findPlace(m_mouseType, button);
        // A button without a place goes in the left column.
        const bool left = place ? place->left : true;
        QPoint point;
        const bool onPicture = buttonPointOnPicture(m_mouseType, button, &point);
        // The desired top centres the caption on the dot's height. -1 marks a button with no drawn
        // point.
        const int desired = onPicture ? kPictureY + point.y() - MyPushButton::kHeight / 2 : -1;
        columns[left ? 0 : 1].append({button, desired});
    }

    int placed = 0;
    for (int side = 0; side < 2; ++side) {
        QList<Entry> &column = columns[side];
        // Captions without a place on the picture follow the others directly.
        std::stable_sort(column.begin(), column.end(), [](const Entry &a, const Entry &b) {
            // Entries with a point are ordered by desired top. stable_sort keeps catalogue order
            // among equal keys, including all the -1 entries.
            if ((a.desiredY < 0) != (b.desiredY < 0))
                return b.desiredY < 0;
            return a.desiredY < b.desiredY;
        });
        // As near to its button as the captions above it allow, then pushed up
        // from the bottom when the column runs out of room.
        QVector<int> ys(column.size());
        int next = kColumnTop;
        for (int i = 0; i < column.size(); ++i) {
            // Forward pass: each caption sits at its desired top or one pitch below the previous
            // caption, whichever is lower. For example, desired 60, 70 and 200 become 60, 100 and
            // 200. A -1 entry simply takes the next free slot.
            ys[i] = std::max(column.at(i).desiredY, next);
            next = ys[i] + kCaptionPitch;
        }
        // Backward pass: the last caption's bottom may not pass kColumnBottom, and each earlier
        // caption is kept at least a pitch above the next. This pulls a crowded column up from the
        // bottom.
        int limit = kColumnBottom - MyPushButton::kHeight;
        for (int i = int(column.size()) - 1; i >= 0; --i) {
            ys[i] = std::min(ys[i], limit);
            limit = ys[i] - kCaptionPitch;
        }
        const int x = side == 0 ? kLeftColumnX : kRightColumnX;
        for (int i = 0; i < column.size(); ++i) {
            MyPushButton *hotspot = m_hotspots.value(column.at(i).button);
            hotspot->setGeometry(x, ys[i], MyPushButton::kWidth, MyPushButton::kHeight);
            hotspot->show();
            ++placed;
        }
    }

    // Every hotspot is visited, not only the model's, so captions of a previous model are hidden
    // and every dot is shown or hidden.
    for (auto it = m_hotspots.cbegin(); it != m_hotspots.cend(); ++it) {
        const int button = it.key();
        if (!buttons.contains(button))
            it.value()->hide();
        QLabel *dot = m_keyLabels.value(button);
        QPoint point;
        if (buttonPointOnPicture(m_mouseType, button, &point)) {
            // Moved so that the 12-px dot's centre lands on the picture point, which is offset 6
            // px up and to the left.
            dot->move(kPictureX + point.x() - kKeyLabelSize / 2, kPictureY + point.y() - kKeyLabelSize / 2);
            dot->show();
            // Restyled because the hotspot's state may differ from the dot's previous look.
            updateKeyLabel(button);
        } else {
            dot->hide();
        }
    }
    qDebug() << "KeyLabel Number" << placed;
    // The leader layer draws from current geometry, so it must repaint after any move.
    m_leaders->update();
}

void MainSettingWidget::updateKeyLabel(int button)
{
    QLabel *dot = m_keyLabels.value(button);
    const MyPushButton *hotspot = m_hotspots.value(button);
    if (!dot || !hotspot)
        return;
    // Hover takes precedence over the changed state. A button with no dot or hotspot returns early
    // above.
    const char *style = m_hoveredButton == button ? kKeyLabelHover
                        : hotspot->isUnchanged()  ? kKeyLabelNormal
                                                  : kKeyLabelChanged;
    dot->setStyleSheet(QString::fromLatin1(style));
}

void MainSettingWidget::setCurrentConfigure(int configNumber)
{
    // The configuration number is later used by macroNamesOn and by the gear-value check.
    m_configNumber = configNumber;
    resetMouseButtonsToOriginal();
}

void MainSettingWidget::resetMouseButtonsToOriginal()
{
    // Every hotspot goes back to its original look, and each dot follows. The layer repaints once
    // after the loop.
    for (auto it = m_hotspots.cbegin(); it != m_hotspots.cend(); ++it) {
        it.value()->setMouseButtonStyleSheetIsOriginal(true);
        updateKeyLabel(it.key());
    }
    m_leaders->update();
}

// ---- buttons -----------------------------------------------------------------------------

void MainSettingWidget::slot_SetKeyTrueValue(int button, int changeType, int trueMosueValue, int modifyKey)
{
    MyPushButton *hotspot = m_hotspots.value(button);
    if (!hotspot) {
        qDebug() << "slot_SetKeyTrueValue unknown button" << button;
        return;
    }
    // Only a macro assignment looks up names. Any other type clears the names the hotspot held.
    hotspot->setMacroNames(changeType == CT_Macro ? macroNamesOn(button) : QStringList());
    hotspot->setButtonTrueValue(changeType, trueMosueValue, modifyKey);
    updateKeyLabel(button);
    m_leaders->update();
}

QStringList MainSettingWidget::macroNamesOn(int button) const
{
    QStringList names;
    // Mouse type 0 has no assignments to look up, so the list stays empty.
    if (m_mouseType == 0)
        return names;
    JsonHandle json;
    for (const QString &path : MacroAssignments::macrosOn(m_mouseType, m_configNumber, button)) {
        if (!QFileInfo::exists(path))
            continue; // deleted since: the mouse plays its copy, nameless
        const MacroFileData macro = json.getMacroFile(path);
        // Files that cannot be read as a macro, or that have no name, are skipped. The result can
        // therefore be shorter than the assignment list.
        if (macro.valid && !macro.name.isEmpty())
            names.append(macro.name);
    }
    return names;
}

void MainSettingWidget::refreshMacroNames()
{
    // Only hotspots that hold a macro are refreshed. Other assignments have no names to go stale.
    for (auto it = m_hotspots.cbegin(); it != m_hotspots.cend(); ++it)
        if (it.value()->changeType() == CT_Macro)
            it.value()->setMacroNames(macroNamesOn(it.key()));
}

void MainSettingWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshing on every show picks up macro files renamed or deleted while the page was hidden.
    refreshMacroNames();
}

void MainSettingWidget::slot_SetMouseButtonStyleSheetIsOriginal(bool state, int button)
{
    MyPushButton *hotspot = m_hotspots.value(button);
    if (!hotspot) {
        qDebug() << "setMouseButtonStyleSheetIsOriginal unknown button" << button;
        return;
    }
    hotspot->setMouseButtonStyleSheetIsOriginal(state);
    updateKeyLabel(button);
    m_leaders->update();
}

void MainSettingWidget::slot_ShowKeySettingDialog(int changedKey, int buttonChangeType, int buttonTrueValue,
                                                  int modifyKeyValue)
{
    Q_EMIT sig_showKeySettingDialog(changedKey, buttonChangeType, buttonTrueValue, modifyKeyValue);
}

bool MainSettingWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Objects without the property read as 0. The check below then acts only when watched really
    // is that button's dot.
    const int button = watched->property("button").toInt();
    MyPushButton *hotspot = m_hotspots.value(button);
    if (hotspot && watched == m_keyLabels.value(button)) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // The click fires on release, only for the left button and only when the caption is
            // shown. Presses and double-clicks are consumed, so only the release acts.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !hotspot->isHidden())
                hotspot->click();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::Enter:
            // Enter and Leave update the hover state and then still reach the base handler.
            slot_ShowMouseLeftLabel(true, button);
            break;
        case QEvent::Leave:
            slot_ShowMouseLeftLabel(false, button);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainSettingWidget::slot_ShowMouseLeftLabel(bool state, int button)
{
    // A Leave clears the hover only if it still names this button. An Enter on the next dot that
    // arrives before the previous dot's Leave is therefore not undone. For example, hover 5, then
    // enter 6, then leave 5 keeps 6.
    const int previous = m_hoveredButton;
    if (state)
        m_hoveredButton = button;
    else if (m_hoveredButton == button)
        m_hoveredButton = 0;
    // Both the old and the new button are restyled. Either may be 0 or have no dot, which
    // updateKeyLabel ignores.
    updateKeyLabel(previous);
    updateKeyLabel(m_hoveredButton);
    m_leaders->update();
}

// ---- CPI ----------------------------------------------------------------------------------

void MainSettingWidget::slot_SetCpidListValueOnPage(const QList<DWORD> &list)
{
    m_cpiArea->slot_SetCpidListValueOnPage(list);
}

void MainSettingWidget::slot_CheckIsLastOneCpi(int level, int value)
{
    m_cpiArea->slot_CheckIsLastOneCpi(level, value);
}

void MainSettingWidget::slot_ChangeCPIValueOnMouse(int level, int value)
{
    m_cpiArea->slot_ChangeCPIValueOnMouse(level, value);
}

void MainSettingWidget::slot_CpiChangeUIEvent(bool type)
{
    // true marks a change made with the slider, false one made with the spin box.
    sendOperationEvent(Ga::text(type ? Ga::CpiSlider : Ga::CpiSpinBox), QString());
}

void MainSettingWidget::setGearState(const QJsonObject &gear) { m_cpiArea->setGearState(gear); }

void MainSettingWidget::slot_GearCurrentValueChanged(int level, int value)
{
    // Ignored unless there is a mouse type and a configuration number from 1 to 5.
    if (m_mouseType <= 0 || m_configNumber < 1 || m_configNumber > 5)
        return;
    // A user's commit already carries its kept value in its list message.
    if (const CPIForm *form = m_cpiArea->form(level); form && form->isCommitting())
        return;
    // The coordinator owns the stored gear state; the level's form keeps the value.
    Q_EMIT sig_GearCurrentValueChanged(level, value);
}

// ---- report rate --------------------------------------------------------------------------

void MainSettingWidget::slot_SetUSBReportRateOnPage(int rate)
{
    // rate is the report-rate code 0 to 3, not hertz.
    QRadioButton *radio = m_reportRateButtons.value(rate);
    if (!radio) {
        qDebug() << "slot_SetUSBReportRateOnPage unknown rate" << rate;
        return;
    }
    // setChecked does not emit clicked, so a rate reported from outside is not sent back or
    // logged.
    radio->setChecked(true);
}

void MainSettingWidget::reportRateClicked(int code)
{
    // An unknown code sends no analytics event, but the signal below is still emitted.
    for (const ReportRateRow &row : kReportRates)
        if (row.code == code)
            sendOperationEvent(Ga::text(Ga::ReportRate), QLatin1String(row.label));
    Q_EMIT sig_ChangeUSBReportRate(code);
}

void MainSettingWidget::on_USBReportRate_125RadioButton_clicked() { reportRateClicked(0); }
void MainSettingWidget::on_USBReportRate_250RadioButton_clicked() { reportRateClicked(1); }
void MainSettingWidget::on_USBReportRate_500RadioButton_clicked() { reportRateClicked(2); }
void MainSettingWidget::on_USBReportRate_1000RadioButton_clicked() { reportRateClicked(3); }

// ---- pointer speed and wheel ----------------------------------------------------------------

int MainSettingWidget::pointerLimitText(PointerLimit limit)
{
    // 0 means there is no reason to show. The other values are text numbers for uiText.
    switch (limit) {
    case PointerLimit::None:
        return 0;
    case PointerLimit::NoDesktop:
        return 392;
    case PointerLimit::NotOnThisDesktop:
        return 393;
    case PointerLimit::Unreadable:
        return 394;
    }
    return 0;
}

void MainSettingWidget::loadSystemPointerSettings()
{
    // What the desktop holds now; a control it cannot take is off, with the reason below.
    const int speed = PointerSettings::mouseSpeed();
    PointerLimit speedLimit = PointerSettings::speedLimit();
    // A negative speed with no limit reported counts as unreadable.
    if (speedLimit == PointerLimit::None && speed < 0)
        speedLimit = PointerLimit::Unreadable;
    {
        // All of the slider's signals are blocked while the initial value is set, so nothing is
        // written back or logged. For the same reason, the value label is set by hand below.
        const QSignalBlocker blocker(m_speedSlider);
        // A speed of 0 or less shows the default position instead.
        m_speedSlider->setValue(speed > 0 ? speed : PointerSettings::kDefaultSpeed);
    }
    m_speedSlider->setEnabled(speedLimit == PointerLimit::None);
    // A disabled slider shows no number beside it.
    m_speedValueLabel->setText(speedLimit == PointerLimit::None ? QString::number(m_speedSlider->value()) : QString());

    const int lines = PointerSettings::wheelScrollLines();
    PointerLimit wheelLimit = PointerSettings::wheelLimit();
    // A line count of 0 with no limit reported counts as unreadable.
    if (wheelLimit == PointerLimit::None && lines == 0)
        wheelLimit = PointerLimit::Unreadable;
    const bool wheelOn = wheelLimit == PointerLimit::None;
    const bool screenOffered = wheelOn && PointerSettings::offersScreenPerNotch();
    // Held until the function returns, so none of the spin box changes below reach
    // on_spinBox_valueChanged.
    const QSignalBlocker blocker(m_spinBox);
    if (lines == PointerSettings::kScreenPerNotch) {
        m_screenRadio->setChecked(true);
        // The system keeps no line count then; offer the usual one.
        if (m_spinBox->value() == m_spinBox->minimum())
            m_spinBox->setValue(PointerSettings::kDefaultWheelLines);
        m_spinBox->setEnabled(false);
    } else {
        m_linesRadio->setChecked(true);
        // Any other non-positive count shows the default.
        m_spinBox->setValue(lines > 0 ? lines : PointerSettings::kDefaultWheelLines);
        m_spinBox->setEnabled(wheelOn);
    }
    // The radios need no blocker, because setChecked does not emit clicked.
    m_linesRadio->setEnabled(wheelOn);
    m_screenRadio->setEnabled(screenOffered);

    // One line: the speed's reason covers both when they share it.
    int reason = pointerLimitText(speedLimit);
    if (!reason)
        reason = pointerLimitText(wheelLimit);
    if (!reason && wheelOn && !screenOffered)
        reason = 395;
    if (reason)
        TextFit::setLabelText(m_pointerReason, uiText(reason));
    // The label is shown only when some reason was found.
    m_pointerReason->setVisible(reason != 0);
}

void MainSettingWidget::slot_SetPointSpeed(int value)
{
    // Logged before the signal, with the speed as the label.
    sendOperationEvent(Ga::text(Ga::PointerSpeed), QString::number(value));
    Q_EMIT sig_SetPointSpeed(value);
}

void MainSettingWidget::on_TrolleySpeed_RadioButton_1_clicked()
{
    sendUiEvent(uiText(182));
    // Lines mode sends the spin box's current count right away, without waiting for it to change.
    m_spinBox->setEnabled(true);
    setTrolleySpeed(m_spinBox->value());
}

void MainSettingWidget::on_TrolleySpeed_RadioButton_2_clicked()
{
    sendUiEvent(uiText(183));
    m_spinBox->setEnabled(false);
    // Screen mode sends kScreenPerNotch in place of a line count and disables the count.
    setTrolleySpeed(PointerSettings::kScreenPerNotch);
}

void MainSettingWidget::on_spinBox_valueChanged(int value)
{
    qDebug() << "on_spinBox_valueChanged" << value;
    // With keyboard tracking off, this runs on arrow steps and committed edits only.
    sendOperationEvent(Ga::text(Ga::WheelSpeed), QString::number(value));
    setTrolleySpeed(value);
}

void MainSettingWidget::setTrolleySpeed(int lines)
{
    qDebug() << "setTrolleySpeed" << lines;
    // Every wheel change passes through here, whether it came from a radio or the spin box.
    Q_EMIT sig_SetTrolleySpeed(lines);
}

// ---- screen image ---------------------------------------------------------------------------

void MainSettingWidget::on_DrawButton_clicked()
{
    sendUiEvent(uiText(112));
    // Only opens the editor; the button is visible only for models with a screen.
    Q_EMIT sig_showDrawDialog();
}

// ---- analytics ------------------------------------------------------------------------------

void MainSettingWidget::sendOperationEvent(const QString &action, const QString &label)
{
    // The category and the screen name are fixed for every operation event from this page.
    Q_EMIT sig_SendEventMessageToGA(Ga::text(Ga::OperationCategory), action, label, Ga::text(Ga::ScreenNormal));
}

void MainSettingWidget::sendUiEvent(const QString &caption)
{
    // The normal screen's name fills both the label and the screen argument.
    Q_EMIT sig_SendEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenNormal),
                                    Ga::text(Ga::ScreenNormal));
}
