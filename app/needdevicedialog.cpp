#include "app/needdevicedialog.h"

#include "app/core/language.h"
#include "app/textfit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace {
constexpr int kButtonY = 492;
constexpr int kButtonHeight = 36;
constexpr int kButtonMinWidth = 140;
constexpr int kButtonGap = 24;
constexpr int kTextWidth = 520;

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
QPushButton#OkButton {
    background: transparent;
    color: #d7dde5;
    border: 1px solid #3d4654;
    border-radius: 4px;
    font-size: 14px;
    padding: 0 10px;
}
QPushButton#OkButton:hover { border-color: #40C5DD; color: #ffffff; }
QPushButton#OkButton:pressed { background: #232932; }
QPushButton#FirmwareRepairPushButton {
    background: #40C5DD;
    color: #0d1116;
    border: none;
    border-radius: 4px;
    font-size: 14px;
    font-weight: 600;
    padding: 0 10px;
}
QPushButton#FirmwareRepairPushButton:hover { background: #66d4e8; }
QPushButton#FirmwareRepairPushButton:pressed { background: #2fa7bd; }
QPushButton#needDeviceMinimumButton {
    background: transparent;
    border: none;
    color: #9aa4b1;
    font-size: 18px;
}
QPushButton#needDeviceMinimumButton:hover { color: #f2f5f8; background: #2a313b; border-radius: 4px; }
)";

// The mouse-and-cable drawing in the middle of the cover.
void drawMouse(QPainter &p, const QPointF &centre)
{
    const qreal w = 78;
    const qreal h = 118;
    const QRectF body(centre.x() - w / 2, centre.y() - h / 2, w, h);

    // Soft glow behind the mouse.
    QRadialGradient glow(centre, 120);
    glow.setColorAt(0.0, QColor(64, 197, 221, 46));
    glow.setColorAt(1.0, QColor(64, 197, 221, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 120, 120);

    // Cable, leaving the top of the mouse and curling away.
    QPainterPath cable;
    cable.moveTo(centre.x(), body.top());
    cable.cubicTo(centre.x(), body.top() - 34, centre.x() + 60, body.top() - 20, centre.x() + 70,
                  body.top() - 62);
    QPen cablePen(QColor(64, 197, 221, 150), 3, Qt::DashLine, Qt::RoundCap);
    cablePen.setDashPattern({2.0, 2.5});
    p.setPen(cablePen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    // Body.
    QLinearGradient shell(body.topLeft(), body.bottomLeft());
    shell.setColorAt(0.0, QColor(43, 50, 60));
    shell.setColorAt(1.0, QColor(26, 30, 37));
    p.setBrush(shell);
    p.setPen(QPen(QColor(64, 197, 221), 2.5));
    p.drawRoundedRect(body, w / 2, w / 2);

    // Buttons split and the wheel.
    p.setPen(QPen(QColor(64, 197, 221, 170), 2));
    p.drawLine(QPointF(centre.x(), body.top() + 2), QPointF(centre.x(), body.top() + 44));
    p.drawLine(QPointF(body.left() + 3, body.top() + 44), QPointF(body.right() - 3, body.top() + 44));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 197, 221));
    p.drawRoundedRect(QRectF(centre.x() - 4, body.top() + 14, 8, 18), 4, 4);
}
// Tab moves among the overlay's own buttons only: the window's widgets
// underneath are covered and must not be reached from the keyboard.
bool focusWithinOverlay(QWidget *overlay, bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = overlay->nextInFocusChain(); w && w != overlay; w = w->nextInFocusChain())
        if (overlay->isAncestorOf(w) && w->isVisibleTo(overlay) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    if (chain.isEmpty())
        return true;
    const int at = chain.indexOf(overlay->focusWidget());
    const int n = chain.size();
    const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
} // namespace

NeedDeviceDialog::NeedDeviceDialog(QWidget *parent) : QDialog(parent)
{
    // A cover inside the main window, not a window of its own.
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("NeedDeviceDialog"));
    setStyleSheet(QString::fromLatin1(kStyle));
    setFixedSize(960, 640);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("NeedDeviceLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setGeometry((960 - 600) / 2, 352, 600, 36);

    m_textBox = new QTextEdit(this);
    m_textBox->setObjectName(QStringLiteral("NeedDeviceTextEdit"));
    m_textBox->setReadOnly(true);
    m_textBox->setAcceptRichText(false);
    m_textBox->setFrameShape(QFrame::NoFrame);
    m_textBox->setFocusPolicy(Qt::NoFocus);
    m_textBox->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textBox->viewport()->setAutoFillBackground(false);
    m_textBox->viewport()->setCursor(Qt::ArrowCursor);
    m_textBox->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    m_textBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    m_exitButton = new QPushButton(this);
    m_exitButton->setObjectName(QStringLiteral("OkButton"));
    m_exitButton->setCursor(Qt::PointingHandCursor);
    m_repairButton = new QPushButton(this);
    m_repairButton->setObjectName(QStringLiteral("FirmwareRepairPushButton"));
    m_repairButton->setCursor(Qt::PointingHandCursor);
    m_repairButton->hide();

    m_minimumButton = new QPushButton(this);
    m_minimumButton->setObjectName(QStringLiteral("needDeviceMinimumButton"));
    m_minimumButton->setGeometry(880, 16, 32, 32);
    m_minimumButton->setText(QStringLiteral("\u2013"));
    m_minimumButton->setFocusPolicy(Qt::NoFocus);
    connect(m_minimumButton, &QPushButton::clicked, this, [this] { window()->showMinimized(); });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRepairDelayMs);
    connect(m_timer, &QTimer::timeout, this, &NeedDeviceDialog::slot_TimeOut);
    connect(m_exitButton, &QPushButton::clicked, this, &NeedDeviceDialog::on_OkButton_clicked);
    connect(m_repairButton, &QPushButton::clicked, this, &NeedDeviceDialog::on_FirmwareRepairPushButton_clicked);

    TextFit::setLabelText(m_titleLabel, uiText(252));
    m_textBox->setGeometry((960 - kTextWidth) / 2, 396, kTextWidth, 80);
    TextFit::setTextEditText(m_textBox, uiText(253));
    layoutTexts();
    hide();
}

NeedDeviceDialog::~NeedDeviceDialog() = default;

void NeedDeviceDialog::layoutTexts()
{
    // Buttons: the exit button alone in the middle, or both side by side.
    const QString exitText = uiText(201);
    const QString repairText = uiText(202);
    const int exitWidth = qMax(kButtonMinWidth, TextFit::buttonWidthFor(m_exitButton, exitText));
    const int repairWidth = qMax(kButtonMinWidth, TextFit::buttonWidthFor(m_repairButton, repairText));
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
    if (!isWindow())
        raise();
    m_timer->start();
}

void NeedDeviceDialog::hideDialog()
{
    hide();
    m_timer->stop();
    m_repairButton->hide();
    layoutTexts();
}

void NeedDeviceDialog::setRepairDelay(int ms) { m_timer->setInterval(ms); }

int NeedDeviceDialog::repairDelay() const { return m_timer->interval(); }

bool NeedDeviceDialog::isRepairButtonShown() const { return m_repairButton->isVisibleTo(this); }

void NeedDeviceDialog::on_OkButton_clicked() { Q_EMIT sig_closeWindow(); }

void NeedDeviceDialog::on_FirmwareRepairPushButton_clicked() { Q_EMIT sig_ShowUpdateWidget(true, true, 0, false); }

void NeedDeviceDialog::slot_TimeOut()
{
    m_repairButton->show();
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
    drawMouse(p, QPointF(width() / 2.0, 236));
}

void NeedDeviceDialog::mousePressEvent(QMouseEvent *event)
{
    // The cover hides the title strip, so it moves the window itself.
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    QWidget *top = window();
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        m_dragging = false;
        return;
    }
    m_pressOffset = event->globalPos() - top->pos();
    m_dragging = true;
}

void NeedDeviceDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPos() - m_pressOffset);
}

void NeedDeviceDialog::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void NeedDeviceDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape must not uncover a window that has no mouse to work with.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool NeedDeviceDialog::focusNextPrevChild(bool next) { return focusWithinOverlay(this, next); }
