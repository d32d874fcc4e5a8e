/*
 * Builds the screen image editor dialog in code, wires its controls to a DrawBorderWidget canvas,
 * and turns the user's answers into signals for its owner. The constructor lays out the widgets
 * and copies the background and font controls into the canvas. Only then does it load the
 * configuration's current picture and start tracking unsent work in m_unsent. That flag is what
 * reject checks, so Escape, Cancel and the close button ask through a signal instead of closing
 * while it is set. OK converts the canvas drawing with ScreenPicture, saves it as pending and
 * emits the send request before accepting; mode buttons and the brightness slider only emit
 * signals and never touch the canvas.
 */
#include "pages/drawdialog.h"

#include "analytics/gaevents.h"

#include "pages/drawborderwidget.h"
#include "pages/moveslider.h"
#include "protocol/screenpicture.h"
#include "storage/language.h"
#include "widgets/uievent.h"

#include <QCheckBox>
#include <QDebug>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Warning type sent with sig_ShowWarningWithMessage when a picture cannot be read or saved.
constexpr int kOperationFailed = 5;
// Warning type sent with sig_WarningTypeOnMainWindow when a screen mode is refused for the
// firmware version.
constexpr int kFirmwareTooOld = 48;
// Where the canvas sits in its frame picture.
constexpr int kFrameInset = 16;
// Starting value of the size spin box, which initText hands to the canvas as the text's pixel size
// at construction.
constexpr int kDefaultTextPx = 36;

// Text numbers of the editor.
enum Text {
    TitleText = 112,
    OkText = 446,
    CancelText = 117,
    CloseText = 279,
    BrushText = 431,
    TextText = 432,
    UndoText = 433,
    EraseText = 434,
    PictureText = 435,
    BlackText = 436,
    FontText = 437,
    SizeText = 438,
    ModeText = 439,
    BrightnessText = 440,
    HintText = 441,
    ChooseText = 442,
    ImagesText = 443,
    NotSavedText = 444,
    NotReadText = 445,
    PlaceholderText = 447,
    ScreenOffText = 356,
    ShowApmText = 357,
    ShowCpiText = 358,
};

// Selectors here match by object name and by the "tool" property that toolButton sets, so renaming
// an object name in buildUi (DrawCancleButton, DrawOkButton, TitleLabel and the rest) silently
// drops its styling.
const char kStyle[] = R"(
DrawDialog { background: #1b1f26; }
QWidget#DrawFrame { background: #1b1f26; border: 1px solid #2e3540; border-radius: 8px; }
QLabel { color: #d7dde5; font-size: 13px; }
QLabel#TitleLabel { color: #f2f5f8; font-size: 17px; font-weight: 600; }
QLabel#HintLabel { color: #6b7683; font-size: 12px; }
QLabel#SectionLabel { color: #9aa4b1; font-size: 12px; }
QLabel#BrightnessValue { color: #40C5DD; font-size: 13px; min-width: 32px; }
QPushButton#closeButton { background: transparent; border: none; color: #8b95a3; font-size: 18px; }
QPushButton#closeButton:hover { color: #ffffff; background: #c8424f; border-radius: 4px; }
QPushButton[tool="true"] {
    background: #232a33; color: #d7dde5; border: 1px solid #343c47; border-radius: 5px; font-size: 13px;
    min-height: 30px; padding: 0 12px;
}
QPushButton[tool="true"]:hover { border-color: #40C5DD; color: #40C5DD; }
QPushButton[tool="true"]:checked { border-color: #40C5DD; color: #40C5DD; background: #1d3a42; }
QPushButton#DrawOkButton {
    background: #40C5DD; color: #0c1a1e; border: none; border-radius: 5px; font-size: 14px; font-weight: 600;
    min-width: 130px; min-height: 34px; padding: 0 12px;
}
QPushButton#DrawOkButton:hover { background: #5fd3e8; }
QPushButton#DrawCancleButton {
    background: transparent; color: #d7dde5; border: 1px solid #3a4350; border-radius: 5px; font-size: 13px;
    min-width: 90px; min-height: 34px; padding: 0 12px;
}
QPushButton#DrawCancleButton:hover { border-color: #40C5DD; color: #40C5DD; }
QCheckBox { color: #d7dde5; font-size: 13px; spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked { image: url(:/picture/picture/ui/check_off.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/picture/picture/ui/check_off_hl.png); }
QCheckBox::indicator:checked { image: url(:/picture/picture/ui/check_on.png); }
QFontComboBox, QSpinBox {
    background: #0f1216; color: #d7dde5; border: 1px solid #343c47; border-radius: 4px; font-size: 13px;
    min-height: 26px; padding: 0 6px;
}
QFontComboBox:hover, QSpinBox:hover { border-color: #4a5563; }
QSpinBox { padding: 0 18px 0 6px; }
QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px; border: none; background: transparent; }
QSpinBox::up-button { subcontrol-position: top right; }
QSpinBox::down-button { subcontrol-position: bottom right; }
QSpinBox::up-arrow { image: url(:/picture/picture/ui/chevron_up.png); width: 9px; height: 9px; }
QSpinBox::up-arrow:hover { image: url(:/picture/picture/ui/chevron_up_hl.png); }
QSpinBox::up-arrow:off { image: url(:/picture/picture/ui/chevron_up_disabled.png); }
QSpinBox::down-arrow { image: url(:/picture/picture/ui/chevron_down.png); width: 9px; height: 9px; }
QSpinBox::down-arrow:hover { image: url(:/picture/picture/ui/chevron_down_hl.png); }
QSpinBox::down-arrow:off { image: url(:/picture/picture/ui/chevron_down_disabled.png); }
QFontComboBox::drop-down { border: none; width: 18px; }
QFontComboBox::down-arrow { image: url(:/picture/picture/ui/chevron_down.png); width: 9px; height: 9px; }
QFontComboBox QAbstractItemView { background: #0f1216; color: #d7dde5; selection-background-color: #1d3a42; }
QSlider::groove:horizontal { height: 4px; background: #2a313b; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #40C5DD; border-radius: 2px; }
QSlider::handle:horizontal { background: #f2f5f8; width: 14px; margin: -6px 0; border-radius: 7px; }
QWidget#Separator { background: #2a313b; }
)";

// Builds the chooser's pattern list, one entry per format, space separated as QFileDialog filters
// expect: formats reported as "bmp" and "png" give "*.bmp *.png".
QString filterPattern()
{
    // Every format this Qt reads (BMP, PNG and JPEG at least).
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return patterns.join(QLatin1Char(' '));
}

// A plain QWidget paints no style sheet background unless WA_StyledBackground is set, so without
// it the one pixel line would stay invisible.
QWidget *separator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("Separator"));
    line->setAttribute(Qt::WA_StyledBackground, true);
    line->setFixedHeight(1);
    return line;
}

// Label in the muted SectionLabel style, its text looked up by number like every caption here.
QLabel *sectionLabel(int text, QWidget *parent)
{
    auto *label = new QLabel(uiText(text), parent);
    label->setObjectName(QStringLiteral("SectionLabel"));
    return label;
}

} // namespace

// The order of calls matters: buildUi creates every widget used later, initText copies the
// checkbox and font controls into the canvas, and slot_loadImage runs before the connections that
// set m_unsent, so a freshly opened editor counts as having nothing unsent.
DrawDialog::DrawDialog(int mouseType, int firmwareVersion, int configNumber, QWidget *parent)
    : QDialog(parent), m_mouseType(mouseType), m_firmwareVersion(firmwareVersion), m_configNumber(configNumber)
{
    setObjectName(QStringLiteral("DrawDialog"));
    // Frameless: the window has no system title bar, so the close button in the title row stands
    // in for it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground, true);
    setModal(true);
    buildUi();
    initText();
    slot_loadImage();
    // Any change after the configuration's own picture is loaded is the user's.
    auto touched = [this] { m_unsent = true; };
    connect(m_canvas, &DrawBorderWidget::sig_DrawImage, this, touched);
    // textEdited fires only when the user types, not on programmatic setText, so only typed text
    // counts as unsent work.
    connect(m_canvas->textEditor(), &QLineEdit::textEdited, this, touched);
    // Both this toggled connection and stateChanged in buildUi react to the checkbox: one marks
    // the work unsent, the other recolours the canvas. Font and size changes are not connected
    // here, so on their own they never set m_unsent.
    connect(m_backgroundBox, &QCheckBox::toggled, this, touched);
}

DrawDialog::~DrawDialog() = default;

// Tool buttons take no focus, so clicking one leaves keyboard focus where it was, for example in
// the canvas's text editor; without auto-default a focused button never becomes the dialog's
// default button for Enter.
QPushButton *DrawDialog::toolButton(const QString &name, int text, bool checkable)
{
    auto *b = new QPushButton(this);
    b->setObjectName(name);
    b->setProperty("tool", true);
    b->setCheckable(checkable);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setText(uiText(text));
    return b;
}

void DrawDialog::buildUi()
{
    setStyleSheet(QString::fromUtf8(kStyle));
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(m_mouseType);
    // Canvas size is the screen size times the canvas scale 3: a 128×32 screen is wide (128 >
    // 2×32) and gives a 384×96 canvas; 64×48 is not wide and gives 192×144. A model without a
    // screen gets the default 192×144 and the side-by-side layout.
    const bool wide = screen.hasScreen && screen.size.width() > 2 * screen.size.height();
    const QSize canvasSize = screen.hasScreen
                                 ? screen.size * int(DrawBorderWidget::kDefaultScale)
                                 : QSize(DrawBorderWidget::kDefaultWidth, DrawBorderWidget::kDefaultHeight);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("DrawFrame"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The outer layout has zero margins and holds only the panel, so the panel's rounded border
    // from kStyle fills the whole frameless window.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto *root = new QVBoxLayout(panel);
    root->setContentsMargins(22, 14, 14, 18);
    root->setSpacing(10);

    // Title row.
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(uiText(TitleText), panel);
    title->setObjectName(QStringLiteral("TitleLabel"));
    m_closeButton = new QPushButton(QStringLiteral("✕"), panel);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(32, 28);
    m_closeButton->setToolTip(uiText(CloseText));
    m_closeButton->setAutoDefault(false);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    root->addLayout(titleRow);
    auto *hint = new QLabel(uiText(HintText), panel);
    hint->setObjectName(QStringLiteral("HintLabel"));
    hint->setWordWrap(true);
    root->addWidget(hint);

    // The screen: its frame picture with the canvas inside.
    m_frame = new QWidget(panel);
    m_frame->setObjectName(QStringLiteral("ScreenFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground, true);
    // The frame is the canvas plus kFrameInset on every side: a 192×144 canvas makes a 224×176
    // frame, and the canvas is placed at (16, 16) so the frame picture's border surrounds it.
    m_frame->setFixedSize(canvasSize + QSize(2 * kFrameInset, 2 * kFrameInset));
    // border-image stretches the chosen frame picture over the whole frame widget; the wide
    // picture is used exactly when the wide layout below is chosen.
    m_frame->setStyleSheet(QStringLiteral("QWidget#ScreenFrame { border-image: url(:/picture/picture/%1); }")
                               .arg(wide ? QStringLiteral("DrawBorder510.png") : QStringLiteral("DrawBorder.png")));
    m_canvas = new DrawBorderWidget(m_frame);
    m_canvas->setCanvasSize(canvasSize.width(), canvasSize.height());
    m_canvas->move(kFrameInset, kFrameInset);
    m_canvas->textEditor()->setPlaceholderText(uiText(PlaceholderText));

    // Tools beside the screen: drawing, then the text's font.
    m_brushButton = toolButton(QStringLiteral("Brush_Button"), BrushText, true);
    m_textButton = toolButton(QStringLiteral("TextEditButton"), TextText, true);
    m_undoButton = toolButton(QStringLiteral("Recall_Button"), UndoText, false);
    m_eraseButton = toolButton(QStringLiteral("Erase_Button"), EraseText, false);
    m_pictureButton = toolButton(QStringLiteral("AddPictureButton"), PictureText, false);
    m_backgroundBox = new QCheckBox(uiText(BlackText), panel);
    m_backgroundBox->setObjectName(QStringLiteral("ChangeBackground_CheckBox"));
    // Checked at start, meaning a black background; initText passes this state to the canvas
    // because stateChanged is connected only at the end of buildUi.
    m_backgroundBox->setChecked(true);
    m_backgroundBox->setFocusPolicy(Qt::NoFocus);
    m_fontBox = new QFontComboBox(panel);
    m_fontBox->setObjectName(QStringLiteral("fontComboBox"));
    m_fontBox->setFocusPolicy(Qt::ClickFocus);
    m_sizeBox = new QSpinBox(panel);
    m_sizeBox->setObjectName(QStringLiteral("spinBox"));
    m_sizeBox->setRange(9, 120);
    m_sizeBox->setSuffix(QStringLiteral(" px"));
    // setValue here emits valueChanged before any connection exists, so nothing reaches the canvas
    // until initText.
    m_sizeBox->setValue(kDefaultTextPx);

    // A wide screen takes the whole row, its tools go below it; a 4:3 one has them beside it.
    if (wide) {
        root->addWidget(m_frame, 0, Qt::AlignHCenter);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (QPushButton *b : {m_brushButton, m_textButton, m_undoButton, m_eraseButton, m_pictureButton})
            row->addWidget(b);
        row->addStretch(1);
        root->addLayout(row);
        auto *row2 = new QHBoxLayout;
        row2->setSpacing(8);
        row2->addWidget(m_backgroundBox);
        row2->addSpacing(16);
        row2->addWidget(sectionLabel(FontText, panel));
        row2->addWidget(m_fontBox, 1);
        row2->addWidget(m_sizeBox);
        root->addLayout(row2);
    } else {
        auto *tools = new QGridLayout;
        tools->setHorizontalSpacing(8);
        tools->setVerticalSpacing(8);
        tools->addWidget(m_brushButton, 0, 0);
        tools->addWidget(m_textButton, 0, 1);
        tools->addWidget(m_undoButton, 1, 0);
        tools->addWidget(m_eraseButton, 1, 1);
        tools->addWidget(m_pictureButton, 2, 0, 1, 2);
        tools->addWidget(m_backgroundBox, 3, 0, 1, 2);
        tools->addWidget(sectionLabel(FontText, panel), 4, 0, 1, 2);
        auto *fontRow = new QHBoxLayout;
        fontRow->setSpacing(6);
        fontRow->addWidget(m_fontBox, 1);
        fontRow->addWidget(m_sizeBox);
        tools->addLayout(fontRow, 5, 0, 1, 2);
        // The empty stretch row under the font controls keeps the tool grid packed at the top
        // beside the frame.
        tools->setRowStretch(6, 1);
        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        row->addWidget(m_frame, 0, Qt::AlignTop);
        row->addLayout(tools, 1);
        root->addLayout(row);
    }
    // Kept in a variable so it can be hidden together with the settings rows below.
    QWidget *settingsLine = separator(panel);
    root->addWidget(settingsLine);

    // What the screen shows, and its brightness.
    m_cpiButton = toolButton(QStringLiteral("ShowCpiValueButton"), ShowCpiText, false);
    m_apmButton = toolButton(QStringLiteral("ShowApmButton"), ShowApmText, false);
    m_offButton = toolButton(QStringLiteral("CloseOLEDScreenButton"), ScreenOffText, false);
    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    auto *modeLabel = sectionLabel(ModeText, panel);
    modeLabel->setMinimumWidth(90);
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(m_cpiButton);
    modeRow->addWidget(m_apmButton);
    modeRow->addWidget(m_offButton);
    modeRow->addStretch(1);
    root->addLayout(modeRow);

    m_brightness = new MoveSlider(panel);
    m_brightness->setObjectName(QStringLiteral("BrightnessSlider"));
    m_brightness->setOrientation(Qt::Horizontal);
    m_brightness->setRange(ScreenPicture::kMinBrightness, ScreenPicture::kMaxBrightness, wide ? 333 : 115, 16);
    // The slider starts at the maximum brightness, not at a value read from the mouse, and the
    // number label is seeded from it by hand because valueChanged is not connected yet.
    m_brightness->setValue(ScreenPicture::kMaxBrightness);
    m_brightness->setKeyboardCommits(true);
    m_brightnessValue = new QLabel(QString::number(m_brightness->value()), panel);
    m_brightnessValue->setObjectName(QStringLiteral("BrightnessValue"));
    auto *lightRow = new QHBoxLayout;
    lightRow->setSpacing(8);
    auto *lightLabel = sectionLabel(BrightnessText, panel);
    lightLabel->setMinimumWidth(90);
    lightRow->addWidget(lightLabel);
    lightRow->addWidget(m_brightness);
    lightRow->addWidget(m_brightnessValue);
    lightRow->addStretch(1);
    root->addLayout(lightRow);
    root->addStretch(1);
    // A screen that takes only its picture (family B) gets no controls that
    // would change nothing.
    if (!ScreenPicture::geometry(m_mouseType).hasSettings)
        for (QWidget *w : std::initializer_list<QWidget *>{settingsLine, modeLabel, m_cpiButton, m_apmButton,
                                                           m_offButton, lightLabel, m_brightness, m_brightnessValue})
            w->hide();

    // Answers.
    m_cancelButton = new QPushButton(uiText(CancelText), panel);
    m_cancelButton->setObjectName(QStringLiteral("DrawCancleButton"));
    // Cancel and OK also skip auto-default, so Enter typed into the text editor does not press
    // them by way of auto-default.
    m_cancelButton->setAutoDefault(false);
    m_okButton = new QPushButton(uiText(OkText), panel);
    m_okButton->setObjectName(QStringLiteral("DrawOkButton"));
    m_okButton->setAutoDefault(false);
    auto *answers = new QHBoxLayout;
    answers->addStretch(1);
    answers->addWidget(m_cancelButton);
    answers->addWidget(m_okButton);
    root->addLayout(answers);

    // Fixed window size per layout: 600×470 for a wide screen, 620×450 otherwise.
    setFixedSize(wide ? 600 : 620, wide ? 470 : 450);

    connect(m_closeButton, &QPushButton::clicked, this, &DrawDialog::on_closeButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &DrawDialog::on_DrawCancleButton_clicked);
    connect(m_okButton, &QPushButton::clicked, this, &DrawDialog::on_DrawOkButton_clicked);
    connect(m_brushButton, &QPushButton::clicked, this, &DrawDialog::on_Brush_Button_clicked);
    connect(m_textButton, &QPushButton::clicked, this, &DrawDialog::on_TextEditButton_clicked);
    connect(m_undoButton, &QPushButton::clicked, this, &DrawDialog::on_Recall_Button_clicked);
    connect(m_eraseButton, &QPushButton::clicked, this, &DrawDialog::on_Erase_Button_clicked);
    connect(m_pictureButton, &QPushButton::clicked, this, &DrawDialog::on_AddPictureButton_clicked);
    connect(m_backgroundBox, &QCheckBox::stateChanged, this, &DrawDialog::on_ChangeBackground_CheckBox_stateChanged);
    connect(m_fontBox, &QFontComboBox::currentFontChanged, this, &DrawDialog::on_fontComboBox_currentFontChanged);
    // QOverload picks the int form of valueChanged, needed where QSpinBox also declares a QString
    // overload.
    connect(m_sizeBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &DrawDialog::on_spinBox_valueChanged);
    connect(m_cpiButton, &QPushButton::clicked, this, &DrawDialog::on_ShowCpiValueButton_clicked);
    connect(m_apmButton, &QPushButton::clicked, this, &DrawDialog::on_ShowApmButton_clicked);
    connect(m_offButton, &QPushButton::clicked, this, &DrawDialog::on_CloseOLEDScreenButton_clicked);
    // Each value the slider commits (release, keys) is the brightness.
    connect(m_brightness, &MoveSlider::sig_ValueChange, this, &DrawDialog::sig_OLEDScreenLightIntensity);
    // The label follows every value change, including ones the slider does not commit; with the
    // label as context object the connection ends when the label is destroyed.
    connect(m_brightness, &QSlider::valueChanged, m_brightnessValue,
            [this](int v) { m_brightnessValue->setText(QString::number(v)); });
}

// Pushes the controls' current state into the canvas; needed at construction because the change
// handlers connected in buildUi fire only on later changes.
void DrawDialog::initText()
{
    m_canvas->setBackgroundBlack(m_backgroundBox->isChecked());
    m_canvas->setTextFont(m_fontBox->currentFont().family(), m_sizeBox->value());
}

// A failed load is silent here: no warning is raised, unlike loadPicture, and m_unsent is not
// touched.
void DrawDialog::slot_loadImage()
{
    QImage picture;
    if (ScreenPicture::load(ScreenPicture::picturePath(m_mouseType, m_configNumber), &picture))
        m_canvas->setPicture(picture);
}

// The reason given by ScreenPicture::load fills the placeholder of the not-read message. On
// success m_unsent is set here directly.
bool DrawDialog::loadPicture(const QString &path)
{
    QImage picture;
    QString why;
    if (!ScreenPicture::load(path, &picture, &why)) {
        Q_EMIT sig_ShowWarningWithMessage(kOperationFailed, uiText(NotReadText).arg(why));
        return false;
    }
    m_canvas->setPicture(picture);
    m_unsent = true;
    return true;
}

// Returning without closing leaves the dialog open; the owner answers sig_AskBeforeDiscarding and
// calls discard on yes. QDialog routes Escape through this method too.
void DrawDialog::reject()
{
    if (m_unsent) {
        Q_EMIT sig_AskBeforeDiscarding();
        return;
    }
    QDialog::reject();
}

// done closes straight away with Rejected, bypassing the reject override, so it closes even while
// m_unsent is set.
void DrawDialog::discard() { done(QDialog::Rejected); }

// Every click is reported with the same category, label and view; only the action built from the
// caption differs.
void DrawDialog::reportClick(const QString &caption)
{
    Q_EMIT sig_SendEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenDraw),
                                    uiText(TitleText));
}

void DrawDialog::on_closeButton_clicked()
{
    reportClick(uiText(CloseText));
    reject();
}

void DrawDialog::on_DrawCancleButton_clicked()
{
    reportClick(uiText(CancelText));
    reject();
}

void DrawDialog::on_DrawOkButton_clicked()
{
    reportClick(uiText(OkText));
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(m_mouseType);
    // drawing() includes the text line, and toScreenImage brings the canvas-sized image to the
    // screen's own size. When the model has no screen, savePending is never called.
    const QImage picture = ScreenPicture::toScreenImage(m_canvas->drawing(), screen.size);
    QString why;
    if (!screen.hasScreen || !ScreenPicture::savePending(picture, m_mouseType, m_configNumber, &why)) {
        // Nothing is sent: the mouse and the configuration keep their picture, and
        // the editor stays open with the drawing, to try again.
        qWarning("screen picture not saved: %s", qUtf8Printable(why));
        Q_EMIT sig_ShowWarningWithMessage(kOperationFailed, uiText(NotSavedText).arg(why));
        return;
    }
    // The configuration number travels as a string; accept closes without the unsent check, which
    // lives only in reject.
    Q_EMIT sig_SetImageOnMouse(QString::number(m_configNumber));
    accept();
}

// For a checkable button Qt flips the check before clicked fires, so isChecked is already the new
// state.
void DrawDialog::on_Brush_Button_clicked() { brushButtonSelected(m_brushButton->isChecked()); }

// Turning the brush on clears the text button's check; turning it off leaves the text button as it
// is. Setting this button's check again keeps it in step when the slot is called directly.
void DrawDialog::brushButtonSelected(bool brushButtonClick)
{
    reportClick(uiText(BrushText));
    m_canvas->setBrushMode(brushButtonClick);
    m_brushButton->setChecked(brushButtonClick);
    if (brushButtonClick)
        m_textButton->setChecked(false);
}

void DrawDialog::on_TextEditButton_clicked() { textEditButtonSelected(m_textButton->isChecked()); }

// Mirror of brushButtonSelected for the text tool, clearing the brush button's check when text is
// turned on.
void DrawDialog::textEditButtonSelected(bool textEditButtonClick)
{
    reportClick(uiText(TextText));
    m_canvas->setTextMode(textEditButtonClick);
    m_textButton->setChecked(textEditButtonClick);
    if (textEditButtonClick)
        m_brushButton->setChecked(false);
}

void DrawDialog::on_Recall_Button_clicked()
{
    reportClick(uiText(UndoText));
    // The canvas reports the change through sig_DrawImage, which the constructor ties to m_unsent.
    m_canvas->undoLastStroke();
}

void DrawDialog::on_Erase_Button_clicked()
{
    reportClick(uiText(EraseText));
    m_canvas->eraseAll();
}

// stateChanged gives the Qt::CheckState as an int; only Checked means black, and the unsent mark
// comes from the separate toggled connection.
void DrawDialog::on_ChangeBackground_CheckBox_stateChanged(int arg1)
{
    m_canvas->setBackgroundBlack(arg1 == Qt::Checked);
}

// Font family and size always go to the canvas together, the other half read from its own control.
void DrawDialog::on_fontComboBox_currentFontChanged(QFont f) { m_canvas->setTextFont(f.family(), m_sizeBox->value()); }

void DrawDialog::on_spinBox_valueChanged(int arg1) { m_canvas->setTextFont(m_fontBox->currentFont().family(), arg1); }

namespace {
// The chooser's own parts in the window's dark colours.
const char kChooserStyle[] = R"(
QFileDialog { background: #15181d; color: #d7dde5; }
QFileDialog QLabel, QFileDialog QCheckBox { color: #d7dde5; background: transparent; }
QFileDialog QTreeView, QFileDialog QListView, QFileDialog QLineEdit, QFileDialog QComboBox {
    background: #0f1216; color: #d7dde5; border: 1px solid #343c47; selection-background-color: #2b8fa1;
}
QFileDialog QComboBox QAbstractItemView { background: #1b1f26; color: #d7dde5; }
QFileDialog QHeaderView, QFileDialog QHeaderView::section {
    background: #1b1f26; color: #9aa4b1; border: none; padding: 2px 6px;
}
QFileDialog QPushButton {
    background: #1b1f26; color: #d7dde5; border: 1px solid #343c47; border-radius: 4px; padding: 4px 14px;
}
QFileDialog QPushButton:hover { border-color: #40C5DD; }
QFileDialog QPushButton:disabled { color: #5a626d; }
QFileDialog QToolButton { background: transparent; border: none; }
QFileDialog QScrollBar { background: #15181d; }
)";
} // namespace

// open() is non-blocking and returns at once; the picture loads from the fileSelected handler, and
// WA_DeleteOnClose frees the chooser after it closes. ExistingFile allows only one file that
// exists.
void DrawDialog::on_AddPictureButton_clicked()
{
    reportClick(uiText(PictureText));
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt's own chooser, a child of the editor: it takes the window's dark style
    // (a desktop's native one came up light), and it answers by signal rather
    // than a nested event loop.
    auto *chooser = new QFileDialog(this, uiText(ChooseText), start,
                                    QStringLiteral("%1 (%2)").arg(uiText(ImagesText), filterPattern()));
    chooser->setObjectName(QStringLiteral("PictureFileDialog"));
    chooser->setStyleSheet(QString::fromLatin1(kChooserStyle));
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            loadPicture(path);
    });
    chooser->open();
}

// The firmware check comes first: a refused mode emits only the warning, never the mode.
void DrawDialog::screenModeClicked(int caption, int behaviour)
{
    reportClick(uiText(caption));
    if (ScreenPicture::modeNeedsNewerFirmware(m_mouseType, m_firmwareVersion)) {
        Q_EMIT sig_WarningTypeOnMainWindow(kFirmwareTooOld);
        return;
    }
    Q_EMIT sig_OLEDScreenParameter(behaviour);
}

// Each mode button passes its caption number and its ScreenPicture::Mode value as an int.
void DrawDialog::on_ShowCpiValueButton_clicked() { screenModeClicked(ShowCpiText, int(ScreenPicture::Mode::Cpi)); }

void DrawDialog::on_ShowApmButton_clicked() { screenModeClicked(ShowApmText, int(ScreenPicture::Mode::Apm)); }

void DrawDialog::on_CloseOLEDScreenButton_clicked() { screenModeClicked(ScreenOffText, int(ScreenPicture::Mode::Off)); }
