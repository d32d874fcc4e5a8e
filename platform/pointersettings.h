#pragma once
// The system pointer settings edited on the main settings page: the pointer
// speed (1..20) and how far one wheel notch scrolls (a number of lines, or one
// screen).
//
// On Windows these are the system's own settings (SystemParametersInfoW with
// SPI_GETMOUSESPEED / SPI_SETMOUSESPEED and SPI_GETWHEELSCROLLLINES /
// SPI_SETWHEELSCROLLLINES, stored in the user profile and broadcast). Other
// desktops have no common setting a program may change, so the values are kept
// here instead: in memory for this run and, for the next start, in the INI file
// the program names with setStoreFile() (group POINTER; the data root's
// system/system.ini). Either way the page shows what the user chose. Safe to
// call from any thread.
#include <QString>
#include <QtGlobal>

#include <functional>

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

    // Whether the values are the operating system's own (Windows) or kept by this layer.
    static bool isSystemSetting();
    // Where this layer keeps the values between runs, asked again at each use (the
    // file may move with the data root); none: for this run only. A file that is
    // not a regular file is neither read nor written. prepareWrite, when given,
    // is asked before each write and may refuse it (false): the program's storage
    // layer refuses links and creates the file readable by its owner only there.
    // Unused on Windows.
    static void setStoreFile(std::function<QString()> locate,
                             std::function<bool(const QString &path)> prepareWrite = nullptr);

    // Current pointer speed, kMinSpeed..kMaxSpeed (the default when unknown).
    static int mouseSpeed();
    // Sets it; a value outside kMinSpeed..kMaxSpeed changes nothing and gives false.
    // False also when the value could not be applied (Windows) or stored (elsewhere;
    // the value still holds for this run).
    static bool setMouseSpeed(int speed);

    // Lines per notch (kMinWheelLines..kMaxWheelLines as set here; the system may
    // report others) or kScreenPerNotch.
    static int wheelScrollLines();
    // Sets lines per notch or kScreenPerNotch; other values change nothing and give false.
    static bool setWheelScrollLines(int lines);

    // The system's raw wheel value and ours: 0xFFFFFFFF is one screen per notch.
    static int wheelLinesFromSystem(quint32 raw);
    static quint32 wheelLinesToSystem(int lines);

    static bool isValidSpeed(int speed) { return speed >= kMinSpeed && speed <= kMaxSpeed; }
    static bool isValidWheelLines(int lines)
    {
        return lines == kScreenPerNotch || (lines >= kMinWheelLines && lines <= kMaxWheelLines);
    }
};
