// The screen image editor: what OK saves and sends, drawing and undo, the
// screen-mode buttons with the firmware rule, brightness, and a picture that
// cannot be saved.
#include "pages/drawborderwidget.h"
#include "pages/drawdialog.h"
#include "pages/moveslider.h"
#include "protocol/screenpicture.h"
#include "storage/paths.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A brush stroke from `from` to `to` as the user draws it.
void stroke(DrawBorderWidget *canvas, QPoint from, QPoint to)
{
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
}
} // namespace

class TestDrawDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(kxpictures);
        Q_INIT_RESOURCE(resources);
    }
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_root->path());
    }

    // OK leaves the screen-sized picture waiting and asks for the configuration's picture to be sent.
    void okSavesTheScreenSize_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QSize>("canvas");
        QTest::newRow("KX510") << 3 << QSize(128, 32) << QSize(384, 96);
        QTest::newRow("DU520V") << 10 << QSize(64, 48) << QSize(192, 144);
        QTest::newRow("KX520") << 11 << QSize(64, 48) << QSize(192, 144);
        QTest::newRow("KX530") << 12 << QSize(64, 48) << QSize(192, 144);
    }
    void okSavesTheScreenSize()
    {
        QFETCH(int, type);
        QFETCH(QSize, saved);
        QFETCH(QSize, canvas);
        DrawDialog d(type, 30, 4);
        QCOMPARE(d.canvas()->size(), canvas);
        QCOMPARE(d.configNumber(), 4);
        d.show();
        // Mode and brightness only where the mouse takes them (not family B's KX510).
        QCOMPARE(d.cpiButton()->isVisible(), type != 3);
        QCOMPARE(d.brightnessSlider()->isVisible(), type != 3);
        d.brushButton()->click();
        stroke(d.canvas(), QPoint(0, canvas.height() / 2), QPoint(canvas.width() - 1, canvas.height() / 2));
        QSignalSpy send(&d, &DrawDialog::sig_SetImageOnMouse);
        QSignalSpy warning(&d, &DrawDialog::sig_ShowWarningWithMessage);
        d.okButton()->click();
        QCOMPARE(send.size(), 1);
        QCOMPARE(send.first().first().toString(), QStringLiteral("4"));
        QVERIFY(warning.isEmpty());
        QVERIFY(!d.isVisible());
        QImage picture;
        QVERIFY(ScreenPicture::load(ScreenPicture::pendingPath(type, 4), &picture));
        QCOMPARE(picture.size(), saved);
        // The stroke across the middle is lit on the screen, the corners are not.
        const QImage screen = ScreenPicture::toScreenImage(picture, saved);
        QVERIFY(qGray(screen.pixel(saved.width() / 2, saved.height() / 2)) >= 128);
        QVERIFY(qGray(screen.pixel(0, 0)) < 128);
        // Only the mouse's acceptance makes it the configuration's picture.
        QVERIFY(!QFile::exists(ScreenPicture::picturePath(type, 4)));
    }

    // Escape, Cancel or the close button: with nothing new on the canvas the
    // editor closes; with unsent work it stays and asks, and discard() closes it.
    void closingAsksOnlyWithAnUnsentDrawing_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("asks");
        QTest::newRow("untouched, Escape") << ""
                                           << "escape" << false;
        QTest::newRow("untouched, close button") << ""
                                                 << "close" << false;
        QTest::newRow("stroke, Escape") << "stroke"
                                        << "escape" << true;
        QTest::newRow("stroke, Cancel") << "stroke"
                                        << "cancel" << true;
        QTest::newRow("text, Escape") << "text"
                                      << "escape" << true;
        QTest::newRow("background, close button") << "background"
                                                  << "close" << true;
        QTest::newRow("erased, Escape") << "erase"
                                        << "escape" << true;
        QTest::newRow("brush chosen only, Escape") << "brush"
                                                   << "escape" << false;
    }
    void closingAsksOnlyWithAnUnsentDrawing()
    {
        QFETCH(QString, work);
        QFETCH(QString, how);
        QFETCH(bool, asks);
        DrawDialog d(11, 30, 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!d.hasUnsentDrawing());
        if (work == "stroke" || work == "brush")
            d.brushButton()->click();
        if (work == "stroke")
            stroke(d.canvas(), QPoint(10, 10), QPoint(100, 10));
        if (work == "text") {
            d.textButton()->click();
            QTest::keyClicks(d.canvas()->textEditor(), QStringLiteral("KX"));
            d.textButton()->click();
        }
        if (work == "background")
            d.backgroundBox()->click();
        if (work == "erase")
            d.eraseButton()->click();
        QCOMPARE(d.hasUnsentDrawing(), asks);

        QSignalSpy ask(&d, &DrawDialog::sig_AskBeforeDiscarding);
        QSignalSpy finished(&d, &QDialog::finished);
        if (how == "escape")
            QTest::keyClick(&d, Qt::Key_Escape);
        else if (how == "cancel")
            d.cancelButton()->click();
        else
            d.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QCOMPARE(ask.size(), asks ? 1 : 0);
        QCOMPARE(d.isVisible(), asks);
        QCOMPARE(finished.size(), asks ? 0 : 1);
        if (asks) {
            d.discard(); // the question answered yes
            QVERIFY(!d.isVisible());
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        }
    }

    void undoRemovesOnlyTheLastStroke()
    {
        DrawDialog d(11, 30, 1);
        d.show();
        DrawBorderWidget *canvas = d.canvas();
        QSignalSpy changed(canvas, &DrawBorderWidget::sig_DrawImage);
        const QImage blank = canvas->drawing();
        d.undoButton()->click(); // nothing to undo
        QVERIFY(canvas->strokes().isEmpty());
        QCOMPARE(canvas->drawing(), blank);
        QVERIFY(changed.isEmpty());

        d.brushButton()->click();
        stroke(canvas, QPoint(10, 10), QPoint(100, 10));
        stroke(canvas, QPoint(10, 100), QPoint(100, 100));
        QCOMPARE(canvas->strokes().size(), 2);
        const QImage both = canvas->drawing();
        d.undoButton()->click();
        QCOMPARE(canvas->strokes().size(), 1);
        QCOMPARE(canvas->strokes().first().first(), QPoint(10, 10));
        QVERIFY(canvas->drawing() != both);
        d.undoButton()->click();
        QCOMPARE(canvas->drawing(), blank);
        d.undoButton()->click();
        QCOMPARE(canvas->drawing(), blank);
    }

    // Without the brush nothing is drawn; text is drawn in the ink of the background.
    void textAndBackground()
    {
        DrawDialog d(11, 30, 1);
        d.show();
        DrawBorderWidget *canvas = d.canvas();
        stroke(canvas, QPoint(10, 10), QPoint(100, 10));
        QVERIFY(canvas->strokes().isEmpty());
        d.textButton()->click();
        QVERIFY(canvas->textMode() && canvas->textEditor()->isVisible());
        canvas->textEditor()->setText(QStringLiteral("KX"));
        d.textButton()->click();
        QVERIFY(!canvas->textEditor()->isVisible());
        // Dragging places the text centred on the pointer.
        stroke(canvas, QPoint(20, 20), QPoint(96, 72));
        const QPoint at = canvas->textPosition() + QPoint(0, canvas->textEditor()->height() / 2);
        QVERIFY(qAbs(at.y() - 72) <= 1);
        auto inkPixels = [canvas](QRgb ink) {
            const QImage image = canvas->drawing();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixel(x, y) == ink;
            return n;
        };
        QVERIFY(inkPixels(qRgb(255, 255, 255)) > 20);
        d.backgroundBox()->setChecked(false); // white background, black text
        QVERIFY(!canvas->backgroundBlack());
        QVERIFY(inkPixels(qRgb(0, 0, 0)) > 20);
        d.eraseButton()->click();
        QVERIFY(canvas->textEditor()->text().isEmpty());
        QCOMPARE(canvas->textPosition(), QPoint(0, 0));
        QCOMPARE(inkPixels(qRgb(255, 255, 255)), canvas->width() * canvas->height());
    }

    // Too old a KX520 firmware: warning 48 for every mode button and nothing sent.
    void screenModesFollowTheFirmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<bool>("warned");
        QTest::newRow("KX520, firmware 28") << 11 << 28 << true;
        QTest::newRow("KX520, firmware 29") << 11 << 29 << false;
        QTest::newRow("KX530, firmware 1") << 12 << 1 << false;
    }
    void screenModesFollowTheFirmware()
    {
        QFETCH(int, type);
        QFETCH(int, firmware);
        QFETCH(bool, warned);
        DrawDialog d(type, firmware, 1);
        d.show();
        QSignalSpy mode(&d, &DrawDialog::sig_OLEDScreenParameter);
        QSignalSpy warning(&d, &DrawDialog::sig_WarningTypeOnMainWindow);
        QSignalSpy report(&d, &DrawDialog::sig_SendEventMessageToGA);
        d.cpiButton()->click();
        d.apmButton()->click();
        d.offButton()->click();
        QCOMPARE(report.size(), 3);
        if (warned) {
            QCOMPARE(warning.size(), 3);
            for (const auto &w : qAsConst(warning))
                QCOMPARE(w.first().toInt(), 48);
            QVERIFY(mode.isEmpty());
        } else {
            QVERIFY(warning.isEmpty());
            QCOMPARE(mode.size(), 3);
            QCOMPARE(mode.at(0).first().toInt(), 1);
            QCOMPARE(mode.at(1).first().toInt(), 2);
            QCOMPARE(mode.at(2).first().toInt(), 3);
        }
    }

    void brightnessIsEachCommittedValue()
    {
        DrawDialog d(3, 10, 1);
        d.show();
        QCOMPARE(d.brightnessSlider()->minimum(), 5);
        QCOMPARE(d.brightnessSlider()->maximum(), 100);
        QSignalSpy light(&d, &DrawDialog::sig_OLEDScreenLightIntensity);
        d.brightnessSlider()->setValue(40);
        QVERIFY(light.isEmpty()); // moving alone sends nothing
        QTest::keyClick(d.brightnessSlider(), Qt::Key_Home);
        QTest::keyClick(d.brightnessSlider(), Qt::Key_End);
        QVERIFY(light.size() >= 1);
        QCOMPARE(light.last().first().toInt(), 100);
    }

    // The configuration's own picture is shown to draw on; a picture loaded from a file too.
    void picturesShownOnTheCanvas()
    {
        QImage white(64, 48, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(ScreenPicture::savePending(ScreenPicture::toScreenImage(white, QSize(64, 48)), 11, 2));
        QVERIFY(ScreenPicture::commitPending(11, 2));
        DrawDialog d(11, 30, 2);
        QCOMPARE(d.canvas()->drawing().pixel(5, 5), qRgb(255, 255, 255));

        DrawDialog other(11, 30, 3); // no picture of its own
        QCOMPARE(other.canvas()->drawing().pixel(5, 5), qRgb(0, 0, 0));
        QSignalSpy warning(&other, &DrawDialog::sig_ShowWarningWithMessage);
        QVERIFY(!other.loadPicture(m_root->filePath("none.png")));
        QCOMPARE(warning.size(), 1);
        QVERIFY(other.loadPicture(ScreenPicture::picturePath(11, 2)));
        QCOMPARE(other.canvas()->drawing().pixel(5, 5), qRgb(255, 255, 255));
    }

    // A picture that cannot be saved is told; nothing is sent, the old picture stays, the editor stays open.
    // The picture chooser is Qt's own, a child of the editor (so it wears the
    // window's style), and opened without a nested event loop.
    void pictureChooserIsStyledAndAsynchronous()
    {
        DrawDialog d(11, 30, 1);
        d.show();
        d.pictureButton()->click(); // returns at once
        auto *chooser = d.findChild<QFileDialog *>(QStringLiteral("PictureFileDialog"));
        QVERIFY(chooser);
        QVERIFY(chooser->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(chooser->parentWidget(), static_cast<QWidget *>(&d));
        QVERIFY(chooser->isVisible());
        // Dark, like the window, not the desktop's light default.
        QVERIFY(chooser->palette().color(QPalette::Window).lightness() < 64);
        chooser->reject();
    }

    void failedSaveKeepsThePicture()
    {
        QImage white(64, 48, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(ScreenPicture::savePending(ScreenPicture::toScreenImage(white, QSize(64, 48)), 11, 1));
        QVERIFY(ScreenPicture::commitPending(11, 1));
        const QByteArray before = fileBytes(ScreenPicture::picturePath(11, 1));
        // A link where the new picture would go: the write is refused.
        QVERIFY(QFile::link(m_root->filePath("elsewhere.bmp"), ScreenPicture::pendingPath(11, 1)));

        DrawDialog d(11, 30, 1);
        d.show();
        QSignalSpy send(&d, &DrawDialog::sig_SetImageOnMouse);
        QSignalSpy warning(&d, &DrawDialog::sig_ShowWarningWithMessage);
        d.eraseButton()->click();
        d.okButton()->click();
        QVERIFY(send.isEmpty());
        QVERIFY(d.isVisible()); // the drawing stays, to try again
        QCOMPARE(warning.size(), 1);
        QCOMPARE(warning.first().first().toInt(), 5);
        QCOMPARE(fileBytes(ScreenPicture::picturePath(11, 1)), before);
        QVERIFY(!QFile::exists(m_root->filePath("elsewhere.bmp")));
    }
};

QTEST_MAIN(TestDrawDialog)
#include "tst_drawdialog.moc"
