/*
 * Builds one model tile of fixed size: a scaled picture of the model, its name and a pick button.
 * The pick button only emits sig_OtherMouseBeGray with the tile's model type; the owner answers
 * through setSelected and setGray. setSelected stores the flag and hands it to the style sheet as
 * the dynamic "selected" property. setGray dims the whole tile with an opacity effect and decides
 * whether its button stays usable.
 */
#include "pages/mousewidget.h"

#include "model/mousetype.h"
#include "storage/language.h"
#include "widgets/overlay.h"
#include "widgets/textfit.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
// Text number of the pick button's caption, looked up through uiText.
constexpr int kSelectText = 555;
// The main settings page's picture of the model, scaled down to the tile.
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 90;

const char kStyle[] = R"(
MouseWidget { background: #1b1f26; border: 1px solid #2b3440; border-radius: 6px; }
MouseWidget[selected="true"] { border: 2px solid #40C5DD; background: #1d2b33; }
QLabel#MouseName { background: transparent; color: #f2f5f8; font-size: 13px; font-weight: 600; }
QPushButton#selectButton:disabled { color: #6b7683; border-color: #252b33; }
)";
} // namespace

MouseWidget::MouseWidget(int mouseType, QWidget *parent) : QWidget(parent), m_mouseType(mouseType)
{
    setObjectName(QStringLiteral("MouseWidget%1").arg(mouseType));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(Overlay::outlineButtonStyle("selectButton", 12, 6) + QString::fromLatin1(kStyle));

    const QString key = modelPictureKey(mouseType);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("MousePicture"));
    // Centred horizontally: (120 - 64) / 2 = 28, so the picture spans x 28 to 92, above the name
    // at y 96.
    m_picture->setGeometry((kWidth - kPictureWidth) / 2, 6, kPictureWidth, kPictureHeight);
    m_picture->setStyleSheet(QStringLiteral("background: transparent; border-image: url(:/picture/%1/picture/%2/"
                                            "bg_main_mouse.png);")
                                 .arg(key, key.toUpper()));

    m_name = Overlay::makeLabel(this, "MouseName");
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setGeometry(4, 96, kWidth - 8, 18);
    const ModelInfo *model = modelByType(mouseType);
    // An unknown model type leaves the name empty instead of failing.
    m_name->setText(model ? QString::fromLatin1(model->name) : QString());

    m_selectButton = Overlay::makeButton(this, "selectButton");
    m_selectButton->setGeometry(14, 118, kWidth - 28, 24);
    TextFit::setButtonText(m_selectButton, uiText(kSelectText));
    connect(m_selectButton, &QPushButton::clicked, this, &MouseWidget::on_selectButton_clicked);
}

void MouseWidget::on_selectButton_clicked() { Q_EMIT sig_OtherMouseBeGray(m_mouseType); }

void MouseWidget::setSelected(bool selected)
{
    m_selected = selected;
    restyle();
}

void MouseWidget::setGray(bool gray, bool pickable)
{
    m_gray = gray;
    // A grey tile's button stays enabled only when pickable is true; a tile that is not grey is
    // always enabled.
    m_selectButton->setEnabled(!gray || pickable);
    if (gray) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.35);
        setGraphicsEffect(dim); // replaces (and deletes) the one before
    } else {
        setGraphicsEffect(nullptr);
    }
}

void MouseWidget::restyle()
{
    // A changed dynamic property does not by itself re-apply the style sheet; unpolish and polish
    // make the selected="true" rule take effect.
    setProperty("selected", m_selected);
    style()->unpolish(this);
    style()->polish(this);
    update();
}
