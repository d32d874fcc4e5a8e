/*
 * The title strip of the window: dragging it moves the window, and under the logo it holds two
 * combo boxes, a mouse picker and a language picker, styled by one shared sheet. setDevices fills
 * the mouse picker with product ids as item data and shows it only when two or more mice are
 * listed. setCurrentDevice records the open mouse and selects it with signals blocked, so only a
 * user's choice of another mouse emits deviceChosen. The language picker is built once;
 * placeLanguagePicker puts it where the mouse picker sits or just right of it, so it must run
 * again whenever that picker is shown or hidden.
 */
#include "app/titlewidget.h"

#include "model/mousetype.h"
#include "storage/language.h"
#include "widgets/windowdrag.h"

#include <QAbstractItemView>

#include <QComboBox>
#include <QFontDatabase>
#include <QSignalBlocker>

namespace {
// The selectors match by object name: the names given to both pickers below must stay exactly
// these, or the pickers fall back to the default look.
const char kPickerStyle[] = R"(
QComboBox#DevicePicker, QComboBox#LanguagePicker {
    background: #0f1216; color: #d7dde5; border: 1px solid #343c47; border-radius: 4px;
    padding: 0 6px 0 8px; font-size: 12px;
}
QComboBox#DevicePicker:hover, QComboBox#LanguagePicker:hover { border-color: #40C5DD; }
QComboBox#DevicePicker::drop-down, QComboBox#LanguagePicker::drop-down { border: none; width: 18px; }
QComboBox#DevicePicker::down-arrow, QComboBox#LanguagePicker::down-arrow {
    image: url(:/picture/picture/ui/chevron_down.png); width: 9px; height: 9px;
}
QComboBox#DevicePicker::down-arrow:hover, QComboBox#LanguagePicker::down-arrow:hover {
    image: url(:/picture/picture/ui/chevron_down_hl.png);
}
QComboBox#DevicePicker QAbstractItemView, QComboBox#LanguagePicker QAbstractItemView {
    background: #1b1f26; color: #d7dde5; border: 1px solid #343c47;
    selection-background-color: #2b8fa1; outline: none;
}
)";
} // namespace

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleWidget"));
    setFixedSize(820, 125);
    new WindowDrag(this);

    // Under the model's logo, above the page buttons.
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("DevicePicker"));
    m_picker->setStyleSheet(QString::fromLatin1(kPickerStyle));
    m_picker->setGeometry(28, 62, 150, 22);
    m_picker->setToolTip(uiText(397));
    m_picker->setAccessibleName(uiText(397));
    m_picker->hide();
    // activated comes only from a user's choice, not from setCurrentIndex; an item without a pid
    // (0) or the mouse already open emits nothing.
    connect(m_picker, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const uint pid = m_picker->itemData(index).toUInt();
        if (pid && pid != m_current)
            Q_EMIT deviceChosen(pid);
    });
    buildLanguagePicker();
}

void TitleWidget::buildLanguagePicker()
{
    // Small, under the logo (beside the mouse picker when that shows): it is
    // seldom used, and the right end of the strip belongs to the account.
    m_languagePicker = new QComboBox(this);
    m_languagePicker->setObjectName(QStringLiteral("LanguagePicker"));
    m_languagePicker->setStyleSheet(QString::fromLatin1(kPickerStyle));
    m_languagePicker->setToolTip(uiText(580));
    m_languagePicker->setAccessibleName(uiText(580));
    // Entry 0 carries an empty code; a stored code that matches no offered language also lands on
    // it.
    m_languagePicker->addItem(uiText(581), QString());
    for (const LanguageInfo &l : offeredLanguages())
        m_languagePicker->addItem(QString::fromUtf8(l.ownName), QString::fromLatin1(l.code));
    const int stored = m_languagePicker->findData(storedLanguageCode());
    m_languagePicker->setCurrentIndex(stored < 0 ? 0 : stored);
    // As wide as the longest entry needs, so no name is cut.
    m_languagePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Polishing first applies the style sheet's font size, so the pixel size read next is the one
    // the other entries are drawn with.
    m_languagePicker->ensurePolished();
    // Same size as the other entries (the style sheet's), in a regular face.
    const int pixels = QFontInfo(m_languagePicker->font()).pixelSize();
    for (int i = 0; i < m_languagePicker->count(); ++i) {
        const QString family = regularFamilyFor(m_languagePicker->itemText(i));
        if (family.isEmpty())
            continue;
        QFont f(family);
        f.setPixelSize(pixels);
        f.setWeight(QFont::Normal);
        m_languagePicker->setItemData(i, f, Qt::FontRole);
    }
    // Width from the contents-adjusted hint, height fixed at the mouse picker's 22 so both sit on
    // one line.
    m_languagePicker->resize(m_languagePicker->sizeHint().width(), 22);
    m_languagePicker->view()->setMinimumWidth(m_languagePicker->width());
    placeLanguagePicker();
    connect(m_languagePicker, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const QString code = m_languagePicker->itemData(index).toString();
        if (code != m_chosenLanguage) {
            m_chosenLanguage = code;
            Q_EMIT languageChosen(code);
        }
    });
    // Set from the shown entry, so picking that same entry again emits no languageChosen.
    m_chosenLanguage = m_languagePicker->currentData().toString();
}

QString TitleWidget::regularFamilyFor(const QString &text)
{
    // A name in another script than the interface's is drawn by a fallback
    // font, which may be a bold or serif face (the only CJK one some systems
    // list first): pick a regular sans face that writes that script.
    QFontDatabase::WritingSystem system = QFontDatabase::Any;
    // The first Han or Hangul character decides and ends the loop; other characters are skipped.
    // For a Korean name the system becomes Korean and the preferred suffix " KR".
    for (const QChar c : text) {
        switch (c.script()) {
        case QChar::Script_Han:
            system = QFontDatabase::SimplifiedChinese;
            break;
        case QChar::Script_Hangul:
            system = QFontDatabase::Korean;
            break;
        default:
            continue;
        }
        break;
    }
    if (system == QFontDatabase::Any)
        return QString();
    // Faces made for the language's own region first (Noto's "SC", "KR").
    const QString region = system == QFontDatabase::Korean ? QStringLiteral(" KR") : QStringLiteral(" SC");
    const QFontDatabase db;
    QString regular;
    QString any;
    // Serif families are skipped. A Regular family carrying the region suffix wins at once;
    // otherwise the first Regular family, else the first non-serif one, else an empty name, which
    // leaves the item's font alone.
    for (const QString &family : db.families(system)) {
        if (family.contains(QLatin1String("Serif"), Qt::CaseInsensitive))
            continue;
        if (db.styles(family).contains(QLatin1String("Regular"))) {
            if (family.contains(region))
                return family;
            if (regular.isEmpty())
                regular = family;
        }
        if (any.isEmpty())
            any = family;
    }
    return regular.isEmpty() ? any : regular;
}

QString TitleWidget::deviceName(uint pid)
{
    bool receiver = false;
    // Only values that fit 16 bits are looked up. An unknown pid is shown as at least four hex
    // digits, so 0x1a2 reads "01a2".
    const ModelInfo *model = pid <= 0xFFFF ? modelByProductId(USHORT(pid), &receiver) : nullptr;
    if (!model)
        return QStringLiteral("%1").arg(pid, 4, 16, QLatin1Char('0'));
    const QString name = QString::fromLatin1(model->name);
    return receiver ? uiText(396).arg(name) : name;
}

void TitleWidget::setDevices(const QList<uint> &pids)
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (uint pid : pids)
        m_picker->addItem(deviceName(pid), pid);
    selectCurrent();
    // One mouse (or none) needs no choice, so the picker stays hidden.
    m_picker->setVisible(pids.size() > 1);
    placeLanguagePicker();
}

void TitleWidget::placeLanguagePicker()
{
    // geometry().right() is x + width - 1, so with the picker shown at x 28 and width 150 the
    // language picker moves to 177 + 9 = 186; hidden, it takes x 28.
    const int x = m_picker->isHidden() ? m_picker->x() : m_picker->geometry().right() + 9;
    m_languagePicker->move(x, m_picker->y());
}

void TitleWidget::setCurrentDevice(uint pid)
{
    m_current = pid;
    selectCurrent();
}

void TitleWidget::selectCurrent()
{
    const QSignalBlocker blocker(m_picker);
    // A pid not in the list gives index -1, which leaves the picker with no entry selected.
    m_picker->setCurrentIndex(m_picker->findData(m_current));
}
