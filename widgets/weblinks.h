#pragma once
// The maker's web addresses the program opens in the user's browser: its home
// page (website buttons) and its download page (a software update whose
// server named no address). One place, for the warnings and the support page.
//
// They are the operator's to set, in system/system.ini:
//   [WEB]
//   home=https://...
//   download=https://...
// An address that is not https (or plain http to this machine) counts as
// none; with no home page the website buttons are not shown at all.
#include <QString>

namespace WebLinks {
// Empty when none is set.
QString homePage();
// The download page, else the home page, else empty.
QString downloadPage();
} // namespace WebLinks
