/*
 * Draws and runs the full-window cover shown while no supported mouse is present: a painted
 * gradient with a mouse-and-cable picture, a title, an explanation box, an exit button, and a
 * repair button that a single-shot timer reveals. showDialog starts the timer. slot_TimeOut shows
 * the repair button if the repair is available. hideDialog stops the timer and hides the button.
 * Each of these state changes reapplies the stored notice through setNotice and then runs
 * layoutTexts, so the explanation and the button row follow the current state.
 */
#include "app/needdevicedialog.h"

#include "storage/language.h"
#include "widgets/overlay.h"
#include "widgets/textfit.h"
#include "widgets/windowdrag.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {
// Button row geometry in pixels; a button is never narrower than kButtonMinWidth, however short
// its caption.
constexpr int kButtonY = 492;
constexpr int kButtonHeight = 36;
constexpr int kButtonMinWidth = 140;
constexpr int kButtonGap = 24;
constexpr int kTextWidth = 520;

// The selectors here match the object names given to makeLabel and makeTextBox in the constructor;
// renaming one side drops the style.
const char kStyle[] = R"(
QLabel#NeedDeviceLabel {
    background: transparent;
    color: #f2f5f8;
    font-size: 22px;
    font-weight: 600;
}
QTextEdit#NeedDeviceTextEdit {
    background: transparent;
    border: none;
    color: #9aa4b1;
    font-size: 14px;
}
)";

// The mouse-and-cable drawing in the middle of the cover.
void drawMouseAndCable(QPainter &p, const QPointF &centre)
{
    // The body is centred on centre; with centre (480, 236) it spans x 441 to 519 and y 177 to
    // 295.
    const qreal w = 78;
    const qreal h = 118;
    const QRectF body(centre.x() - w / 2, centre.y() - h / 2, w, h);

    Overlay::drawGlow(p, centre, 120, 46);

    // Cable, leaving the top of the mouse and curling away.
    QPainterPath cable;
    cable.moveTo(centre.x(), body.top());
    // The curve rises from the top middle of the body and ends 70 px to the right and 62 px above
    // the body's top.
    cable.cubicTo(centre.x(), body.top() - 34, centre.x() + 60, body.top() - 20, centre.x() + 70, body.top() - 62);
    QPen cablePen(QColor(64, 197, 221, 150), 3, Qt::DashLine, Qt::RoundCap);
    cablePen.setDashPattern({2.0, 2.5});
    p.setPen(cablePen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    // Drawn after the cable so the body covers the cable's round-capped start.
    Overlay::drawMouse(p, body, 44, QSizeF(8, 18), 14);
}
} // namespace

namespace {
// The usual explanation; the variant with the repair hint only where the
// repair button can appear.
int explanationText(bool repairAvailable) { return repairAvailable ? 253 : 378; }
} // namespace

// m_repairAvailable starts true, so the repair is offered unless setRepairAvailable(false) is
// called; the cover ends hidden until showDialog.
NeedDeviceDialog::NeedDeviceDialog(QWidget *parent) : QDialog(parent), m_repairAvailable(true)
{
    // A cover inside the main window, not a window of its own.
    Overlay::setUpCover(this, "NeedDeviceDialog",
                        Overlay::outlineButtonStyle("OkButton", 14, 10) +
                            Overlay::accentButtonStyle("FirmwareRepairPushButton", 14, 10) +
                            Overlay::glyphButtonStyle("needDeviceMinimumButton", "#9aa4b1", 18) +
                            QString::fromLatin1(kStyle));
    // The cover hides the title strip, so it moves the window itself.
    new WindowDrag(this);

    m_titleLabel = Overlay::makeLabel(this, "NeedDeviceLabel");
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Positions assume a 960-pixel-wide layout: (960 - 600) / 2 = 180 centres the 600-pixel title.
    m_titleLabel->setGeometry((960 - 600) / 2, 352, 600, 36);

    m_textBox = Overlay::makeTextBox(this, "NeedDeviceTextEdit");
    m_textBox->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textBox->viewport()->setCursor(Qt::ArrowCursor);
    m_textBox->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    m_textBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    m_exitButton = Overlay::makeButton(this, "OkButton");
    m_repairButton = Overlay::makeButton(this, "FirmwareRepairPushButton");
    // Hidden until the timer fires; layoutTexts reads this visibility to choose one centred button
    // or two side by side.
    m_repairButton->hide();

    m_minimumButton = new QPushButton(this);
    m_minimumButton->setObjectName(QStringLiteral("needDeviceMinimumButton"));
    m_minimumButton->setGeometry(880, 16, 32, 32);
    m_minimumButton->setText(QStringLiteral("\u2013"));
    m_minimumButton->setFocusPolicy(Qt::NoFocus);
    // Minimises the top-level window that holds the cover, not the cover alone.
    connect(m_minimumButton, &QPushButton::clicked, this, [this] { window()->showMinimized(); });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRepairDelayMs);
    connect(m_timer, &QTimer::timeout, this, &NeedDeviceDialog::slot_TimeOut);
    connect(m_exitButton, &QPushButton::clicked, this, &NeedDeviceDialog::on_OkButton_clicked);
    connect(m_repairButton, &QPushButton::clicked, this, &NeedDeviceDialog::on_FirmwareRepairPushButton_clicked);

    TextFit::setLabelText(m_titleLabel, uiText(252));
    m_textBox->setGeometry((960 - kTextWidth) / 2, 396, kTextWidth, 80);
    TextFit::setTextEditText(m_textBox, uiText(explanationText(m_repairAvailable)));
    layoutTexts();
    hide();
}

NeedDeviceDialog::~NeedDeviceDialog() = default;

void NeedDeviceDialog::layoutTexts()
{
    // Buttons: the exit button alone in the middle, or both side by side.
    const QString exitText = uiText(201);
    const QString repairText = uiText(202);
    // Example with a 960-wide cover and widths 140 and 160: x = (960 - 324) / 2 = 318, so the exit
    // button sits at 318 and the repair button at 482.
    const int exitWidth = qMax(kButtonMinWidth, TextFit::buttonWidthFor(m_exitButton, exitText));
    const int repairWidth = qMax(kButtonMinWidth, TextFit::buttonWidthFor(m_repairButton, repairText));
    // isVisibleTo(this) rather than isVisible, since the cover itself may be hidden while the
    // button is set to show.
    if (m_repairButton->isVisibleTo(this)) {
        const int x = (width() - (exitWidth + kButtonGap + repairWidth)) / 2;
        m_exitButton->setGeometry(x, kButtonY, exitWidth, kButtonHeight);
        m_repairButton->setGeometry(x + exitWidth + kButtonGap, kButtonY, repairWidth, kButtonHeight);
    } else {
        m_exitButton->setGeometry((width() - exitWidth) / 2, kButtonY, exitWidth, kButtonHeight);
        m_repairButton->setGeometry((width() - repairWidth) / 2, kButtonY, repairWidth, kButtonHeight);
    }
    TextFit::setButtonText(m_exitButton, exitText);
    TextFit::setButtonText(m_repairButton, repairText);
}

void NeedDeviceDialog::showDialog()
{
    show();
    // As a child widget the cover must be raised above its siblings; as a window of its own show()
    // is enough.
    if (!isWindow())
        raise();
    // Restarts the countdown, so each showing delays the repair button by the full interval again.
    m_timer->start();
}

void NeedDeviceDialog::hideDialog()
{
    hide();
    m_timer->stop();
    m_repairButton->hide();
    setNotice(m_notice);
    layoutTexts();
}

void NeedDeviceDialog::setNotice(const QString &text)
{
    // A non-empty notice replaces both the title and the explanation; hideDialog, slot_TimeOut and
    // setRepairAvailable reapply the stored m_notice.
    TextFit::setLabelText(m_titleLabel, uiText(text.isEmpty() ? 252 : 376));
    m_notice = text;
    // The explanation names the repair button only while the button is there.
    TextFit::setTextEditText(
        m_textBox, text.isEmpty() ? uiText(explanationText(m_repairAvailable && isRepairButtonShown())) : text);
}

void NeedDeviceDialog::setRepairAvailable(bool available)
{
    m_repairAvailable = available;
    // Turning the repair back on does not show the button; it appears only at a later timer
    // expiry.
    if (!available)
        m_repairButton->hide();
    setNotice(m_notice);
    layoutTexts();
}

// Returns the box's text, so with no notice set it gives the usual explanation rather than an
// empty string.
QString NeedDeviceDialog::notice() const { return m_textBox->toPlainText(); }

void NeedDeviceDialog::setRepairDelay(int ms) { m_timer->setInterval(ms); }

int NeedDeviceDialog::repairDelay() const { return m_timer->interval(); }

bool NeedDeviceDialog::isRepairButtonShown() const { return m_repairButton->isVisibleTo(this); }

void NeedDeviceDialog::on_OkButton_clicked() { Q_EMIT sig_closeWindow(); }

void NeedDeviceDialog::on_FirmwareRepairPushButton_clicked() { Q_EMIT sig_ShowUpdateWidget(true, true, 0, false); }

void NeedDeviceDialog::slot_TimeOut()
{
    if (!m_repairAvailable)
        return;
    m_repairButton->show();
    setNotice(m_notice);
    layoutTexts();
}

void NeedDeviceDialog::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0.0, QColor(32, 37, 45));
    bg.setColorAt(0.2, QColor(21, 24, 29));
    bg.setColorAt(1.0, QColor(17, 19, 23));
    p.fillRect(rect(), bg);
    drawMouseAndCable(p, QPointF(width() / 2.0, 236));
}

void NeedDeviceDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape must not uncover a window that has no mouse to work with.
    if (event->key() == Qt::Key_Escape) {
        // Accepting keeps the key from QDialog, whose Escape handling would reject and hide the
        // cover.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool NeedDeviceDialog::focusNextPrevChild(bool next) { return Overlay::focusWithin(this, next); }
