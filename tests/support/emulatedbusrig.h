#pragma once

#include "emulatedmouse.h"

#include <QTemporaryDir>

#include <memory>

class DCDataHandle;
class VirtualHidDevice;

// A data folder and an emulated bus of their own for each test function, and the
// coordinator a test may open on it. A test class derives from it (after QObject),
// calls setUpRig() in init() and tearDownRig() in cleanup(): the coordinator is
// closed before the bus goes, so nothing outlives the mouse it talks to.
class EmulatedBusRig
{
public:
    EmulatedBusRig();
    ~EmulatedBusRig();

protected:
    void setUpRig();
    void tearDownRig();

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<EmulatedHid> hid;
    std::shared_ptr<VirtualHidDevice> dev;
    std::unique_ptr<DCDataHandle> h;
};
