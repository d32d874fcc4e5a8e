#pragma once
// kxctl cloud-upload and cloud-download: the cloud page's two runs
// (cloud/cloudsync.h) for the connected mouse's model, or for --model KEY
// without a mouse. The run's warning is printed as its message.
#include <QString>
#include <QStringList>

class Cli;

// The model without its mouse: "--model KEY" (not a global option).
constexpr char kModelFlag[] = "--model";

namespace CloudCommands {
// The usage error of the words ("" or "--model KEY"), or empty.
QString check(const QStringList &words);
int upload(Cli &cli, const QStringList &words);
int download(Cli &cli, const QStringList &words);
} // namespace CloudCommands
