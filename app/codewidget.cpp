/*
 * Builds the pairing card as a QStackedWidget of two pages laid out in card coordinates, and
 * paints the card and its receiver-and-mouse picture itself. Pair disables itself and emits
 * sig_startCode. Stop and Close return to the instruction page and emit sig_stopCode, and only
 * Pair and Stop are reported for analytics. showInstructionPage is the one place that stops the
 * spinner and enables Pair again, so a second start waits until the owner or a Stop brings that
 * page back. showRunningPage only starts the spinner and switches the page.
 */
#include "app/codewidget.h"

#include "analytics/gaevents.h"

#include "storage/language.h"
#include "widgets/overlay.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>

namespace {
// The card both pages sit on, and the text column on its right.
const QRect kCard(120, 52, 720, 400);
// These are window coordinates: each page subtracts kCard.x(), so the column starts 300 into the
// card and, being 370 wide, ends at 670, 50 short of the card's 720.
constexpr int kColumnX = 420;
constexpr int kColumnWidth = 370;
// The running heading starts 14 px to the right of the spinner, so at x + 54 it is 316 wide (370 -
// 54).
constexpr int kSpinnerSize = 40;

// Transparent page and label backgrounds let the card painted in paintEvent show through the
// stack.
const char kStyle[] = R"(
QStackedWidget#codeStackedWidget, QWidget#codeInstructionPage, QWidget#codeRunningPage { background: transparent; }
QLabel#label_step1, QLabel#label_step2, QLabel#label_step3 {
    background: transparent;
    color: #d7dde5;
    font-size: 14px;
}
QLabel#label_running { background: transparent; color: #f2f5f8; font-size: 20px; font-weight: 600; }
QLabel#label_runningHint { background: transparent; color: #9aa4b1; font-size: 13px; }
QLabel#codeSpinner { background: transparent; }
QPushButton#pushButton_code:disabled { background: #2b5660; color: #8fa3a8; }
)";

// The geometry is in the parent page's coordinates, that is, relative to the card.
QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry, bool wrap)
{
    QLabel *label = Overlay::makeLabel(parent, name);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(geometry);
    return label;
}

// The page's button at the foot of the text column, wide enough for its caption.
QPushButton *makeColumnButton(QWidget *page, const char *name, int x, const QString &caption)
{
    QPushButton *b = Overlay::makeButton(page, name);
    // The button is at least 150 wide: a caption that fits in 120 still gets 150, and a longer one
    // gets its own fitted width. Its top at 284 sits below the third step label, which ends at
    // 250.
    b->setGeometry(x, 284, qMax(150, TextFit::buttonWidthFor(b, caption)), 38);
    TextFit::setButtonText(b, caption);
    return b;
}

// Receiver and mouse with the radio link between them.
void drawPairing(QPainter &p, const QRectF &area)
{
    // paintEvent passes x 140, y 92, 260 by 320, so the centre is (270, 252) in widget
    // coordinates.
    const QColor accent(64, 197, 221);
    const QPointF centre = area.center();

    Overlay::drawGlow(p, centre, 150, 36);

    // Receiver: a small dongle with its plug, lower left.
    const QRectF dongle(centre.x() - 80, centre.y() + 8, 34, 50);
    p.setBrush(QColor(52, 60, 72));
    p.setPen(QPen(accent, 2));
    p.drawRoundedRect(dongle, 6, 6);
    p.setBrush(QColor(30, 35, 42));
    // The plug hangs below the dongle, 20 wide at an offset of 7, which centres it on the 34-wide
    // body.
    p.drawRect(QRectF(dongle.left() + 7, dongle.bottom(), 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(dongle.center().x(), dongle.top() + 12), 3.5, 3.5);

    // Waves from the receiver towards the mouse.
    p.setBrush(Qt::NoBrush);
    // The radii are 18, 32 and 46 with alpha 210, 155 and 100, so the outer waves fade. Each arc
    // spans 50 degrees from -5 (Qt counts sixteenths of a degree, counter-clockwise from three
    // o'clock), so the waves open up and to the right towards the mouse.
    for (int i = 0; i < 3; ++i) {
        const qreal r = 18 + i * 14;
        QColor c = accent;
        c.setAlpha(210 - i * 55);
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF o(dongle.center().x() + 4, dongle.top() - 2);
        p.drawArc(QRectF(o.x() - r, o.y() - r, 2 * r, 2 * r), -5 * 16, 50 * 16);
    }

    // Mouse, upper right.
    Overlay::drawMouse(p, QRectF(centre.x() + 2, centre.y() - 84, 70, 106), 40, QSizeF(7, 16), 12);
}
} // namespace

CodeWidget::CodeWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CodeWidget"));
    // The page's own rules come last: they refine the shared ones (disabled Pair).
    setStyleSheet(Overlay::accentButtonStyle("pushButton_code", 14, 10) +
                  Overlay::outlineButtonStyle("pushButton_stopCode_3", 14, 10) +
                  Overlay::glyphButtonStyle("pushButton_stopCode", "#7d8794", 16) + QString::fromLatin1(kStyle));
    // This is the size of the main window's page area: 960 by 640, less the 125 of the header.
    resize(960, 515);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("codeStackedWidget"));
    m_stack->setGeometry(kCard);
    buildInstructionPage();
    buildRunningPage();
    m_stack->addWidget(m_instructionPage);
    m_stack->addWidget(m_runningPage);

    // Both pages must exist first, because this touches the spinner of the running page and the
    // Pair button of the instruction page.
    showInstructionPage();
}

CodeWidget::~CodeWidget() = default;

void CodeWidget::buildInstructionPage()
{
    // The page is made without a parent; addWidget in the constructor reparents it into the stack.
    m_instructionPage = new QWidget;
    m_instructionPage->setObjectName(QStringLiteral("codeInstructionPage"));
    // Positions are relative to the card.
    const int x = kColumnX - kCard.x();
    auto *step1 = makeLabel(m_instructionPage, "label_step1", QRect(x, 78, kColumnWidth, 52), true);
    auto *step2 = makeLabel(m_instructionPage, "label_step2", QRect(x, 138, kColumnWidth, 52), true);
    auto *step3 = makeLabel(m_instructionPage, "label_step3", QRect(x, 198, kColumnWidth, 52), true);
    TextFit::setLabelText(step1, uiText(107));
    TextFit::setLabelText(step2, uiText(108));
    TextFit::setLabelText(step3, uiText(109));

    m_pairButton = makeColumnButton(m_instructionPage, "pushButton_code", x, uiText(65));
    connect(m_pairButton, &QPushButton::clicked, this, &CodeWidget::on_pushButton_code_clicked);

    // Leaves the page without pairing.
    m_closeButton = Overlay::makeButton(m_instructionPage, "pushButton_stopCode");
    // This puts the button at the top right of the card: 720 - 44 leaves a 12 px margin beside the
    // 32 px button, matching the 12 px from the top.
    m_closeButton->setGeometry(kCard.width() - 44, 12, 32, 32);
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QPushButton::clicked, this, &CodeWidget::on_pushButton_stopCode_clicked);
}

void CodeWidget::buildRunningPage()
{
    m_runningPage = new QWidget;
    m_runningPage->setObjectName(QStringLiteral("codeRunningPage"));
    const int x = kColumnX - kCard.x();

    m_spinner = new SpinnerLabel(m_runningPage, "codeSpinner", kSpinnerSize);
    m_spinner->setGeometry(x, 96, kSpinnerSize, kSpinnerSize);

    auto *running = makeLabel(m_runningPage, "label_running",
                              QRect(x + kSpinnerSize + 14, 96, kColumnWidth - kSpinnerSize - 14, 40), false);
    TextFit::setLabelText(running, uiText(110));
    auto *hint = makeLabel(m_runningPage, "label_runningHint", QRect(x, 152, kColumnWidth, 60), true);
    // Top alignment makes the hint start right under the heading, however many lines it wraps to.
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextFit::setLabelText(hint, uiText(111));

    m_stopButton = makeColumnButton(m_runningPage, "pushButton_stopCode_3", x, uiText(106));
    connect(m_stopButton, &QPushButton::clicked, this, &CodeWidget::on_pushButton_stopCode_3_clicked);
}

void CodeWidget::showInstructionPage()
{
    m_spinner->stop();
    m_pairButton->setEnabled(true);
    m_stack->setCurrentWidget(m_instructionPage);
}

void CodeWidget::showRunningPage()
{
    m_spinner->start();
    m_stack->setCurrentWidget(m_runningPage);
}

bool CodeWidget::isRunningPageShown() const { return m_stack->currentWidget() == m_runningPage; }

void CodeWidget::reportClick(const QString &caption)
{
    // The caption gives the action; the match-code screen text serves as both the label and the
    // screen.
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption),
                                      Ga::text(Ga::ScreenMatchCode), Ga::text(Ga::ScreenMatchCode));
}

// The slot is public, so a direct call made while Pair is disabled is dropped as well.
void CodeWidget::on_pushButton_code_clicked()
{
    // One start at a time: the button comes back with the instruction page.
    if (!m_pairButton->isEnabled())
        return;
    reportClick(uiText(65));
    m_pairButton->setEnabled(false);
    Q_EMIT sig_startCode();
}

void CodeWidget::on_pushButton_stopCode_3_clicked()
{
    // The page goes back before sig_stopCode, so the owner's handler finds the instruction page
    // already shown.
    reportClick(uiText(106));
    showInstructionPage();
    Q_EMIT sig_stopCode();
}

void CodeWidget::on_pushButton_stopCode_clicked()
{
    showInstructionPage();
    Q_EMIT sig_stopCode();
}

void CodeWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(49, 58, 70), 1));
    p.setBrush(QColor(27, 31, 38));
    // The rectangle is inset by half a pixel so the 1 px antialiased border falls on whole pixels;
    // the corner radius is 10.
    p.drawRoundedRect(QRectF(kCard).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The picture takes the card's left 260 px after a 20 px margin, 40 px in from the top and
    // bottom, left of the text column that starts 300 into the card.
    drawPairing(p, QRectF(kCard.x() + 20, kCard.y() + 40, 260, kCard.height() - 80));
}
