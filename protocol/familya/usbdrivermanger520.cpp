#include "protocol/familya/usbdrivermanger520.h"

#include "model/mousetype.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/screenpicture.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>

using namespace FamilyAManager;

namespace {

constexpr DWORD kMacroSlotBytes = FamilyA::kMacroSlotSize;
constexpr DWORD kPictureNone = 7; // picture number word: no own picture
constexpr DWORD kPictureOwn = 8;  // picture number word: the picture written by this program
constexpr int kScreenShowsCpi = 1;
constexpr int kScreenShowsPicture = 8;
constexpr int kOnlyLeftButtonWarning = 6;
// Bytes of the record that say what the mouse does: buttons and settings.
constexpr int kComparedFrom = int(offsetof(ProfileRecord, buttons));
constexpr int kCurrentCpiLevelByte = int(offsetof(ProfileRecord, settings) + offsetof(ProfileSettings, lightWord));

// A rapid-fire word: a left click (type 3, button bit 0x01) with a repeat
// count. A plain left click (count 0) is not one.
bool isRapidFireWord(DWORD word)
{
    return FamilyA::buttonType(word) == FamilyA::BT_MouseButton && FamilyA::buttonCode(word) == 0x01 &&
           FamilyA::buttonParam(word) != 0;
}

QString oldTxtFilePath(int mouseType, int number)
{
    return QStringLiteral("%1/%2%3%4")
        .arg(currentConfigMouseLocalFilePath(mouseType), QStringLiteral("Config"), QString::number(number),
             QStringLiteral(".txt"));
}

} // namespace

UsbDriverManger520::UsbDriverManger520(QObject *parent)
    : USBDriverManger(parent), m_image(new ProfileImage()), m_json(new JsonHandle)
{
    // No button layout until the model is known (InitButtonLayout): a model
    // without one is never opened.
    std::fill(std::begin(m_image->record.buttons), std::end(m_image->record.buttons), FamilyA::kNoButtonWord);
    rebuildButtonMaps();
}

UsbDriverManger520::~UsbDriverManger520() { delete m_driver; }

// ---- driver and device --------------------------------------------------------

void UsbDriverManger520::SetUSBDriver(DizovUSBDriver *driver)
{
    auto *familyA = qobject_cast<USBDriver520 *>(driver);
    if (driver && !familyA) {
        qWarning() << "UsbDriverManger520: not a family A driver, ignored";
        return;
    }
    if (familyA == m_driver)
        return;
    delete m_driver;
    m_driver = familyA;
    m_userBlockActive = false;
}

bool UsbDriverManger520::haveDriver(const char *what) const
{
    if (m_driver)
        return true;
    qDebug() << "UsbDriverManger520:" << what << "without a driver";
    return false;
}

bool UsbDriverManger520::OpenDevice()
{
    if (!buttonLayoutForType(mouseType())) {
        qWarning() << "UsbDriverManger520: no button layout for mouse type" << mouseType() << "- not opened";
        return false;
    }
    return haveDriver("OpenDevice") && m_driver->InitDevice();
}

void UsbDriverManger520::CloseDevice()
{
    if (m_driver)
        m_driver->UnInitDevice();
    m_userBlockActive = false;
}

void UsbDriverManger520::InitButtonLayout(USHORT productId, USHORT vendorId)
{
    Q_UNUSED(vendorId)
    const ModelInfo *model = modelByProductId(productId);
    if (!model || model->family != Family::A) {
        qDebug() << "UsbDriverManger520 InitButtonLayout: not a family A product id" << Qt::hex << productId;
        return;
    }
    m_mouseType = model->type;
    const ButtonLayout *layout = buttonLayoutForType(m_mouseType);
    if (!layout) {
        qWarning() << "UsbDriverManger520 InitButtonLayout: no button layout for mouse type" << m_mouseType;
        rebuildButtonMaps();
        return;
    }
    std::copy(std::begin(layout->originalWords), std::end(layout->originalWords), m_image->record.buttons);
    rebuildButtonMaps();
}

int UsbDriverManger520::mouseType() const
{
    // Its own model (button layout, or the name the coordinator handed over);
    // never the process-wide one, which belongs to the device session.
    if (m_mouseType)
        return m_mouseType;
    return mouseTypeForKey(m_modelKey);
}

void UsbDriverManger520::SetMouseName(const QString &modelKey) { m_modelKey = modelKey; }

bool UsbDriverManger520::SetCurrentProfile(BYTE block)
{
    // The coordinator hands its configuration number here. The mouse's block
    // is the mouse's own state: the user block is selected before the first
    // write (ensureUserBlock), and reading must see the block the mouse runs.
    qDebug() << "UsbDriverManger520 SetCurrentProfile" << block << "(no block switch)";
    return true;
}

bool UsbDriverManger520::GetCurrentProfile(DWORD *block)
{
    return haveDriver("GetCurrentProfile") && m_driver->GetCurrentProfile(block);
}

bool UsbDriverManger520::GetMousePid(BYTE *low, BYTE *high)
{
    return haveDriver("GetMousePid") && m_driver->GetMousePid(low, high);
}

bool UsbDriverManger520::GetFirmwareVersion(DWORD *version)
{
    if (!version || !haveDriver("GetFirmwareVersion"))
        return false;
    DWORD bytes = 0;
    if (!m_driver->GetFirmwareVersion(&bytes))
        return false;
    // The version the program compares (minimum versions, battery report,
    // update offers) is a small number such as 32: the first version byte of
    // the 0xA3 reply. The other three bytes are only logged by the driver.
    *version = bytes & 0xFF;
    return true;
}

bool UsbDriverManger520::GetBatteryPower(DWORD *level)
{
    if (!level || !haveDriver("GetBatteryPower"))
        return false;
    DWORD raw = 0;
    if (!m_driver->GetBattery(&raw))
        return false;
    *level = batteryRawToLevel(raw);
    return true;
}

// ---- blocks ---------------------------------------------------------------------

DWORD UsbDriverManger520::readBlock() const { return m_driver ? m_driver->currentBlock() : 0; }

bool UsbDriverManger520::ensureUserBlock()
{
    if (!haveDriver("write"))
        return false;
    // A write that began and was never confirmed may have changed anything in
    // the record: from now on only a full write or a read makes it known again.
    if (m_writePending)
        m_mouseRecordKnown = false;
    m_writePending = true;
    if (m_userBlockActive)
        return true;
    DWORD block = 0;
    if (!m_driver->GetCurrentProfile(&block))
        return false;
    if (block == 0) {
        // The mouse still runs its factory block, which is never written. Give
        // the user block the same buttons and settings (as read at the open)
        // and move the mouse onto it, so that the change lands in the profile
        // the mouse uses and nothing else changes for the user.
        qDebug() << "UsbDriverManger520: mouse runs the factory block, copying it to the user block";
        const ProfileRecord &r = m_image->record;
        if (!m_mouseRecordKnown ||
            !m_driver->WriteBlock(reinterpret_cast<const BYTE *>(r.buttons), kProfileButtonBytes, 1,
                                  USBDriver520::kButtons) ||
            !m_driver->WriteBlock(reinterpret_cast<const BYTE *>(&r.settings), kProfileSettingsBytes, 1,
                                  USBDriver520::kSettings) ||
            !m_driver->SetCurrentProfile(1))
            return false;
    }
    m_image->record.currentBlock = 1;
    m_userBlockActive = true;
    return true;
}

// ---- saving -----------------------------------------------------------------------

bool UsbDriverManger520::save()
{
    // Called when a write went through: the record is as the image says again.
    m_writePending = false;
    return SaveConfigFileByConfigureNumber(m_configNumber);
}

bool UsbDriverManger520::SaveConfigFileByConfigureNumber(int number)
{
    qDebug() << "UsbDriverManger520 SaveConfigFileByConfigureNumber currentThreadId" << QThread::currentThreadId();
    if (number < 0 || number > 5) {
        qDebug() << "UsbDriverManger520: no configuration" << number;
        return false;
    }
    if (!m_imageValid) {
        qWarning() << "UsbDriverManger520: no profile read or loaded yet, configuration" << number << "not saved";
        return false;
    }
    const int type = mouseType();
    // A bound slot this run has not read yet is read now: the file gets what
    // the mouse plays, never what some file said it might.
    if (!readBoundMacros()) {
        qWarning() << "UsbDriverManger520: a bound macro slot could not be read; configuration" << number
                   << "not saved";
        return false;
    }
    // A slot no button plays is nothing the mouse does: the file keeps its own.
    for (int i = 0; i < kMacroImages; ++i) {
        if (m_imageMacroKnown[std::size_t(i)])
            continue;
        m_image->macro[i] = m_json->getMacroData_Dizov(type, number, i);
        m_image->macroSize[i] = imageMacroSize(m_image->macro[i]);
    }
    MouseDataDizov record;
    std::memcpy(record.data(), &m_image->record, record.size());
    auto macros = std::make_unique<MacroBlocksDizov>();
    for (int i = 0; i < kMacroImages; ++i)
        (*macros)[std::size_t(i)] = m_image->macro[i];
    if (!m_json->saveProfile_Dizov(record, *macros, type, number)) {
        qWarning() << "UsbDriverManger520: configuration" << number << "could not be saved";
        refuse(kWarningCannotSave);
        return false;
    }
    checkAllMouseButtonIsOriginalMouseButton();

    if (!haveDriver("SaveConfigFileByConfigureNumber"))
        return false;
    DWORD block = 0;
    if (!m_driver->GetCurrentProfile(&block))
        return false;
    if (block == 0) {
        // Back on the factory block: put the saved profile into the user
        // block and move the mouse there (the driver switches first).
        m_userBlockActive = false;
        m_mouseRecordKnown = false;
        if (!m_driver->SetProfileData(&m_image->record))
            return false;
        m_mouseRecordKnown = true;
    }
    m_image->record.currentBlock = 1;
    m_userBlockActive = true;
    return true;
}

// ---- reading the mouse -------------------------------------------------------------

DWORD UsbDriverManger520::imageMacroSize(const MacroBlockDizov &block) { return DWORD(block[0] | (block[1] << 8)); }

bool UsbDriverManger520::GetProfileData()
{
    qDebug() << "UsbDriverManger520 GetProfileData currentThreadId" << QThread::currentThreadId();
    if (!haveDriver("GetProfileData"))
        return false;
    Q_EMIT sigUpdate(QStringLiteral("GetProfileData"));
    // Read into a scratch image: a failed read leaves the image as it was.
    auto scratch = std::make_unique<ProfileImage>();
    if (!m_driver->GetProfileData(&scratch->record)) {
        qDebug() << "UsbDriverManger520 GetProfileData failed";
        return false;
    }
    // Macro contents are not read here: the pages show assignments from the
    // button words; the bound slots are read after the open
    // (readNextBoundMacro) or before anything is saved.
    Q_EMIT sigProcessVaule(100);
    m_image = std::move(scratch);
    m_imageValid = true;
    // No slot is known until it is read (readNextBoundMacro, readBoundMacros)
    // or written; one no button plays is never read.
    m_imageMacroKnown.fill(false);
    m_mouseRecordKnown = true;
    m_writePending = false;
    m_powerSavingRead = false;
    m_userBlockActive = m_image->record.currentBlock == 1;
    rebuildButtonMaps();
    checkAllMouseButtonIsOriginalMouseButton();
    return true;
}

int UsbDriverManger520::CompareMouseAndLocalFileData()
{
    const int type = mouseType();
    int found = 6;
    // Several files may hold the same settings (five fresh configurations are
    // equal): the one that was current keeps winning, then 1..5 in order.
    QList<int> order;
    if (m_configNumber >= 1 && m_configNumber <= 5)
        order << m_configNumber;
    for (int n = 1; n <= 5; ++n)
        if (n != m_configNumber)
            order << n;
    for (int n : std::as_const(order)) {
        const MouseDataDizov file = m_json->getMouseData_Dizov(type, n);
        MouseDataDizov mouse;
        std::memcpy(mouse.data(), &m_image->record, mouse.size());
        // The current CPI level moves with the CPI buttons; it never decides.
        mouse[kCurrentCpiLevelByte] = file[kCurrentCpiLevelByte];
        // Same buttons and settings; the macros the buttons play are compared
        // as they are read (boundMacrosEqualFile), after the open.
        if (std::equal(mouse.begin() + kComparedFrom, mouse.end(), file.begin() + kComparedFrom) &&
            boundMacrosEqualFile(n)) {
            found = n;
            break;
        }
    }
    // The coordinator owns the current number and hands the result back.
    if (found > 5)
        qDebug() << "didnt find  the config";

    // A current level beyond the highest direct one is brought back; a level
    // the mouse already has is not written again (an open only reads).
    const BYTE level = BYTE(std::min<int>(m_image->record.settings.cpiCount, maxCPILevelIndex(type)));
    if (m_image->record.settings.lightWord[0] == level)
        return found;
    if (ensureUserBlock() && m_driver->SetCurrentCPILevel(level, 1)) {
        m_image->record.settings.lightWord[0] = level;
        m_writePending = false;
    } else {
        qDebug() << "UsbDriverManger520: current CPI level" << level << "not written";
    }
    return found;
}

// ---- configurations -----------------------------------------------------------------

void UsbDriverManger520::SetCurrentConfigureNumber(int number)
{
    if (number < 0 || number > 5) {
        qDebug() << "UsbDriverManger520: no configuration" << number;
        return;
    }
    m_configNumber = number;
}

bool UsbDriverManger520::loadFileImage(int number, ProfileImage *out) const
{
    const int type = mouseType();
    if (!isFamilyA(type) || number < 0 || number > 5) {
        qDebug() << "UsbDriverManger520: no configuration file" << number << "for mouse type" << type;
        return false;
    }
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    const MouseDataDizov record = m_json->getMouseData_Dizov(type, number);
    std::memcpy(&out->record, record.data(), record.size());
    const QVector<MacroBlockDizov> macros = m_json->getAllMacroData_Dizov(type, number);
    for (int i = 0; i < kMacroImages; ++i) {
        out->macro[i] = macros.value(i);
        out->macroSize[i] = imageMacroSize(out->macro[i]);
    }
    return true;
}

DWORD UsbDriverManger520::macroAddress(int index)
{
    // Button slots 0..10 in bank 0; the list slots 11..13 are entries 11..13 of
    // the second bank. Loading a configuration has always written them there,
    // so clearing uses the same addresses: clearing anywhere else (0xC000..,
    // bank 0 past the last button slot) would leave the loaded macros in place.
    if (index < kNormalMacroSlots)
        return kMacroSlotBytes * DWORD(index + 1);
    return kMacroSlotBytes * DWORD(index + 16);
}

namespace {
// A slot's bytes as far as they mean anything: up to its size, or just the
// size field when it holds no macro.
QByteArray slotBytes(const MacroBlockDizov &block, DWORD size)
{
    if (size == 0 || size > DWORD(kMacroBlockSizeDizov))
        return QByteArray(2, '\0');
    return QByteArray(reinterpret_cast<const char *>(block.data()), int(size));
}
constexpr int kWindow = int(USBDriver520::kChunk);
} // namespace

bool UsbDriverManger520::writeDifferences(DWORD address, const QByteArray &target, const QByteArray *mouse)
{
    // Windows of one transaction each, from the start of the area: a word
    // never straddles two of them.
    for (int at = 0; at < target.size(); at += kWindow) {
        const int length = std::min(kWindow, int(target.size()) - at);
        const bool same = mouse && mouse->size() >= at + length &&
                          std::memcmp(mouse->constData() + at, target.constData() + at, size_t(length)) == 0;
        if (same)
            continue;
        if (!m_driver->WriteMemory(address + DWORD(at), DWORD(length),
                                   reinterpret_cast<const BYTE *>(target.constData()) + at))
            return false;
    }
    return true;
}

bool UsbDriverManger520::writeMacroSlot(int index, const QByteArray &target)
{
    // Always the whole slot: nothing this program remembers can vouch that the
    // mouse still holds any part of it.
    m_imageMacroKnown[std::size_t(index)] = false;
    return writeDifferences(macroAddress(index), target, nullptr);
}

QList<int> UsbDriverManger520::boundMacroSlots() const
{
    QList<int> bound;
    bool listButton = false;
    for (int i = 0; i < kButtonCount; ++i) {
        const DWORD word = m_image->record.buttons[i];
        if (FamilyA::buttonType(word) == FamilyA::BT_Macro) {
            const int slot = FamilyA::buttonSlot(word);
            if (slot >= 0 && slot < kNormalMacroSlots && !bound.contains(slot))
                bound << slot;
            listButton = listButton || slot == macroSlotForButton(kLeftButtonId);
        }
        listButton = listButton || isRapidFireWord(word);
    }
    // The list slots play with button 4's macro (and the old rapid-fire macros).
    if (listButton)
        for (int i = kFirstListSlot; i < kMacroImages; ++i)
            bound << i;
    std::sort(bound.begin(), bound.end());
    return bound;
}

bool UsbDriverManger520::readBoundMacros()
{
    for (int i : boundMacroSlots()) {
        if (m_imageMacroKnown[std::size_t(i)])
            continue;
        if (!haveDriver("read macro") || !readMacroFromMouse(i))
            return false;
    }
    return true;
}

int UsbDriverManger520::readNextBoundMacro()
{
    int left = 0;
    bool readOne = false;
    for (int i : boundMacroSlots()) {
        if (m_imageMacroKnown[std::size_t(i)])
            continue;
        if (readOne) {
            ++left;
            continue;
        }
        if (!haveDriver("read macro") || !readMacroFromMouse(i))
            return -1;
        readOne = true;
    }
    return left;
}

bool UsbDriverManger520::boundMacrosEqualFile(int number) const
{
    const int type = mouseType();
    for (int i : boundMacroSlots()) {
        if (!m_imageMacroKnown[std::size_t(i)])
            continue; // not read yet: compared when it is
        const MacroBlockDizov file = m_json->getMacroData_Dizov(type, number, i);
        if (slotBytes(file, imageMacroSize(file)) != slotBytes(m_image->macro[i], m_image->macroSize[i])) {
            qDebug() << "UsbDriverManger520: macro slot" << i << "differs from configuration" << number;
            return false;
        }
    }
    return true;
}

bool UsbDriverManger520::readMacroFromMouse(int index)
{
    MacroBlockDizov &block = m_image->macro[index];
    block.fill(0);
    m_image->macroSize[index] = 0;
    // The first window tells the size; the rest follows from there, never
    // reading the header twice.
    BYTE head[kWindow] = {};
    if (!m_driver->ReadMemory(macroAddress(index), sizeof head, head))
        return false;
    const DWORD size = DWORD(head[0] | (head[1] << 8));
    if (size == 0 || size > DWORD(kMacroBlockSizeDizov)) {
        m_imageMacroKnown[std::size_t(index)] = true;
        return true;
    }
    std::memcpy(block.data(), head, std::min<size_t>(size, sizeof head));
    if (size > sizeof head &&
        !m_driver->ReadMemory(macroAddress(index) + sizeof head, size - DWORD(sizeof head), block.data() + sizeof head))
        return false;
    m_image->macroSize[index] = size;
    m_imageMacroKnown[std::size_t(index)] = true;
    return true;
}

bool UsbDriverManger520::writeMacroImage(int index, const MacroBlockDizov &block, DWORD size)
{
    if (size == 0 || size > kMacroSlotBytes)
        return false;
    if (!writeMacroSlot(index, slotBytes(block, size)))
        return false;
    if (&m_image->macro[index] != &block)
        m_image->macro[index] = block;
    m_image->macroSize[index] = size;
    m_imageMacroKnown[std::size_t(index)] = true;
    return true;
}

bool UsbDriverManger520::writeRecord(const ProfileRecord &record)
{
    const QByteArray buttons(reinterpret_cast<const char *>(record.buttons), kProfileButtonBytes);
    const QByteArray settings(reinterpret_cast<const char *>(&record.settings), kProfileSettingsBytes);
    m_writePending = true;
    if (!m_userBlockActive) {
        // Onto the user block: all of it, then move the mouse there.
        if (!m_driver->SetProfileData(&record))
            return false;
    } else if (!writeDifferences(USBDriver520::kBlockSize + USBDriver520::kButtons, buttons, nullptr) ||
               !writeDifferences(USBDriver520::kBlockSize + USBDriver520::kSettings, settings, nullptr)) {
        return false;
    }
    m_userBlockActive = true;
    m_mouseRecordKnown = true;
    m_writePending = false;
    return true;
}

bool UsbDriverManger520::writeImage(const ProfileImage &image, bool withMacros)
{
    if (!haveDriver("write profile"))
        return false;
    if (!writeRecord(image.record))
        return false;
    m_image->record.currentBlock = 1;
    if (!withMacros)
        return true;
    for (int i = 0; i < kMacroImages; ++i) {
        Q_EMIT sigProcessVaule(100 * i / kMacroImages);
        const DWORD size = image.macroSize[i];
        if (size > kMacroSlotBytes)
            qDebug() << "UsbDriverManger520: macro" << i << "has no valid length" << size;
        // An empty slot is written as an empty size field, so the mouse holds
        // exactly what the configuration says.
        if (!writeMacroSlot(i, slotBytes(image.macro[i], size)))
            return false;
        m_imageMacroKnown[std::size_t(i)] = true;
        if (i < kNormalMacroSlots && size != 0)
            qDebug() << "SetNormalMacroDataToMouse" << i << size;
    }
    Q_EMIT sigProcessVaule(100);
    return true;
}

bool UsbDriverManger520::adoptFileImage(int number)
{
    m_lastFileProblem.clear();
    auto loaded = std::make_unique<ProfileImage>();
    if (!loadFileImage(number, loaded.get()))
        return false;
    // Nothing that could upset the mouse leaves the file: the record is checked
    // before the first byte goes out.
    QString problem = recordProblem(mouseType(), loaded->record);
    if (problem.isEmpty())
        problem = m_json->macroSizeProblem_Dizov(mouseType(), number);
    if (!problem.isEmpty()) {
        m_lastFileProblem =
            QStringLiteral("%1: %2").arg(JsonHandle::currentConfigJsonFilePath(mouseType(), number), problem);
        qWarning().noquote() << "configuration not written into the mouse:" << m_lastFileProblem;
        return false;
    }
    // From here the file is the configuration: however the writes into the
    // mouse go, a later save must not put anything but this into its file.
    m_image = std::move(loaded);
    m_imageValid = true;
    m_imageMacroKnown.fill(true);
    rebuildButtonMaps();
    return true;
}

bool UsbDriverManger520::LoadConfigFileByNumber(int number)
{
    qDebug() << "UsbDriverManger520 LoadConfigFileByNumber number" << number;
    if (!adoptFileImage(number))
        return false;
    const bool ok = writeImage(*m_image, true);
    if (!ok)
        forgetAfterFailedWrite();
    checkAllMouseButtonIsOriginalMouseButton();
    qDebug() << "LoadConfigNumber OLEDPictureNumber" << m_image->record.settings.pictureNumber;
    qDebug() << "LoadConfigNumber currentPictureIndex" << m_image->record.settings.behaviourWord[1];
    return ok;
}

bool UsbDriverManger520::LoadOnlyMouseConfigFileByNumber(int number)
{
    qDebug() << "UsbDriverManger520 LoadOnlyMouseConfigFileByNumber number" << number;
    if (!adoptFileImage(number))
        return false;
    const bool ok = writeImage(*m_image, false);
    if (!ok)
        forgetAfterFailedWrite();
    checkAllMouseButtonIsOriginalMouseButton();
    return ok;
}

void UsbDriverManger520::forgetAfterFailedWrite()
{
    // Part of the configuration went in: the image is not what the mouse
    // holds. Read the mouse again; when even that fails, nothing is saved
    // until a read or a complete load succeeds.
    m_imageValid = false;
    if (!GetProfileData())
        qWarning() << "UsbDriverManger520: the mouse could not be read after a failed write";
}

bool UsbDriverManger520::WriteProfileIntoMouse() { return writeImage(*m_image, true); }

bool UsbDriverManger520::SetProfileData() { return writeImage(*m_image, false); }

// ---- buttons -------------------------------------------------------------------------

DWORD UsbDriverManger520::buttonOffset(int button) const
{
    const ButtonLayout *layout = buttonLayoutForType(mouseType());
    if (!layout || button < kFirstButtonId || button > kLastButtonId)
        return 0;
    return layout->idOffset[button];
}

void UsbDriverManger520::rebuildButtonMaps()
{
    const ButtonLayout *layout = buttonLayoutForType(mouseType());
    m_originalButtons.clear();
    m_currentButtons.clear();
    if (!layout)
        return;
    for (int i = 0; i < kButtonCount; ++i) {
        const DWORD offset = kFirstButtonOffset + 4 * DWORD(i);
        m_originalButtons.insert(offset, layout->originalWords[i]);
        m_currentButtons.insert(offset, m_image->record.buttons[i]);
    }
}

DWORD UsbDriverManger520::originalButtonWord(int button) const
{
    return m_originalButtons.value(buttonOffset(button), FamilyA::kNoButtonWord);
}

DWORD UsbDriverManger520::currentButtonWord(int button) const
{
    return m_currentButtons.value(buttonOffset(button), FamilyA::kNoButtonWord);
}

bool UsbDriverManger520::checkIsChangeOnlyLeftButton(int button) const
{
    const DWORD offset = buttonOffset(button);
    if (offset == 0)
        return false;
    const int leftKeys = int(std::count(m_currentButtons.cbegin(), m_currentButtons.cend(), FamilyA::kLeftClickWord));
    qDebug() << "checkIsChangeOnlyLeftButton LeftKeyNumber " << leftKeys;
    return leftKeys == 1 && m_currentButtons.value(offset) == FamilyA::kLeftClickWord;
}

bool UsbDriverManger520::refusedAsOnlyLeftClick(int button)
{
    if (!checkIsChangeOnlyLeftButton(button))
        return false;
    Q_EMIT sig_WarningOnlyLeftButton(kOnlyLeftButtonWarning);
    return true;
}

void UsbDriverManger520::checkAllMouseButtonIsOriginalMouseButton()
{
    for (int id : buttonIdOrder()) {
        const DWORD offset = buttonOffset(id);
        const DWORD current = m_currentButtons.value(offset);
        if (current == m_originalButtons.value(offset)) {
            Q_EMIT sig_CurrentButtonIsOriginalButton(true, id);
            continue;
        }
        Q_EMIT sig_CurrentButtonIsOriginalButton(false, id);
        qDebug() << "checkButton++++" << FamilyA::buttonType(current);
        ButtonChange change;
        if (!FamilyA::decodeButtonWord(current, &change))
            continue; // types above 9 (and 1, 6) are not reported
        Q_EMIT sig_TrueMouseValue(id, change.changeType, change.trueValue, change.modifyKey);
    }
}

bool UsbDriverManger520::writeButtonWord(int button, DWORD word)
{
    const DWORD offset = buttonOffset(button);
    if (offset == 0 || !ensureUserBlock())
        return false;
    BYTE bytes[4];
    qToLittleEndian<quint32>(word, bytes);
    if (!m_driver->WriteBlock(bytes, sizeof bytes, 1, offset))
        return false;
    m_currentButtons[offset] = word;
    m_image->record.buttons[(offset - kFirstButtonOffset) / 4] = word;
    return true;
}

bool UsbDriverManger520::SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType, DWORD block)
{
    Q_UNUSED(block)
    if (!haveDriver("SetChangeButtonToKey"))
        return false;
    if (buttonOffset(button) == 0) {
        qDebug() << "UsbDriverManger520: no button" << button;
        return false;
    }
    if (changeType == CT_CpiInstant && button == 13) {
        qDebug() << "UsbDriverManger520: CPI instant is not available on button 13";
        return true;
    }
    const DWORD replaced = currentButtonWord(button);
    DWORD word = 0;
    const FamilyA::EncodeResult encoded =
        FamilyA::encodeButtonChange(changeType, vkCode, modifyKey, originalButtonWord(button), &word);
    if (encoded != FamilyA::EncodeResult::Ok) {
        qDebug() << "UsbDriverManger520: no button word for change type" << changeType << "value" << vkCode;
        refuse(kWarningCannotEncode);
        return false;
    }
    qDebug("PrivateChangeButton %x %x %x %x", unsigned(word & 0xFF), unsigned((word >> 8) & 0xFF),
           unsigned((word >> 16) & 0xFF), unsigned(word >> 24));
    // Whatever gives a left click back is always allowed; anything else must
    // not take away the only left click.
    const bool givesLeftClick = (button == kLeftButtonId && changeType == CT_Restore) ||
                                word == FamilyA::kLeftClickWord;
    if (!givesLeftClick && refusedAsOnlyLeftClick(button))
        return true;
    // Restoring first removes what the old assignment left behind (the
    // rapid-fire count, the bound macro), so the original word never meets a
    // repeat count or macro of the old function.
    const bool cleaned = changeType != CT_Restore || restoreSideEffects(button, replaced);
    if (!writeButtonWord(button, word))
        return false;
    const bool saved = save();
    return cleaned && saved;
}

bool UsbDriverManger520::restoreSideEffects(int button, DWORD replacedWord)
{
    bool ok = true;
    if (isRapidFireWord(replacedWord)) {
        qDebug() << " UsbDriverManger520::SetGunFireNumber";
        if (m_driver->SetGunFireNumber(0))
            m_image->record.settings.screenWord[2] = 0;
        else
            ok = false;
        if (m_driver->SetScreenByte1(0, 1))
            m_image->record.settings.screenWord[1] = 0;
        else
            ok = false;
        ok = clearListSlots() && ok;
    }
    const int slot = macroSlotForButton(button);
    if (FamilyA::buttonType(replacedWord) == FamilyA::BT_Macro || m_image->macroSize[slot] != 0)
        ok = clearMacroImage(slot) && ok;
    if (button == kLeftButtonId && listSlotsInUse())
        ok = clearListSlots() && ok;
    return ok;
}

bool UsbDriverManger520::clearMacroImage(int index)
{
    if (!writeMacroSlot(index, QByteArray(2, '\0'))) {
        qDebug() << "ClearSingleMacroData failed" << index;
        return false;
    }
    m_image->macroSize[index] = 0;
    m_image->macro[index].fill(0);
    m_imageMacroKnown[std::size_t(index)] = true;
    qDebug() << "ClearSingleMacroData ok" << index;
    return true;
}

bool UsbDriverManger520::listSlotsInUse() const
{
    for (int i = kFirstListSlot; i < kMacroImages; ++i)
        if (!m_imageMacroKnown[std::size_t(i)] || m_image->macroSize[i] != 0)
            return true;
    return false;
}

bool UsbDriverManger520::clearListSlots()
{
    bool ok = true;
    for (int i = kFirstListSlot; i < kMacroImages; ++i)
        ok = clearMacroImage(i) && ok;
    return ok;
}

// ---- macros --------------------------------------------------------------------------

bool UsbDriverManger520::SetChangeButtonToMacro(int button, int macroSlot, bool saveToFile, DWORD block)
{
    Q_UNUSED(block)
    if (!haveDriver("SetChangeButtonToMacro"))
        return false;
    if (buttonOffset(button) == 0 || macroSlot < 0 || macroSlot >= kNormalMacroSlots) {
        qDebug() << "UsbDriverManger520: cannot bind button" << button << "to macro slot" << macroSlot;
        return false;
    }
    if (refusedAsOnlyLeftClick(button))
        return true;
    qDebug() << "SetChangeButtonToMacro:" << button << macroSlot;
    if (!writeButtonWord(button, FamilyA::macroButtonWord(BYTE(macroSlot))))
        return false;
    return !saveToFile || save();
}

bool UsbDriverManger520::macroFromFile(const QString &path, const char *what, FamilyA::MacroSource *source,
                                       MacroBlockDizov *block, DWORD *size, bool *tooLong)
{
    if (tooLong)
        *tooLong = false;
    const MacroFileData file = m_json->getMacroFile(path);
    if (!file.valid) {
        qDebug() << what << path;
        refuse(kWarningCannotEncode);
        return false;
    }
    *source = macroSourceFromFile(file);
    QByteArray slot;
    const FamilyA::MacroResult result = FamilyA::convertMacro(*source, &slot);
    if (result != FamilyA::MacroResult::Ok) {
        qDebug() << what << path << "cannot be played by the mouse, reason" << int(result);
        if (tooLong)
            *tooLong = result == FamilyA::MacroResult::TooManyRecords;
        if (result != FamilyA::MacroResult::TooManyRecords)
            refuse(kWarningCannotEncode);
        return false;
    }
    std::memcpy(block->data(), slot.constData(), block->size());
    *size = DWORD(FamilyA::macroSlotLength(slot));
    return true;
}

bool UsbDriverManger520::WriteSingleMacro(int button, const QString &macroPath)
{
    if (!haveDriver("WriteSingleMacro"))
        return false;
    if (buttonOffset(button) == 0) {
        qDebug() << "UsbDriverManger520: no button" << button;
        return false;
    }
    if (refusedAsOnlyLeftClick(button))
        return true;
    FamilyA::MacroSource source;
    auto block = std::make_unique<MacroBlockDizov>();
    DWORD size = 0;
    bool tooLong = false;
    if (!macroFromFile(macroPath, "WriteSingleMacro macro", &source, block.get(), &size, &tooLong)) {
        if (!tooLong)
            return false;
        // Refused before anything is written; the warning says why.
        Q_EMIT sig_WarningOnlyLeftButton(kWarningMacroTooLong);
        return true;
    }
    const int slot = macroSlotForButton(button);
    qDebug() << "getmacroid:" << slot;
    if (!writeMacroImage(slot, *block, size))
        return false;
    qDebug() << "fill macro";
    // One macro on button 4 replaces a macro list (and old rapid-fire macros).
    const bool cleared = button != kLeftButtonId || !listSlotsInUse() || clearListSlots();
    return SetChangeButtonToMacro(button, slot, true, 1) && cleared;
}

bool UsbDriverManger520::WriteListMacro(const QStringList &macroPaths)
{
    qDebug() << "UsbDriverManger520::WriteListMacro macroListLength" << macroPaths.size();
    if (macroPaths.isEmpty() || macroPaths.size() > kListSlots) {
        qDebug() << "UsbDriverManger520: a macro list holds 1 to" << kListSlots << "macros";
        return false;
    }
    if (macroPaths.size() == 1)
        return WriteSingleMacro(kLeftButtonId, macroPaths.first());
    if (!haveDriver("WriteListMacro"))
        return false;
    if (refusedAsOnlyLeftClick(kLeftButtonId))
        return true;
    // Convert every file first: a bad one must not leave half a list behind.
    auto blocks = std::make_unique<std::array<MacroBlockDizov, kListSlots>>();
    DWORD sizes[kListSlots] = {};
    for (int k = 0; k < macroPaths.size(); ++k) {
        qDebug() << "WriteListMacroPath" << macroPaths.at(k);
        FamilyA::MacroSource source;
        bool tooLong = false;
        if (!macroFromFile(macroPaths.at(k), "WriteListMacro macro", &source, &(*blocks)[std::size_t(k)], &sizes[k],
                           &tooLong)) {
            if (!tooLong)
                return false;
            Q_EMIT sig_WarningOnlyLeftButton(kWarningMacroTooLong);
            return true;
        }
    }
    // The list lives in the three list slots (second bank, entries 11..13),
    // apart from every button's own slot. Its first macro also goes into button
    // 4's own slot 10, so the button plays it the way it plays a single macro.
    const int leftSlot = macroSlotForButton(kLeftButtonId);
    qDebug() << "WriteListMacro macro index id:" << leftSlot;
    if (!writeMacroImage(leftSlot, (*blocks)[0], sizes[0]))
        return false;
    for (int k = 0; k < kListSlots; ++k) {
        const int index = kFirstListSlot + k;
        if (k < macroPaths.size()) {
            qDebug() << "WriteListMacro macro index id:" << index;
            if (!writeMacroImage(index, (*blocks)[std::size_t(k)], sizes[k]))
                return false;
        } else if (!m_imageMacroKnown[std::size_t(index)] || m_image->macroSize[index] != 0) {
            if (!clearMacroImage(index))
                return false;
        }
    }
    return SetChangeButtonToMacro(kLeftButtonId, leftSlot, true, 1);
}

// ---- CPI ------------------------------------------------------------------------------

bool UsbDriverManger520::GetCPIStageMatrix(DWORD *cpi, DWORD block)
{
    Q_UNUSED(block)
    qDebug() << "GetCPIStageMatrix" << mouseType();
    if (!cpi || !haveDriver("GetCPIStageMatrix"))
        return false;
    // The seven levels and, in the same 16 bytes, the highest enabled level
    // (+ 0x496), as read at the open or written since.
    BYTE bytes[16] = {};
    std::memcpy(bytes, m_image->record.settings.cpiRaw, sizeof m_image->record.settings.cpiRaw);
    bytes[14] = m_image->record.settings.cpiCount;
    USHORT raw[FamilyAManager::kCpiLevels];
    for (int i = 0; i < FamilyAManager::kCpiLevels; ++i) {
        raw[i] = USHORT(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        qDebug() << "Original dpi" << raw[i];
    }
    const QList<DWORD> levels = decodeCpiRaw(mouseType(), raw, bytes[14]);
    for (int i = 0; i < kCpiLevels; ++i)
        cpi[i] = levels.at(i);
    return true;
}

bool UsbDriverManger520::setCPIListValueOnMouse(const QList<DWORD> &cpi) { return writeCpi(cpi, -1); }

bool UsbDriverManger520::SetDPIStageMatrix(const QList<DWORD> &cpi, int currentLevel, DWORD block)
{
    Q_UNUSED(block)
    return writeCpi(cpi, std::max(0, currentLevel));
}

bool UsbDriverManger520::writeCpi(const QList<DWORD> &cpi, int currentLevel)
{
    CpiWrite w;
    if (!encodeCpiList(mouseType(), cpi, &w)) {
        qDebug() << "UsbDriverManger520: no CPI level to write for mouse type" << mouseType() << cpi;
        return false;
    }
    if (currentLevel >= 0)
        w.current = BYTE(std::min<int>(currentLevel, w.highest));
    if (!ensureUserBlock())
        return false;
    ProfileSettings &s = m_image->record.settings;
    if (!m_driver->SetCPILevelCount(w.highest))
        return false;
    s.cpiCount = w.highest;
    if (!m_driver->SetCurrentCPILevel(w.current, 1))
        return false;
    s.lightWord[0] = w.current;
    // The 16 bytes end with the word half that holds the level count: it
    // carries the count just set, never a stale or zero one.
    BYTE bytes[16] = {};
    for (int i = 0; i < FamilyAManager::kCpiLevels; ++i)
        qToLittleEndian<quint16>(w.raw[i], bytes + 2 * i);
    bytes[14] = w.highest;
    if (!m_driver->SetCPIRaw(bytes, sizeof bytes, 1))
        return false;
    std::memcpy(s.cpiRaw, bytes, sizeof s.cpiRaw);
    return save();
}

// ---- report rate, lift-off height, power saving ------------------------------------------

bool UsbDriverManger520::GetReportRate(int *index, DWORD block)
{
    Q_UNUSED(block)
    if (!index || !m_imageValid)
        return false;
    const DWORD code = m_image->record.settings.reportRate & 0xFF;
    const int i = reportRateCodeToIndex(int(code));
    if (i < 0) {
        qDebug() << "UsbDriverManger520: unknown report-rate code" << code;
        return false;
    }
    *index = i;
    return true;
}

bool UsbDriverManger520::SetReportRate(int index, DWORD block)
{
    Q_UNUSED(block)
    if (index < 0 || index > 3) {
        qDebug() << "UsbDriverManger520: no report-rate index" << index;
        return false;
    }
    if (!ensureUserBlock())
        return false;
    // Only byte 0 is the rate; the rest of the word stays as it is.
    const DWORD word = (m_image->record.settings.reportRate & 0xFFFFFF00) | DWORD(reportRateIndexToCode(index));
    if (!m_driver->SetReportRate(word, 1))
        return false;
    m_image->record.settings.reportRate = word;
    return save();
}

bool UsbDriverManger520::GetSilentHeight(int *value)
{
    if (!value || !m_imageValid)
        return false;
    *value = int(m_image->record.settings.silentHeight);
    return true;
}

bool UsbDriverManger520::SetSilentHeight(int value)
{
    if (value < 0 || !ensureUserBlock())
        return false;
    if (!m_driver->SetSilentHeight(DWORD(value), 1))
        return false;
    m_image->record.settings.silentHeight = DWORD(value);
    return save();
}

bool UsbDriverManger520::SetPowerSaving(bool on)
{
    // Nothing to write when the mouse already has it.
    if (!m_writePending && powerSavingKnown() && m_powerSaving == on)
        return true;
    if (!ensureUserBlock() || !m_driver->SetPowerSavingState(on))
        return false;
    m_image->record.settings.behaviourWord[3] = on ? 0 : 1;
    m_powerSaving = on;
    return save();
}

bool UsbDriverManger520::powerSavingKnown()
{
    // The switch lives in the user block: the image holds it once the mouse
    // runs that block; before that it is read there once.
    if (m_userBlockActive && m_mouseRecordKnown) {
        m_powerSaving = m_image->record.settings.behaviourWord[3] == 0;
        return true;
    }
    if (!m_powerSavingRead) {
        bool on = false;
        if (!m_driver || !m_driver->GetPowerSavingState(&on))
            return false;
        m_powerSaving = on;
        m_powerSavingRead = true;
    }
    return true;
}

bool UsbDriverManger520::GetPowerSaving()
{
    if (powerSavingKnown())
        return m_powerSaving;
    return m_image->record.settings.behaviourWord[3] == 0;
}

// ---- lighting ------------------------------------------------------------------------------

bool UsbDriverManger520::setLightWordByte(bool isWheelLightChange, int index, int value)
{
    if (isWheelLightChange) {
        qDebug() << "UsbDriverManger520: the mouse has no wheel light";
        return true;
    }
    if (value < 0 || value > 0xFF || !ensureUserBlock())
        return false;
    const BYTE v = BYTE(value);
    const bool written = index == 1   ? m_driver->SetLightMode(v, 1)
                         : index == 2 ? m_driver->SetBreathSpeed(v, 1)
                                      : m_driver->SetLightDegree(v, 1);
    if (!written)
        return false;
    m_image->record.settings.lightWord[index] = v;
    return save();
}

bool UsbDriverManger520::SetMouseLightMode(bool isWheelLightChange, int mode, DWORD block)
{
    Q_UNUSED(block)
    return setLightWordByte(isWheelLightChange, 1, mode);
}

bool UsbDriverManger520::SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD block)
{
    Q_UNUSED(block)
    return setLightWordByte(isWheelLightChange, 2, speed);
}

bool UsbDriverManger520::SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD block)
{
    Q_UNUSED(block)
    return setLightWordByte(isWheelLightChange, 3, degree);
}

bool UsbDriverManger520::SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors)
{
    if (isWheelLightChange) {
        qDebug() << "UsbDriverManger520: the mouse has no wheel light";
        return true;
    }
    if (colors.isEmpty() || !ensureUserBlock())
        return false;
    // The mouse's table always holds three colours; the page gives one. Entries
    // the list does not give repeat its first colour.
    COLORREF table[3];
    for (int i = 0; i < 3; ++i)
        table[i] = colors.value(i < colors.size() ? i : 0);
    if (!m_driver->SetLedColorMatrixAll(table, 3, 1))
        return false;
    std::copy(std::begin(table), std::end(table), m_image->record.settings.colours);
    return save();
}

bool UsbDriverManger520::GetLightParameter(LightColorParam *param, DWORD block)
{
    Q_UNUSED(block)
    if (!param || !m_imageValid)
        return false;
    const ProfileSettings &s = m_image->record.settings;
    const BYTE mode = s.lightWord[1], speed = s.lightWord[2], degree = s.lightWord[3];
    COLORREF colours[3];
    std::copy(std::begin(s.colours), std::end(s.colours), colours);
    // Only the main light exists: zone 1. Zone 0 (wheel) is left as it is.
    LightZone &z = param->zone[1];
    z.lightMode = mode;
    z.breathSpeed = speed;
    z.lightDegree = degree;
    // Element by element: z.colors is misaligned in the packed record, so no
    // COLORREF pointer or reference to it may be formed.
    for (int i = 0; i < 3; ++i)
        z.colors[i] = colours[i];
    return true;
}

bool UsbDriverManger520::SetLightParameter(LightColorParam param, DWORD block)
{
    Q_UNUSED(block)
    if (!ensureUserBlock())
        return false;
    // Byte 0 is the current CPI level, which the mouse's own buttons move: keep it as the mouse has it.
    BYTE level = 0;
    if (!m_driver->GetLightWord(&level, nullptr, nullptr, nullptr, 1))
        return false;
    const LightZone &z = param.zone[1];
    if (!m_driver->SetLightWord(level, z.lightMode, z.breathSpeed, z.lightDegree, 1))
        return false;
    ProfileSettings &s = m_image->record.settings;
    s.lightWord[0] = level;
    s.lightWord[1] = z.lightMode;
    s.lightWord[2] = z.breathSpeed;
    s.lightWord[3] = z.lightDegree;
    COLORREF colours[3];
    for (int i = 0; i < 3; ++i) // by value: z.colors is misaligned in the packed record
        colours[i] = z.colors[i];
    if (!m_driver->SetLedColorMatrixAll(colours, 3, 1))
        return false;
    std::copy(std::begin(colours), std::end(colours), s.colours);
    return save();
}

// ---- screen ----------------------------------------------------------------------------------

bool UsbDriverManger520::GetScreenByte1(BYTE *value)
{
    if (!value || !m_imageValid)
        return false;
    *value = m_image->record.settings.screenWord[1];
    return true;
}

bool UsbDriverManger520::SetScreenByte1(BYTE value)
{
    if (!ensureUserBlock() || !m_driver->SetScreenByte1(value, 1))
        return false;
    m_image->record.settings.screenWord[1] = value;
    return save();
}

bool UsbDriverManger520::SetOLEDScreenLightIntensity(int intensity)
{
    if (intensity < 0 || intensity > 0xFF || !ensureUserBlock() ||
        !m_driver->SetScreenLightIntensity(BYTE(intensity), 1))
        return false;
    m_image->record.settings.screenWord[0] = BYTE(intensity);
    return save();
}

bool UsbDriverManger520::SetOLEDScreenParameter(int behaviour)
{
    if (behaviour < 0 || behaviour > 0xFF || !ensureUserBlock())
        return false;
    const BYTE isMode3 = behaviour == 3 ? 1 : 0;
    if (!m_driver->SetScreenBehaviour(BYTE(behaviour), isMode3, 1))
        return false;
    m_image->record.settings.behaviourWord[1] = BYTE(behaviour);
    m_image->record.settings.behaviourWord[2] = isMode3;
    return save();
}

int UsbDriverManger520::GetOLEDScreenParameter() { return m_image->record.settings.behaviourWord[1]; }

int UsbDriverManger520::GetOLEDScreenLightIntensity() { return m_image->record.settings.screenWord[0]; }

bool UsbDriverManger520::SetScreenTableByte(int index, BYTE value, DWORD block)
{
    Q_UNUSED(block)
    if (index < 0 || index >= int(sizeof m_image->record.settings.screenTable) || !ensureUserBlock() ||
        !m_driver->SetScreenTableByte(index, value, 1))
        return false;
    m_image->record.settings.screenTable[index] = value;
    return save();
}

bool UsbDriverManger520::GetScreenParameters()
{
    // The screen words came with the record at the open and follow every write.
    return m_imageValid;
}

bool UsbDriverManger520::ReadImageFromMouse(int index, QImage *image)
{
    return haveDriver("ReadImageFromMouse") && m_driver->ReadPicture(index, image);
}

bool UsbDriverManger520::writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD block)
{
    Q_UNUSED(block)
    qDebug() << "writeImageToMouse" << pictureName << pictureIndex;
    if (!ensureUserBlock())
        return false;
    const int type = mouseType();
    if (pictureName == QLatin1String("0")) {
        // No own picture: the screen shows the CPI again.
        if (!m_driver->SetPictureNumber(kPictureNone))
            return false;
        m_image->record.settings.pictureNumber = kPictureNone;
        if (!SetOLEDScreenParameter(kScreenShowsCpi))
            return false;
        QFile::remove(currentPicturePath(type, QString::number(m_configNumber)));
        return true;
    }
    QImage picture;
    if (!ScreenPicture::load(currentPicturePath(type, pictureName), &picture))
        return false;
    return writePicture(picture, pictureIndex);
}

bool UsbDriverManger520::writeScreenPicture(const QImage &picture)
{
    return ensureUserBlock() && writePicture(picture, 0);
}

bool UsbDriverManger520::writePicture(const QImage &picture, int pictureIndex)
{
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(mouseType());
    const QByteArray bytes = ScreenPicture::pageBytes(picture, screen.size);
    if (!screen.hasScreen || bytes.size() != int(USBDriver520::kPictureBytes))
        return false;
    if (!m_driver->WritePicture(pictureIndex, reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size())))
        return false;
    if (!m_driver->SetPictureNumber(kPictureOwn))
        return false;
    m_image->record.settings.pictureNumber = kPictureOwn;
    return SetOLEDScreenParameter(kScreenShowsPicture);
}

bool UsbDriverManger520::readScreenPicture(QImage *picture)
{
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(mouseType());
    if (!picture || !screen.hasScreen || !haveDriver("readScreenPicture"))
        return false;
    QByteArray bytes(int(USBDriver520::kPictureBytes), '\0');
    if (!m_driver->ReadPictureBytes(0, reinterpret_cast<BYTE *>(bytes.data()), DWORD(bytes.size())))
        return false;
    *picture = ScreenPicture::fromPageBytes(bytes, screen.size);
    return !picture->isNull();
}

// ---- older text configuration files -------------------------------------------------------------

void UsbDriverManger520::TurnOldTxtFileToNewJsonFile()
{
    if (!m_json->TurnOldTxtFileToNewJsonFile(mouseType()))
        qWarning() << "UsbDriverManger520: some older configuration files were not converted";
}

void UsbDriverManger520::TurnNewFileToOldFile()
{
    // Older releases read a configuration as: the 128-byte record, 14
    // little-endian u32 macro lengths, then the non-empty macros back to back.
    const int type = mouseType();
    auto image = std::make_unique<ProfileImage>();
    for (int n = 1; n <= 5; ++n) {
        qDebug() << "UsbDriverManger520::saveToOldTxtFile" << n;
        if (!loadFileImage(n, image.get()))
            return;
        QByteArray data(reinterpret_cast<const char *>(&image->record), kProfileRecordBytes);
        QByteArray macros;
        for (int i = 0; i < kMacroImages; ++i) {
            const DWORD size = isUsableMacroSizeDizov(int(image->macroSize[i])) ? image->macroSize[i] : 0;
            char length[4];
            qToLittleEndian<quint32>(size, length);
            data.append(length, 4);
            macros.append(reinterpret_cast<const char *>(image->macro[i].data()), int(size));
        }
        data.append(macros);
        qDebug() << "MOUSE DATA LEN:" << data.size();
        if (!KxSafeFile::writeAtomic(oldTxtFilePath(type, n), data))
            qWarning() << "UsbDriverManger520: configuration" << n << "not written as a text file";
    }
}

void UsbDriverManger520::RemoveConfigFiles()
{
    const int type = mouseType();
    for (int n = 1; n <= 5; ++n)
        QFile::remove(oldTxtFilePath(type, n));
}
