/*
 * Keeps a working copy of the mouse's profile and of the macros its buttons play, and keeps mouse,
 * copy and the per-configuration files in step. GetProfileData fills the copy from the mouse and
 * marks every bound macro position unknown; readNextBoundMacro reads those one block at a time,
 * and saving reads the rest first. Each single setting goes through change(): edit the copy, write
 * the whole profile, restore the copy if the write fails, then save. Macro changes write their
 * blocks before the profile that plays them, and afterRefusedProfile settles copy and file when
 * that profile is then refused. canWrite blocks every write until the device is open and a profile
 * has been read.
 */
#include "protocol/familyb/usbdrivermanger510.h"

#include "model/mousetype.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/screenpicture.h"
#include "storage/paths.h"

#include <QDebug>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <numeric>

using namespace FamilyB;

// Only the user half of the copy is filled here, with the model's factory record.
UsbDriverManger_510::UsbDriverManger_510(int mouseType, QObject *parent)
    : USBDriverManger(parent),
      m_json(std::make_unique<JsonHandle>()),
      m_mouseType(mouseType),
      m_modelKey(modelKey(mouseType))
{
    // Until the mouse is read, the copy is the model's factory record.
    setUserHalf(FamilyB::createAOriginalMouseDataFile_Roroz(m_mouseType));
}

// The manager owns its driver and deletes it.
UsbDriverManger_510::~UsbDriverManger_510() { delete m_driver; }

void UsbDriverManger_510::SetUSBDriver(DizovUSBDriver *driver)
{
    // qobject_cast gives null for a driver of another family, which is refused; a null driver is
    // accepted and just drops the current one.
    auto *familyB = qobject_cast<USBDriver_510 *>(driver);
    if (driver && !familyB) {
        qWarning() << "UsbDriverManger_510: not a family B driver, ignored";
        return;
    }
    // Passing the current driver again keeps the open and read state as it is.
    if (familyB == m_driver)
        return;
    // A new driver must be opened and read again before canWrite allows any write.
    delete m_driver;
    m_driver = familyB;
    m_open = false;
    m_haveMouseProfile = false;
}

bool UsbDriverManger_510::haveDriver(const char *what) const
{
    if (m_driver)
        return true;
    qDebug() << "UsbDriverManger_510:" << what << "without a driver";
    return false;
}

bool UsbDriverManger_510::canWrite(const char *what) const
{
    if (!haveDriver(what))
        return false;
    // Only GetProfileData sets m_haveMouseProfile, so loading a file alone never allows writes.
    if (!m_open || !m_haveMouseProfile) {
        qDebug() << "UsbDriverManger_510:" << what << "- the mouse is not open or not read yet, nothing written";
        return false;
    }
    return true;
}

bool UsbDriverManger_510::OpenDevice()
{
    // Without a driver the && skips InitDevice and the device counts as closed.
    m_open = haveDriver("OpenDevice") && m_driver->InitDevice();
    return m_open;
}

void UsbDriverManger_510::CloseDevice()
{
    if (m_driver)
        m_driver->UnInitDevice();
    m_open = false;
}

void UsbDriverManger_510::InitButtonLayout(USHORT productId, USHORT vendorId)
{
    // The arguments arrive product first, but SetVidPid takes the vendor id first.
    if (haveDriver("InitButtonLayout"))
        m_driver->SetVidPid(vendorId, productId);
}

void UsbDriverManger_510::SetMouseName(const QString &modelKey) { m_modelKey = modelKey; }

bool UsbDriverManger_510::SetCurrentProfile(BYTE block)
{
    // Only remembered for GetCurrentProfile; nothing is sent to the mouse.
    m_storedConfigure = block;
    return true;
}

bool UsbDriverManger_510::GetCurrentProfile(DWORD *block)
{
    if (block)
        *block = m_storedConfigure;
    return true;
}

bool UsbDriverManger_510::GetFirmwareVersion(DWORD *version)
{
    return haveDriver("GetFirmwareVersion") && m_driver->GetFirmwareVersion(version);
}

MouseDataRoroz UsbDriverManger_510::record() const
{
    MouseDataRoroz r;
    // The record is the copy's kUserHalfBytes bytes from kUserHalfStart; the rest of the profile
    // is not part of the file record.
    std::copy_n(m_profile.begin() + kUserHalfStart, kUserHalfBytes, r.begin());
    return r;
}

void UsbDriverManger_510::setUserHalf(const MouseDataRoroz &record)
{
    // Only the user half of the copy changes; bytes outside it keep their values.
    std::copy(record.begin(), record.end(), m_profile.begin() + kUserHalfStart);
}

// ---- writing and saving ----------------------------------------------------------

bool UsbDriverManger_510::WriteProfileIntoMouse()
{
    if (!canWrite("WriteProfileIntoMouse"))
        return false;
    // Always written: nothing this program remembers can vouch that another
    // program has not changed the mouse since.
    if (m_driver->writeProfile(m_profile.data()))
        return true;
    // Only a checksum refusal raises a warning here; transport failures return false silently.
    if (m_driver->checksumRefused())
        refuse(kWarningChecksum);
    return false;
}

bool UsbDriverManger_510::writeMacroBlock(int position, const QByteArray &block)
{
    // The block is staged under the position's macro index and written alone, leaving other cached
    // indexes unsent.
    const int index = macroIndexOfPosition(position);
    m_driver->SetMacroBlock(index, block);
    return m_driver->WriteMacros({index});
}

bool UsbDriverManger_510::change(const char *what, const std::function<void()> &edit)
{
    if (!canWrite(what))
        return false;
    // Profile, macros and the unknown set are all saved because an edit may change all three, for
    // example through dropMacrosOf.
    const FamilyB::Profile before = m_profile;
    const Macros macrosBefore = m_macros;
    const QSet<int> unknownBefore = m_unknownPositions;
    edit();
    if (!WriteProfileIntoMouse()) {
        m_profile = before;
        m_macros = macrosBefore;
        m_unknownPositions = unknownBefore;
        qDebug() << "WriteProfileIntoMouseAndSaveConfigFile failed" << what;
        return false;
    }
    // A failed save after a successful write keeps the edit, because the mouse already runs it.
    if (!save())
        return false;
    qDebug() << "WriteProfileIntoMouseAndSaveConfigFile ok" << what;
    return true;
}

bool UsbDriverManger_510::SaveConfigFileByConfigureNumber(int number)
{
    // Configurations 0..5 are accepted here.
    if (number < 0 || number > 5) {
        qDebug() << "UsbDriverManger_510: no configuration" << number;
        return false;
    }
    // This stays false until a read or a file load has filled the copy.
    if (!m_imageValid) {
        qWarning() << "UsbDriverManger_510: no profile read or loaded yet, configuration" << number << "not saved";
        return false;
    }
    qDebug() << "saveConfigFile" << number;
    // A bound macro this run has not read yet is read now: the file gets what
    // the mouse plays, never what some file said it might.
    while (!m_unknownPositions.isEmpty()) {
        // Each call removes one position and returns how many are left, or -1 on failure. With
        // positions 3 and 7 unknown, it reads 3 and returns 1, then reads 7 and returns 0.
        if (readNextBoundMacro() < 0) {
            qWarning() << "UsbDriverManger_510: macros could not be read; configuration" << number << "not saved";
            return false;
        }
    }
    const MouseDataRoroz r = record();
    qDebug() << "sumByte" << std::accumulate(r.begin(), r.end(), 0) << "ba len:" << int(r.size());
    // Every position is written: a bound one as the mouse plays it; one no
    // button plays is nothing the mouse does, and the file keeps its own.
    const QSet<int> bound = boundPositions();
    // All kMacroPositionsRoroz positions go to the file, so the file holds the mouse's macros
    // whole.
    Macros all;
    for (int p = 0; p < kMacroPositionsRoroz; ++p) {
        // A bound position missing from m_macros was read as empty and is stored as zeros; an
        // unbound one keeps what configuration `number` already holds.
        if (m_macros.contains(p))
            all.insert(p, m_macros.value(p));
        else if (bound.contains(p))
            all.insert(p, MacroDataRoroz{0, 0, {}});
        else
            all.insert(p, FamilyB::getMacroData_Roroz(*m_json, m_mouseType, number, p));
    }
    // Record and all positions go in one atomic write.
    if (!FamilyB::saveProfile_Roroz(*m_json, record(), all, m_mouseType, number)) {
        qWarning() << "UsbDriverManger_510: configuration" << number << "could not be saved";
        refuse(kWarningCannotSave);
        return false;
    }
    return true;
}

// ---- reading the mouse ---------------------------------------------------------------

QList<int> UsbDriverManger_510::positionsOfWord(DWORD word)
{
    QList<int> positions;
    // A word can name several macro indexes, as a list word does; an index that is not a macro
    // position maps to a negative position, which callers skip.
    for (BYTE index : macroIndexesOfWord(word))
        positions << positionOfMacroIndex(index);
    return positions;
}

bool UsbDriverManger_510::GetProfileData()
{
    qDebug() << "UsbDriverManger_510::GetProfileData";
    if (!haveDriver("GetProfileData"))
        return false;
    // The read goes into scratch so a failed read leaves the copy untouched; m_readFailures counts
    // consecutive failures and is reset by a success.
    FamilyB::Profile scratch{};
    if (!m_driver->readProfile(scratch.data())) {
        ++m_readFailures;
        qDebug() << "Failure";
        return false;
    }
    m_readFailures = 0;
    m_profile = scratch;
    // Macro blocks cost a report each and the pages need none of them: the
    // bound ones are read after the open (readNextBoundMacro) or before a
    // save; a position no button plays holds nothing that matters.
    m_macros.clear();
    // No block is read here, so every position a button plays is unknown until readNextBoundMacro
    // or a save reads it.
    m_unknownPositions = boundPositions();
    m_haveMouseProfile = true;
    m_imageValid = true;
    qDebug() << "Succseed";
    // Emits each button's original or changed state for the freshly read profile.
    checkAllMouseButtonIsOriginalMouseButton();
    return true;
}

QSet<int> UsbDriverManger_510::boundPositions() const
{
    QSet<int> positions;
    // Collects the positions played by every button slot's current word.
    for (const ButtonSlot &slot : buttonSlots())
        for (int p : positionsOfWord(wordAt(m_profile.data(), slot.offset)))
            if (p >= 0)
                positions.insert(p);
    return positions;
}

int UsbDriverManger_510::readNextBoundMacro()
{
    if (m_unknownPositions.isEmpty())
        return 0;
    if (!haveDriver("readNextBoundMacro"))
        return -1;
    // The smallest unknown position goes first, so the read order does not depend on set order.
    // The result is -1 on failure, otherwise the count still unknown; 0 also when nothing was
    // unknown.
    const int position = *std::min_element(m_unknownPositions.cbegin(), m_unknownPositions.cend());
    const BYTE index = BYTE(macroIndexOfPosition(position));
    QByteArray block;
    if (!m_driver->ReadMacroBlock(index, &block)) {
        ++m_readFailures;
        qDebug() << "Error Macro Number" << Qt::hex << index;
        return -1;
    }
    MacroDataRoroz macro;
    // A parsed, non-empty macro is stored; an empty or unparsable block is removed, which means
    // the position plays nothing.
    if (parseMacroBlock(reinterpret_cast<const BYTE *>(block.constData()), &macro) && !isEmptyMacro(macro))
        m_macros.insert(position, macro);
    else
        m_macros.remove(position);
    // Removed even when empty: the position is now known.
    m_unknownPositions.remove(position);
    return int(m_unknownPositions.size());
}

bool UsbDriverManger_510::boundMacrosEqualFile(int number) const
{
    for (int p : boundPositions()) {
        // Positions not yet read are skipped, so a configuration can match before every bound
        // macro has been read.
        if (m_unknownPositions.contains(p))
            continue; // not read yet: compared when it is
        const MacroDataRoroz file = FamilyB::getMacroData_Roroz(*m_json, m_mouseType, number, p);
        // A file macro counts as empty when isEmptyMacro says so or it has no events; a mouse
        // macro counts as empty when the copy has none.
        const bool fileEmpty = isEmptyMacro(file) || file.items.isEmpty();
        const bool mouseEmpty = !m_macros.contains(p);
        // Non-empty macros are compared as encoded blocks, not field by field.
        if (fileEmpty != mouseEmpty || (!fileEmpty && macroBlock(file) != macroBlock(m_macros.value(p)))) {
            qDebug() << "UsbDriverManger_510: macro" << p << "differs from configuration" << number;
            return false;
        }
    }
    return true;
}

int UsbDriverManger_510::CompareMouseAndLocalFileData()
{
    // Five fresh configurations are equal: the one that was current keeps
    // winning, then 1..5 in order.
    QList<int> order;
    // m_configNumber 3 gives the order 3, 1, 2, 4, 5; 0 gives 1..5. Configuration 0 is never
    // compared.
    if (m_configNumber >= 1 && m_configNumber <= 5)
        order << m_configNumber;
    for (int n = 1; n <= 5; ++n)
        if (n != m_configNumber)
            order << n;
    const MouseDataRoroz mouse = record();
    for (int n : std::as_const(order)) {
        qDebug() << "test compare value" << n;
        // A configuration matches only when its record and its bound macros both equal the
        // mouse's.
        const bool same = FamilyB::getMouseData_Roroz(*m_json, m_mouseType, n) == mouse && boundMacrosEqualFile(n);
        qDebug() << "compareValue" << same;
        if (same) {
            qDebug() << "find  the config" << n;
            return n;
        }
    }
    qDebug() << "didnt find  the config";
    // 6 means no configuration 1..5 matched.
    return 6;
}

// ---- configurations -------------------------------------------------------------------

void UsbDriverManger_510::SetCurrentConfigureNumber(int number)
{
    // Only the number is stored; nothing is loaded or written.
    if (number < 0 || number > 5) {
        qDebug() << "UsbDriverManger_510: no configuration" << number;
        return;
    }
    m_configNumber = number;
}

QString UsbDriverManger_510::fileProblem(const MouseDataRoroz &record, const Macros &macros) const
{
    // The record starts at kUserHalfStart, so a profile offset is shifted into it. A report rate
    // index above 3 is refused.
    if (record[kReportRate - kUserHalfStart] > 3)
        return QStringLiteral("report rate index %1 is not 0..3").arg(record[kReportRate - kUserHalfStart]);
    for (auto it = macros.cbegin(); it != macros.cend(); ++it)
        if (2 + 2 * (it.value().items.size() + 1) > kBlockBytes)
            return QStringLiteral("macro %1 does not fit a macro block").arg(it.key());
    return QString();
}

bool UsbDriverManger_510::loadFile(int number, bool withMacros)
{
    qDebug() << "UsbDriverManger_510 LoadConfigFileByNumber number" << number;
    m_lastFileProblem.clear();
    // Only configurations 0..5 exist; m_lastFileProblem is cleared before this check, so the
    // number leaves no stale message.
    if (number < 0 || number > 5)
        return false;
    const MouseDataRoroz fileRecord = FamilyB::getMouseData_Roroz(*m_json, m_mouseType, number);
    Macros fileMacros;
    for (int p = 0; p < kMacroPositionsRoroz; ++p) {
        const MacroDataRoroz m = FamilyB::getMacroData_Roroz(*m_json, m_mouseType, number, p);
        // Only macros with events are kept; the others count as "no macro".
        if (!isEmptyMacro(m) && !m.items.isEmpty())
            fileMacros.insert(p, m);
    }
    // Nothing that could upset the mouse leaves the file.
    const QString problem = fileProblem(fileRecord, fileMacros);
    if (!problem.isEmpty()) {
        m_lastFileProblem =
            QStringLiteral("%1: %2").arg(JsonHandle::currentConfigJsonFilePath(m_mouseType, number), problem);
        qWarning().noquote() << "configuration not written into the mouse:" << m_lastFileProblem;
        return false;
    }
    if (!canWrite("LoadConfigFileByNumber"))
        return false;
    Macros toWrite = fileMacros;
    // Only configuration 0 writes every position; other configurations write just their non-empty
    // macros and leave the rest of the mouse's blocks as they are.
    if (number == 0) {
        // The factory state: every block is written, empty ones as zeros, so no
        // macro of the user's stays in the mouse.
        for (int p = 0; p < kMacroPositionsRoroz; ++p)
            if (!toWrite.contains(p))
                toWrite.insert(p, MacroDataRoroz{0, 0, {}});
    }
    // mouseMacros and mouseUnknown follow each block that goes in, so a failure leaves a copy
    // describing what the mouse holds.
    const FamilyB::Profile before = m_profile;
    Macros mouseMacros = m_macros;
    QSet<int> mouseUnknown = m_unknownPositions;
    // Blocks first, then the profile that plays them. Each block that went in
    // is what the mouse holds at its position, whatever happens next.
    bool ok = true;
    if (withMacros) {
        // QMap walks the positions in ascending order; the first failed block stops the loop.
        for (auto it = toWrite.cbegin(); it != toWrite.cend() && ok; ++it) {
            ok = writeMacroBlock(it.key(), macroBlock(it.value()));
            qDebug() << "LoadConfigFileByNumber macro" << it.key() << (ok ? "written" : "failed");
            if (ok) {
                mouseUnknown.remove(it.key());
                if (isEmptyMacro(it.value()) || it.value().items.isEmpty())
                    mouseMacros.remove(it.key());
                else
                    mouseMacros.insert(it.key(), it.value());
            }
        }
    }
    setUserHalf(fileRecord);
    // A failed block makes ok false, so the && skips the profile write and the mouse keeps its old
    // profile.
    ok = ok && WriteProfileIntoMouse();
    if (ok) {
        // On success the copy takes the file's macros, also when withMacros is false, and every
        // position counts as known.
        m_macros = fileMacros;
        m_unknownPositions.clear();
    } else {
        // The mouse still runs its old profile, now with the blocks that went
        // in: the working copy is that, so a later save stores what it plays.
        m_profile = before;
        m_macros = mouseMacros;
        m_unknownPositions = mouseUnknown;
    }
    // Set on failure too, since the copy still describes what the mouse runs.
    m_imageValid = true;
    checkAllMouseButtonIsOriginalMouseButton();
    return ok;
}

bool UsbDriverManger_510::LoadConfigFileByNumber(int number) { return loadFile(number, true); }

bool UsbDriverManger_510::LoadOnlyMouseConfigFileByNumber(int number) { return loadFile(number, false); }

// ---- single settings ---------------------------------------------------------------

bool UsbDriverManger_510::GetReportRate(int *index, DWORD /*configNumber*/)
{
    if (index)
        *index = m_profile[kReportRate];
    return true;
}

bool UsbDriverManger_510::SetReportRate(int index, DWORD /*configNumber*/)
{
    // Report rate indexes 0..3 only, the same limit fileProblem applies to files.
    if (index < 0 || index > 3) {
        qDebug() << "UsbDriverManger_510: report rate index" << index << "refused";
        return false;
    }
    // The lambda captures by reference and runs inside change before it returns.
    return change("SetReportRate", [&] { m_profile[kReportRate] = BYTE(index); });
}

bool UsbDriverManger_510::GetSilentHeight(int *value)
{
    if (value)
        *value = m_profile[kSilentHeight];
    return true;
}

bool UsbDriverManger_510::SetSilentHeight(int value)
{
    if (value < 0 || value > 0xFF)
        return false;
    return change("SetSilentHeight", [&] { m_profile[kSilentHeight] = BYTE(value); });
}

DWORD UsbDriverManger_510::buildDPIValue(BYTE low, BYTE high) const
{
    // The two profile bytes are decoded by model, so the same bytes can mean different CPI on
    // different models.
    const DWORD cpi = decodeCpi(m_mouseType, {low, high});
    qDebug("buildDPIValue %x", unsigned(cpi));
    return cpi;
}

void UsbDriverManger_510::SetCPIStageMatrix(int mouseType, DWORD cpi, BYTE *low, BYTE *high) const
{
    const CpiBytes b = encodeCpi(mouseType, cpi);
    *low = b.low;
    *high = b.high;
}

bool UsbDriverManger_510::GetCPIStageMatrix(DWORD *cpi, DWORD /*configNumber*/)
{
    if (!cpi)
        return false;
    // cpi must hold kCpiLevels entries.
    for (int i = 0; i < kCpiLevels; ++i)
        cpi[i] = buildDPIValue(m_profile[std::size_t(kCpiLow + i)], m_profile[std::size_t(kCpiHigh + i)]);
    return true;
}

bool UsbDriverManger_510::setCPIListValueOnMouse(const QList<DWORD> &cpi)
{
    return change("setCPIListValueOnMouse", [&] {
        // A short list switches the remaining levels off; nothing past its end is read.
        for (int i = 0; i < kCpiLevels; ++i) {
            BYTE low = 0, high = 0;
            // Levels past the end of the list are encoded from 0.
            SetCPIStageMatrix(m_mouseType, i < cpi.size() ? cpi.at(i) : 0, &low, &high);
            // Each level is written to both its main and its copy fields so the two never differ.
            m_profile[std::size_t(kCpiLow + i)] = m_profile[std::size_t(kCpiLowCopy + i)] = low;
            m_profile[std::size_t(kCpiHigh + i)] = m_profile[std::size_t(kCpiHighCopy + i)] = high;
        }
    });
}

// ---- lighting -----------------------------------------------------------------------

bool UsbDriverManger_510::GetLightParameter(LightColorParam *param, DWORD /*configNumber*/)
{
    if (!param)
        return false;
    for (int z = 0; z < 2; ++z) {
        const LightZoneFields &f = lightZone(z);
        LightZone &zone = param->zone[z];
        // Zone 0 is the wheel and zone 1 the other zone, matching the isWheelLightChange choice in
        // the setters.
        zone.lightMode = BYTE(LightModeFromDevice(m_profile[std::size_t(f.mode)]));
        zone.lightDegree = m_profile[std::size_t(f.degree)];
        zone.breathSpeed = m_profile[std::size_t(f.speed)];
        // Red goes in the low byte: red 0x12, green 0x34, blue 0x56 give 0x563412.
        zone.colors[0] = COLORREF(m_profile[std::size_t(f.red)]) | COLORREF(m_profile[std::size_t(f.green)]) << 8 |
                         COLORREF(m_profile[std::size_t(f.blue)]) << 16;
    }
    return true;
}

bool UsbDriverManger_510::SetLightParameter(LightColorParam param, DWORD /*configNumber*/)
{
    // A mode above 5 in either zone refuses the whole call before anything changes.
    for (const LightZone &zone : param.zone)
        if (zone.lightMode > 5)
            return false;
    return change("SetLightParameter", [&] {
        for (int z = 0; z < 2; ++z) {
            const LightZoneFields &f = lightZone(z);
            const LightZone &zone = param.zone[z];
            m_profile[std::size_t(f.mode)] = LightModeToDevice(zone.lightMode);
            m_profile[std::size_t(f.degree)] = zone.lightDegree;
            m_profile[std::size_t(f.speed)] = zone.breathSpeed;
            m_profile[std::size_t(f.red)] = BYTE(zone.colors[0] & 0xFF);
            m_profile[std::size_t(f.green)] = BYTE((zone.colors[0] >> 8) & 0xFF);
            m_profile[std::size_t(f.blue)] = BYTE((zone.colors[0] >> 16) & 0xFF);
        }
    });
}

bool UsbDriverManger_510::SetMouseLightMode(bool isWheelLightChange, int mode, DWORD /*configNumber*/)
{
    qDebug() << "SetMouseLightMode" << isWheelLightChange << mode;
    if (mode < 0 || mode > 5)
        return false;
    return change("SetMouseLightMode", [&] {
        m_profile[std::size_t(lightZone(isWheelLightChange ? 0 : 1).mode)] = LightModeToDevice(mode);
        // Mode 2 also clears kBreathExtra, and mode 3 also sets the two kSpectrumWord bytes to 03
        // 01.
        if (mode == 2)
            m_profile[kBreathExtra] = 0;
        if (mode == 3) {
            m_profile[kSpectrumWord] = 0x03;
            m_profile[kSpectrumWord + 1] = 0x01;
        }
    });
}

bool UsbDriverManger_510::SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD /*configNumber*/)
{
    qDebug() << "slot_MouseContinueLightDegree" << isWheelLightChange << degree;
    if (degree < 0 || degree > 0xFF)
        return false;
    return change("SetMouseContinueLightDegree",
                  [&] { m_profile[std::size_t(lightZone(isWheelLightChange ? 0 : 1).degree)] = BYTE(degree); });
}

bool UsbDriverManger_510::SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD /*configNumber*/)
{
    if (speed < 0 || speed > 0xFF)
        return false;
    return change("SetMouseBreathSpeed",
                  [&] { m_profile[std::size_t(lightZone(isWheelLightChange ? 0 : 1).speed)] = BYTE(speed); });
}

bool UsbDriverManger_510::SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors)
{
    qDebug() << "SetMouseColor" << isWheelLightChange;
    // Only the first colour is used; an empty list is refused.
    if (colors.isEmpty())
        return false;
    const COLORREF c = colors.first();
    return change("SetMouseColor", [&] {
        const LightZoneFields &f = lightZone(isWheelLightChange ? 0 : 1);
        m_profile[std::size_t(f.red)] = BYTE(c & 0xFF);
        m_profile[std::size_t(f.green)] = BYTE((c >> 8) & 0xFF);
        m_profile[std::size_t(f.blue)] = BYTE((c >> 16) & 0xFF);
    });
}

// ---- buttons --------------------------------------------------------------------------

DWORD UsbDriverManger_510::currentButtonWord(int button) const
{
    const int offset = buttonOffset(button);
    // A button with no slot reads as word 0.
    return offset < 0 ? 0 : wordAt(m_profile.data(), offset);
}

DWORD UsbDriverManger_510::originalButtonWord(int button) const
{
    return FamilyB::originalButtonWord(m_mouseType, button);
}

bool UsbDriverManger_510::refusedAsOnlyLeftClick(int button, DWORD newWord)
{
    // Refusal needs all three: the button holds left click now, the new word is not left click,
    // and no other slot holds left click. With two left-click slots, leftClicks is 2 and the
    // change goes ahead.
    if (newWord == kLeftClickWord || currentButtonWord(button) != kLeftClickWord)
        return false;
    int leftClicks = 0;
    for (const ButtonSlot &slot : buttonSlots())
        leftClicks += wordAt(m_profile.data(), slot.offset) == kLeftClickWord ? 1 : 0;
    qDebug() << "LeftKeyNumber is " << leftClicks;
    if (leftClicks != 1)
        return false;
    qDebug() << "CheckIsLeftButton is LeftKey";
    qDebug() << "You Only Have One Left Key";
    Q_EMIT sig_WarningOnlyLeftButton(kOnlyLeftButtonWarning);
    // true tells the caller the request is handled, with only the warning and nothing written.
    return true;
}

void UsbDriverManger_510::dropMacrosOf(DWORD word)
{
    // The block stays in the mouse but nothing plays it any more.
    for (int p : positionsOfWord(word)) {
        qDebug() << "clearCorrespondingMacro" << p;
        m_macros.remove(p);
        m_unknownPositions.remove(p); // nothing plays it: empty from now on
    }
}

bool UsbDriverManger_510::SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType,
                                               DWORD /*configNumber*/)
{
    qDebug("SetChangeButtonToKey key %x modify %x", vkCode, unsigned(modifyKey));
    if (buttonOffset(button) < 0) {
        qDebug() << "UsbDriverManger_510: no button" << button;
        return false;
    }
    DWORD word = 0;
    // Ok keeps the encoded word, Restore takes the button's factory word, and the other results
    // refuse with a warning.
    switch (encodeButtonChange(changeType, vkCode, modifyKey, &word)) {
    case EncodeResult::Ok:
        break;
    case EncodeResult::Restore:
        word = originalButtonWord(button);
        break;
    case EncodeResult::Unsupported:
    case EncodeResult::UnknownKey:
        qDebug() << "setPhiysicalButtonToAnotherMouseButton ChangeType" << changeType << "value" << vkCode
                 << "has no word in this family; nothing written";
        refuse(kWarningCannotEncode);
        return false;
    }
    if (refusedAsOnlyLeftClick(button, word))
        return true;
    // The old word is taken before the edit so its macros can be dropped inside change and
    // restored with the rest if the write fails.
    const DWORD replaced = currentButtonWord(button);
    const bool ok = change("SetChangeButtonToKey", [&] {
        dropMacrosOf(replaced);
        setWordAt(m_profile.data(), buttonOffset(button), word);
    });
    // Runs on failure too, so the signals reflect the restored copy.
    checkAllMouseButtonIsOriginalMouseButton();
    return ok;
}

// ---- macros ---------------------------------------------------------------------------

bool UsbDriverManger_510::macroFromFile(const QString &path, MacroDataRoroz *macro, bool *tooLong)
{
    *tooLong = false;
    const MacroFileData file = m_json->getMacroFile(path);
    // An invalid or rejected macro file is refused before encoding is tried.
    const QString problem = file.valid ? macroFileProblem(file) : QStringLiteral("not a macro file");
    if (!problem.isEmpty()) {
        qDebug().noquote() << "UsbDriverManger_510: macro" << path << "refused:" << problem;
        refuse(kWarningCannotEncode);
        return false;
    }
    qDebug() << "defineLocalMacro" << path << file.nodes.size();
    int failed = -1;
    const MacroResult r =
        encodeMacro(file.nodes, file.ignoreDelayTime, file.macroType, file.repeatTimes, macro, &failed);
    *tooLong = r == MacroResult::TooLong;
    if (r != MacroResult::Ok) {
        qDebug() << "UsbDriverManger_510: macro" << path << "not encoded, event" << failed;
        if (!*tooLong)
            refuse(kWarningCannotEncode);
        return false;
    }
    return true;
}

bool UsbDriverManger_510::WriteSingleMacro(int button, const QString &macroPath)
{
    qDebug() << "slot_WriteSingleMacro" << button << macroPath;
    const BYTE index = macroIndexOfButton(button);
    qDebug("getButtonMacroAddress:%x", unsigned(index));
    // Index 0 means the button has no macro block of its own.
    if (index == 0 || !canWrite("WriteSingleMacro"))
        return false;
    MacroDataRoroz macro;
    bool tooLong = false;
    if (!macroFromFile(macroPath, &macro, &tooLong)) {
        if (!tooLong)
            return false;
        // Refused before anything is written; the warning says why.
        Q_EMIT sig_WarningOnlyLeftButton(kMacroTooLongWarning);
        // Nothing was written; true with the warning, as the only-left-click refusal does.
        return true;
    }
    const DWORD word = macroWord(index);
    if (refusedAsOnlyLeftClick(button, word))
        return true;
    qDebug() << "slot_WriteSingleMacromacroType" << macro.repeatHigh << macro.repeatLow;
    // The block goes in before the profile that plays it; if it fails, neither copy nor profile
    // changes.
    if (!writeMacroBlock(positionOfMacroIndex(index), macroBlock(macro)))
        return false;
    const DWORD replaced = currentButtonWord(button);
    const bool ok = change("WriteSingleMacro", [&] {
        dropMacrosOf(replaced);
        m_macros.insert(positionOfMacroIndex(index), macro);
        m_unknownPositions.remove(positionOfMacroIndex(index));
        setWordAt(m_profile.data(), buttonOffset(button), word);
    });
    if (!ok)
        afterRefusedProfile({{positionOfMacroIndex(index), macro}});
    checkAllMouseButtonIsOriginalMouseButton();
    return ok;
}

bool UsbDriverManger_510::WriteListMacro(const QStringList &macroPaths)
{
    qDebug() << "slot_WriteListMacro   " << macroPaths.size();
    // A macro list is always bound to button 4.
    constexpr int kListButton = 4;
    // 1 to kListPositions files, placed at consecutive positions from kFirstListPosition.
    if (macroPaths.isEmpty() || macroPaths.size() > kListPositions) {
        qDebug() << "UsbDriverManger_510: a macro list holds 1 to" << kListPositions << "macros";
        return false;
    }
    if (!canWrite("WriteListMacro"))
        return false;
    Macros list;
    for (int k = 0; k < macroPaths.size(); ++k) {
        MacroDataRoroz macro;
        bool tooLong = false;
        // Every file is encoded before any block is written, so one bad file writes nothing.
        if (!macroFromFile(macroPaths.at(k), &macro, &tooLong)) {
            if (!tooLong)
                return false;
            Q_EMIT sig_WarningOnlyLeftButton(kMacroTooLongWarning);
            return true;
        }
        list.insert(kFirstListPosition + k, macro);
    }
    const BYTE first = macroIndexOfPosition(kFirstListPosition);
    // The list word names the first block's index and the number of macros.
    const DWORD word = macroListWord(first, int(list.size()));
    if (refusedAsOnlyLeftClick(kListButton, word))
        return true;
    // The list has blocks of its own (positions 12..15): no other button's
    // macro is ever overwritten by it.
    QList<int> indexes;
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        qDebug("getMulitpulMacroAddress:%x", unsigned(macroIndexOfPosition(it.key())));
        indexes << macroIndexOfPosition(it.key());
        // A failed block ends the call with the earlier blocks already in the mouse and the
        // profile untouched.
        if (!writeMacroBlock(it.key(), macroBlock(it.value())))
            return false;
    }
    const DWORD replaced = currentButtonWord(kListButton);
    const bool ok = change("WriteListMacro", [&] {
        dropMacrosOf(replaced);
        for (auto it = list.cbegin(); it != list.cend(); ++it) {
            m_macros.insert(it.key(), it.value());
            m_unknownPositions.remove(it.key());
        }
        setWordAt(m_profile.data(), buttonOffset(kListButton), word);
    });
    if (!ok)
        afterRefusedProfile(list);
    checkAllMouseButtonIsOriginalMouseButton();
    return ok;
}

void UsbDriverManger_510::afterRefusedProfile(const Macros &written)
{
    // The profile was refused after new blocks went in, so the old profile may
    // play them. A block whose old macro is known gets it back; any other
    // stays new, and the working copy and the file say so: the file always
    // holds what the mouse plays.
    bool adopted = false;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const int position = it.key();
        // A known position gets its old macro, or zeros when it had none, written back. An unknown
        // position, or a failed write-back, makes the copy take the new macro.
        const bool known = !m_unknownPositions.contains(position);
        const QByteArray old = known && m_macros.contains(position) ? macroBlock(m_macros.value(position))
                                                                    : macroBlock(MacroDataRoroz{0, 0, {}});
        if (known && writeMacroBlock(position, old))
            continue;
        qDebug() << "UsbDriverManger_510: macro block" << position << "not put back; the working copy takes it";
        m_macros.insert(position, it.value());
        m_unknownPositions.remove(position);
        adopted = true;
    }
    // Saves only when some new block stayed in the mouse.
    if (adopted && !save())
        qWarning() << "UsbDriverManger_510: the configuration could not be saved after a refused profile";
}

bool UsbDriverManger_510::SetChangeButtonToMacro(int macroType, int button, uint address)
{
    Q_UNUSED(macroType)
    if (buttonOffset(button) < 0 || positionOfMacroIndex(int(address)) < 0)
        return false;
    const DWORD word = macroWord(BYTE(address));
    if (refusedAsOnlyLeftClick(button, word))
        return true;
    const DWORD replaced = currentButtonWord(button);
    return change("SetChangeButtonToMacro", [&] {
        // Rebinding the same word keeps its macros; another word drops the ones the old word
        // played.
        if (replaced != word)
            dropMacrosOf(replaced);
        setWordAt(m_profile.data(), buttonOffset(button), word);
    });
}

void UsbDriverManger_510::checkAllMouseButtonIsOriginalMouseButton()
{
    for (const ButtonSlot &slot : buttonSlots()) {
        const DWORD current = wordAt(m_profile.data(), slot.offset);
        // Each slot emits one state signal; a changed slot also emits its decoded change type,
        // value and modifier.
        if (current == originalButtonWord(slot.id)) {
            Q_EMIT sig_CurrentButtonIsOriginalButton(true, slot.id);
            continue;
        }
        Q_EMIT sig_CurrentButtonIsOriginalButton(false, slot.id);
        qDebug() << "ButtonChanged" << slot.id << Qt::hex << current;
        const ButtonChange c = decodeButtonWord(current);
        Q_EMIT sig_TrueMouseValue(slot.id, c.changeType, c.trueValue, c.modifyKey);
    }
}

// ---- screen picture -----------------------------------------------------------------------

bool UsbDriverManger_510::writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD /*configNumber*/)
{
    Q_UNUSED(pictureIndex)
    qDebug() << "writeImageToMouse" << pictureName;
    // A model with no screen counts as done, with nothing sent.
    if (!ScreenPicture::geometry(m_mouseType).hasScreen)
        return true; // no screen: nothing to show a picture on
    // "0", or a configuration without a picture of its own: a blank screen,
    // so no other configuration's picture stays on it.
    QImage picture;
    const QString path = currentPicturePath(m_mouseType, pictureName);
    // "0" or a path with no file leaves the picture null, so a blank screen is written; an
    // existing file that cannot be read fails.
    if (pictureName != QLatin1String("0") && QFile::exists(path) && !ScreenPicture::load(path, &picture)) {
        qDebug() << "slot_WriteImageToMouse SetPicture failed: the picture cannot be read";
        return false;
    }
    return writeScreenPicture(picture);
}

bool UsbDriverManger_510::writeScreenPicture(const QImage &picture)
{
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(m_mouseType);
    if (!screen.hasScreen || !canWrite("writeScreenPicture"))
        return false;
    // A null picture is sent as kPictureBytes of zeros.
    QByteArray bytes(kPictureBytes, '\0');
    if (!picture.isNull())
        bytes = ScreenPicture::pageBytes(picture, screen.size);
    // The encoded page must be exactly kPictureBytes long, or nothing is written.
    if (bytes.size() != kPictureBytes)
        return false;
    // Only the picture bytes change; the rest of the system block stays as the mouse has it.
    QByteArray system(kBlockBytes, '\0');
    // The system block is read first because its bytes past the picture go back unchanged.
    if (!m_driver->GetSystemBlock(reinterpret_cast<DWORD *>(system.data())))
        return false;
    system.replace(0, kPictureBytes, bytes);
    if (!m_driver->SetSystemBlock(reinterpret_cast<const DWORD *>(system.constData()))) {
        qDebug() << "slot_WriteImageToMouse SetPicture failed";
        return false;
    }
    QByteArray readBack(kBlockBytes, '\0');
    // The whole block is read back and must equal what was sent.
    if (!m_driver->GetSystemBlock(reinterpret_cast<DWORD *>(readBack.data())) || readBack != system) {
        qDebug() << "slot_WriteImageToMouse SetPicture failed: the mouse holds another picture";
        return false;
    }
    qDebug() << "slot_WriteImageToMouse succed";
    // On success the result is that of save().
    return save();
}

bool UsbDriverManger_510::readScreenPicture(QImage *picture)
{
    const ScreenPicture::Geometry screen = ScreenPicture::geometry(m_mouseType);
    // canWrite is needed even for this read: the device must be open and its profile read.
    if (!picture || !screen.hasScreen || !canWrite("readScreenPicture"))
        return false;
    QByteArray system(kBlockBytes, '\0');
    if (!m_driver->GetSystemBlock(reinterpret_cast<DWORD *>(system.data())))
        return false;
    *picture = ScreenPicture::fromPageBytes(system.left(kPictureBytes), screen.size);
    return !picture->isNull();
}

// ---- ZA430 -------------------------------------------------------------------------------

DWORD UsbDriverManger_430::buildDPIValue(BYTE low, BYTE high) const
{
    return UsbDriverManger_510::buildDPIValue(low, high);
}

void UsbDriverManger_430::SetCPIStageMatrix(int mouseType, DWORD cpi, BYTE *low, BYTE *high) const
{
    // The ZA430 encodes like the other models but always sends a high byte of 0.
    UsbDriverManger_510::SetCPIStageMatrix(mouseType, cpi, low, high);
    *high = 0;
}

int UsbDriverManger_430::returnDefaultDPIGear() const
{
    qDebug() << "UsbDriverManger_430::returnDefaultDPIGear";
    return UsbDriverManger_510::returnDefaultDPIGear();
}
