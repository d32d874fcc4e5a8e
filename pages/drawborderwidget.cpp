/*
 * A drawing canvas: in brush mode each press, move and release builds one stroke as a list of
 * points, and in text mode a frameless line edit floats on the canvas for typing. paintCanvas
 * layers background, optional picture, strokes and text, and serves both the screen and drawing().
 * After each finished stroke, undo or erase, drawing() renders the whole canvas as an image sent
 * with sig_DrawImage. Outside text mode, text that has been typed can be dragged by its centre.
 */
#include "pages/drawborderwidget.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Text editor margins as QLineEdit draws them, so painted text sits where it was typed.
constexpr int kEditorMargin = 2;
} // namespace

DrawBorderWidget::DrawBorderWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DrawBorderWidget"));
    setCursor(Qt::CrossCursor);
    // Hidden and disabled until text mode; every edit repaints so the painted text matches it.
    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("DrawTextEdit"));
    m_editor->setFrame(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setMaxLength(64);
    m_editor->hide();
    m_editor->setEnabled(false);
    connect(m_editor, &QLineEdit::textChanged, this, [this] { update(); });
    // The font sets the editor's height; setCanvasSize then gives it the full canvas width.
    setTextFont(font().family(), 36);
    setCanvasSize(kDefaultWidth, kDefaultHeight);
}

DrawBorderWidget::~DrawBorderWidget() = default;

void DrawBorderWidget::setCanvasSize(int width, int height)
{
    // Kept at least 1 so drawing() never builds an empty image.
    m_width = qMax(1, width);
    m_height = qMax(1, height);
    setFixedSize(m_width, m_height);
    m_editor->resize(m_width, m_editor->height());
    update();
}

void DrawBorderWidget::setBrushMode(bool on)
{
    m_brushMode = on;
    // Brush and text modes exclude each other; turning brush mode off leaves text mode as it is.
    if (on)
        setTextMode(false);
}

void DrawBorderWidget::setTextMode(bool on)
{
    m_textMode = on;
    if (on) {
        m_brushMode = false;
        m_editor->setEnabled(true);
        m_editor->show();
        m_editor->setFocus();
    } else {
        // Closing the editor keeps its text, which paintCanvas then draws itself.
        m_editor->setEnabled(false);
        m_editor->hide();
    }
    update();
}

void DrawBorderWidget::undoLastStroke()
{
    // Only strokes are undone; text and picture stay.
    if (m_strokes.isEmpty())
        return;
    m_strokes.removeLast();
    update();
    Q_EMIT sig_DrawImage(drawing());
}

void DrawBorderWidget::eraseAll()
{
    m_editor->clear();
    // The editor goes back to the top-left corner along with clearing text, strokes and picture.
    m_editor->move(0, 0);
    m_strokes.clear();
    m_picture = QImage();
    update();
    Q_EMIT sig_DrawImage(drawing());
}

void DrawBorderWidget::setBackgroundBlack(bool black)
{
    m_black = black;
    applyTextStyle();
    update();
}

void DrawBorderWidget::setTextFont(const QString &family, int pixelSize)
{
    QFont f(family);
    f.setPixelSize(qMax(1, pixelSize));
    m_editor->setFont(f);
    // One line of the font plus the margin above and below.
    m_editor->resize(m_width, QFontMetrics(f).height() + 2 * kEditorMargin);
    applyTextStyle();
    update();
}

void DrawBorderWidget::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

QPoint DrawBorderWidget::textPosition() const { return m_editor->pos(); }

QColor DrawBorderWidget::inkColour() const { return m_black ? Qt::white : Qt::black; }

void DrawBorderWidget::applyTextStyle()
{
    // A bare style (no frame, no background), so only the typed text shows over the drawing.
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; %1 }")
                                .arg(m_black ? QStringLiteral("color:white;") : QStringLiteral("color:black;")));
}

QImage DrawBorderWidget::drawing() const
{
    // The fill in paintCanvas covers every pixel, so none of the image's initial contents show.
    QImage image(m_width, m_height, QImage::Format_RGB32);
    QPainter painter(&image);
    paintCanvas(painter, true);
    return image;
}

void DrawBorderWidget::paintCanvas(QPainter &painter, bool withText) const
{
    const QRect all(0, 0, m_width, m_height);
    painter.fillRect(all, m_black ? Qt::black : Qt::white);
    if (!m_picture.isNull())
        painter.drawImage(all, m_picture);
    // About one screen dot wide, so every stroke survives the reduction to the screen.
    QPen pen(inkColour(), m_scale + 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    for (const QVector<QPoint> &stroke : m_strokes) {
        // A click without movement leaves a one-point stroke, drawn as a dot.
        if (stroke.size() == 1)
            painter.drawPoint(stroke.first());
        else
            painter.drawPolyline(stroke.constData(), stroke.size());
    }
    if (withText && !m_editor->text().isEmpty()) {
        painter.setFont(m_editor->font());
        // Moved right by the editor's margin, so the text lands where the editor showed it.
        const QRect box = m_editor->geometry().adjusted(kEditorMargin, 0, 0, 0);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m_editor->text());
    }
}

void DrawBorderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // While the editor is open it shows the text itself.
    paintCanvas(painter, !m_textMode);
}

void DrawBorderWidget::moveTextTo(const QPoint &centre)
{
    // Centres the text on the point. For example, text 80 wide gives 84; with centre (200, 50) and
    // an editor 50 high, the editor moves to (158, 25).
    const int width = m_editor->fontMetrics().horizontalAdvance(m_editor->text()) + 2 * kEditorMargin;
    m_editor->move(centre.x() - width / 2, centre.y() - m_editor->height() / 2);
    update();
}

void DrawBorderWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_brushMode) {
        m_drawing = true;
        m_strokes.append(QVector<QPoint>{event->pos()});
        update();
    } else if (!m_textMode && !m_editor->text().isEmpty()) {
        m_dragText = true;
        moveTextTo(event->pos());
    }
}

void DrawBorderWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drawing && !m_strokes.isEmpty()) {
        m_strokes.last().append(event->pos());
        update();
    } else if (m_dragText && rect().contains(event->pos())) {
        moveTextTo(event->pos());
    }
}

void DrawBorderWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release point ends the stroke before the finished image is sent.
    if (m_drawing && !m_strokes.isEmpty()) {
        m_strokes.last().append(event->pos());
        m_drawing = false;
        update();
        Q_EMIT sig_DrawImage(drawing());
    }
    if (m_dragText && rect().contains(event->pos()))
        moveTextTo(event->pos());
    // Any left release ends a text drag, inside the canvas or not.
    m_dragText = false;
}
