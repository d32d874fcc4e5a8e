#pragma once
// The maker's web addresses the program opens in the user's browser: its home
// page (website buttons) and its download page (a software update whose
// server named no address). One place, for the warnings and the support page.
#include <QString>

namespace WebLinks {
QString homePage();
QString downloadPage();
} // namespace WebLinks
