#pragma once
// What the coordinator needs of whatever flashes a mouse's firmware. The
// flashing itself lives in update/, beside this layer, so the coordinator's
// owner hands in a factory (the program: one that wraps FwUpdate).
#include <QString>

#include <functional>
#include <memory>

class FirmwareFlasher
{
public:
    virtual ~FirmwareFlasher() = default;
    // Flashes the image at path. Runs in the calling thread's event loop and
    // answers there: percent (0..100) any number of times, then done exactly
    // once. The flasher may be deleted once done has been called.
    virtual void start(const QString &path, std::function<void(uint percent)> percent,
                       std::function<void(bool ok, const QString &failure)> done) = 0;
};

// Makes the flasher for one update of a model; null when there is none.
using FirmwareFlasherFactory = std::function<std::unique_ptr<FirmwareFlasher>(int mouseType)>;
