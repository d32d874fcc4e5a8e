#pragma once
// The maker's own firmware updater, which updates the models this program does
// not flash itself. It is a Windows program: only there is it started; other
// systems are told where it lies instead.
#include <QString>

namespace ExternalUpdater {
// The updater's file name in a model's image folder.
QString fileName();
// Whether this system can run it.
bool canStart();
// Starts it detached; false where it cannot run or when it did not start.
bool start(const QString &exePath);
} // namespace ExternalUpdater
