#pragma once
// A small dialog in which the user picks a picture file and sees it previewed.
// It keeps nothing: the chosen picture is only shown.
#include <QDialog>

class QLabel;
class QPushButton;

class EditHeadImageDialog : public QDialog
{
    Q_OBJECT
public:
    // Largest picture file opened: anything larger is no profile picture.
    static constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

    explicit EditHeadImageDialog(QWidget *parent = nullptr);
    // Loads and shows the picture; false (and a notice) when it cannot be loaded.
    bool showPicture(const QString &path);
    QLabel *preview() const { return m_preview; }

public Q_SLOTS:
    void on_ChoosePictureButton_clicked();

private:
    QLabel *m_preview = nullptr;
};
