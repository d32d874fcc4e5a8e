/*
 * Shows a chosen picture in a round 160-pixel preview. The button opens a non-modal file chooser
 * whose fileSelected signal passes the path to showPicture. showPicture decodes the file only
 * within the size limits and scales it into the preview, keeping its aspect ratio. Otherwise it
 * opens a notice and returns false.
 */
#include "pages/editheadimagedialog.h"

#include "storage/language.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

EditHeadImageDialog::EditHeadImageDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditHeadImageDialog"));
    setWindowTitle(uiText(474));
    auto *v = new QVBoxLayout(this);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("HeadImageLabel"));
    m_preview->setFixedSize(160, 160);
    m_preview->setAlignment(Qt::AlignCenter);
    // A radius of 80, half the 160-pixel side, makes the framed preview a circle.
    m_preview->setStyleSheet(QStringLiteral("background: #0f1216; border: 1px solid #2e3540; border-radius: 80px;"));
    auto *choose = new QPushButton(uiText(475));
    choose->setObjectName(QStringLiteral("ChoosePictureButton"));
    v->addWidget(m_preview, 0, Qt::AlignHCenter);
    v->addWidget(choose, 0, Qt::AlignHCenter);
    connect(choose, &QPushButton::clicked, this, &EditHeadImageDialog::on_ChoosePictureButton_clicked);
}

bool EditHeadImageDialog::showPicture(const QString &path)
{
    QImage image;
    // Bounded: a huge or hostile file is refused before it is decoded.
    QImageReader reader(path);
    const QSize size = reader.size();
    // File bytes and header dimensions are checked before read() decodes anything. The product is
    // taken in 64 bits, so 10000 by 10000 gives 100,000,000 pixels, over the 67,108,864 allowed,
    // instead of overflowing int.
    if (QFileInfo(path).size() <= kMaxPictureBytes && qint64(size.width()) * size.height() <= 8192LL * 8192)
        image = reader.read();
    if (image.isNull()) {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("打开图像失败!"),
                                    QStringLiteral("打开图像失败"), QMessageBox::Ok, this);
        // open() returns at once, so the box frees itself when it closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    m_preview->setPixmap(
        QPixmap::fromImage(image.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

void EditHeadImageDialog::on_ChoosePictureButton_clicked()
{
    // Asynchronous: the chooser answers by signal, nothing waits for it.
    auto *chooser = new QFileDialog(this, QStringLiteral("选择图像"), QString(),
                                    QStringLiteral("Images (*.png *.bmp *.jpg *.tif)"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &file) { showPicture(file); });
    chooser->open();
}
