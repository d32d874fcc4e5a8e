#pragma once
// The checks an account form makes before anything is sent, in the order the
// user is told about them. Each returns the number of the UI text that says
// what is wrong, 0 when the input may be sent. The window's account dialog and
// kxctl ask the same functions.
#include <QString>

namespace AccountChecks {
constexpr int kMinPassword = 6;
constexpr int kMaxPassword = 16;
constexpr int kMaxNickname = 7;

// Any field empty 262, passwords differ 229, too short 285, too long 286, nickname too long 287.
int registration(const QString &nickname, const QString &email, const QString &password, const QString &again);
// A new password and its repetition: empty 262, differ 229, too short 285, too long 286.
int newPassword(const QString &password, const QString &again);
} // namespace AccountChecks
