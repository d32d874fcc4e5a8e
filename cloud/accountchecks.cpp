/*
 * Form checks that return a UI text number, the first failing rule deciding which.
 */
#include "cloud/accountchecks.h"

namespace AccountChecks {
int newPassword(const QString &password, const QString &again)
{
    // Order matters: "abc" against "abd" returns 229 before any length check, though both are too
    // short.
    if (password.isEmpty() || again.isEmpty())
        return 262;
    if (password != again)
        return 229;
    if (password.size() < kMinPassword)
        return 285;
    if (password.size() > kMaxPassword)
        return 286;
    return 0;
}

int registration(const QString &nickname, const QString &email, const QString &password, const QString &again)
{
    if (nickname.isEmpty() || email.isEmpty())
        return 262;
    if (const int problem = newPassword(password, again))
        return problem;
    // The nickname is checked only once the password is acceptable.
    return nickname.size() > kMaxNickname ? 287 : 0;
}
} // namespace AccountChecks
