#pragma once
// The drawing canvas of the screen image editor: the screen enlarged (three
// canvas pixels per screen dot), a black or white background, an optional
// loaded picture under the drawing, brush strokes and one line of text.
//
// Brush mode: a press starts a stroke, moving extends it, the release ends it.
// Text mode: the line editor is shown where the text sits and takes typing.
// Neither: dragging moves the text, centred on the pointer.
#include <QImage>
#include <QVector>
#include <QWidget>

class QLineEdit;

class DrawBorderWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 192;
    static constexpr int kDefaultHeight = 144;
    static constexpr double kDefaultScale = 3.0;

    explicit DrawBorderWidget(QWidget *parent = nullptr);
    ~DrawBorderWidget() override;

    // Canvas size in widget pixels; the widget and its text editor follow.
    void setCanvasSize(int width, int height);
    QSize canvasSize() const { return QSize(m_width, m_height); }
    double scale() const { return m_scale; }

    void setBrushMode(bool on);
    void setTextMode(bool on);
    bool brushMode() const { return m_brushMode; }
    bool textMode() const { return m_textMode; }

    // Removes the last stroke; nothing when there is none.
    void undoLastStroke();
    // Clears the text, every stroke and the loaded picture; the text goes back to the top left.
    void eraseAll();
    // Black background (white strokes and text) or white (black ones).
    void setBackgroundBlack(bool black);
    bool backgroundBlack() const { return m_black; }
    void setTextFont(const QString &family, int pixelSize);
    // A picture drawn under the strokes, stretched over the canvas; null: none.
    void setPicture(const QImage &picture);

    // Everything the canvas shows (background, picture, strokes, text) at canvas size.
    QImage drawing() const;

    const QVector<QVector<QPoint>> &strokes() const { return m_strokes; }
    QLineEdit *textEditor() const { return m_editor; }
    QPoint textPosition() const;

Q_SIGNALS:
    // The drawing changed (a stroke ended, one was undone, all was erased).
    void sig_DrawImage(QImage image);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintCanvas(QPainter &painter, bool withText) const;
    void applyTextStyle();
    void moveTextTo(const QPoint &centre);
    QColor inkColour() const;

    int m_width = kDefaultWidth;
    int m_height = kDefaultHeight;
    double m_scale = kDefaultScale;
    bool m_brushMode = false;
    bool m_textMode = false;
    bool m_black = true;
    bool m_drawing = false;
    bool m_dragText = false;
    QVector<QVector<QPoint>> m_strokes;
    QImage m_picture;
    QLineEdit *m_editor = nullptr;
};
