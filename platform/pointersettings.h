#pragma once
// The system pointer settings edited on the main settings page: the pointer
// speed (1..20) and how far one wheel notch scrolls (a number of lines, or one
// screen). They belong to the desktop, not to a mouse or a configuration.
//
// Each desktop keeps them its own way, so a back end per desktop reads and
// writes them where the desktop itself does:
//   - Windows: SystemParametersInfoW (SPI_GET/SETMOUSESPEED, SPI_GET/SETWHEELSCROLLLINES);
//   - GNOME: GSettings org.gnome.desktop.peripherals.mouse "speed" (-1..1) through
//     the gsettings tool; GNOME has no lines-per-notch setting, so that one is off;
//   - KDE Plasma: kcminputrc [Mouse] XLbInptPointerAcceleration (-1..1) and
//     kdeglobals [KDE] WheelScrollLines through kreadconfig/kwriteconfig (5 or 6);
//   - anything else: no back end can change anything, so both are off (with a
//     reason for the page) rather than kept somewhere nobody reads them.
// Values are always read back from the desktop, so the page shows the truth.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// A desktop's settings as its command-line tools see them. The program runs the
// real tools; tests hand in a fake that keeps the values in memory.
class DesktopSettingsStore
{
public:
    virtual ~DesktopSettingsStore() = default;
    // Whether the tool is installed.
    virtual bool has(const QString &program) const = 0;
    // Runs the tool; false when it is missing, fails or hangs. *output: what it printed.
    virtual bool run(const QString &program, const QStringList &arguments, QString *output) = 0;
};

// The real tools, run with QProcess (a few milliseconds each; bounded by a timeout).
std::shared_ptr<DesktopSettingsStore> processSettingsStore();

// Why a control is off.
enum class PointerLimit {
    None,             // can be changed
    NoDesktop,        // no desktop this program knows how to configure
    NotOnThisDesktop, // the desktop has no such setting
    Unreadable        // the desktop's tool could not be asked
};

class PointerSettingsBackend
{
public:
    virtual ~PointerSettingsBackend() = default;
    virtual QString name() const = 0;
    virtual PointerLimit speedLimit() const = 0;
    virtual PointerLimit wheelLimit() const = 0;
    // Whether one screen per notch can be chosen besides a number of lines.
    virtual bool offersScreenPerNotch() const = 0;
    // -1 when it cannot be read.
    virtual int speed() = 0;
    virtual bool setSpeed(int speed) = 0;
    // Lines or PointerSettings::kScreenPerNotch; 0 when it cannot be read.
    virtual int wheelLines() = 0;
    virtual bool setWheelLines(int lines) = 0;
};

class PointerSettings
{
public:
    static constexpr int kMinSpeed = 1;
    static constexpr int kMaxSpeed = 20;
    static constexpr int kDefaultSpeed = 10;

    // Wheel value meaning "one screen per notch" (WHEEL_PAGESCROLL on Windows).
    static constexpr int kScreenPerNotch = -1;
    static constexpr int kMinWheelLines = 1;
    static constexpr int kMaxWheelLines = 100;
    static constexpr int kDefaultWheelLines = 3;
    static constexpr quint32 kSystemPageScroll = 0xFFFFFFFFu;

    PointerSettings() = delete;

    // The back end for a desktop named as in XDG_CURRENT_DESKTOP (a colon-separated
    // list, e.g. "ubuntu:GNOME"), its tools run through store. On Windows: the
    // system's, whatever the arguments.
    static std::shared_ptr<PointerSettingsBackend> backendFor(const QString &currentDesktop,
                                                              std::shared_ptr<DesktopSettingsStore> store);
    // The back end in use; until one is installed, the one for this session's desktop.
    static std::shared_ptr<PointerSettingsBackend> backend();
    // Installs a back end (nullptr: back to this session's desktop).
    static void setBackend(std::shared_ptr<PointerSettingsBackend> backend);

    // The static calls below go to backend().
    static PointerLimit speedLimit();
    static PointerLimit wheelLimit();
    static bool offersScreenPerNotch();
    // Current pointer speed, kMinSpeed..kMaxSpeed; -1 when it cannot be read.
    static int mouseSpeed();
    // Sets it; false for a value outside kMinSpeed..kMaxSpeed (nothing changes) or
    // when the desktop did not take it.
    static bool setMouseSpeed(int speed);
    // Lines per notch or kScreenPerNotch; 0 when it cannot be read.
    static int wheelScrollLines();
    // Sets lines per notch or kScreenPerNotch; false for other values or when the
    // desktop did not take it.
    static bool setWheelScrollLines(int lines);

    // The system's raw wheel value and ours: 0xFFFFFFFF is one screen per notch.
    static int wheelLinesFromSystem(quint32 raw);
    static quint32 wheelLinesToSystem(int lines);
    // The desktops' speed (-1..1, 0 the middle) and ours (1..20).
    static int speedFromDesktop(double value);
    static double speedToDesktop(int speed);

    static bool isValidSpeed(int speed) { return speed >= kMinSpeed && speed <= kMaxSpeed; }
    static bool isValidWheelLines(int lines)
    {
        return lines == kScreenPerNotch || (lines >= kMinWheelLines && lines <= kMaxWheelLines);
    }
};
