#include "widgets/weblinks.h"

namespace WebLinks {
QString homePage() { return QStringLiteral("https://kxconfig.example.com/"); }
QString downloadPage() { return QStringLiteral("https://kxconfig.example.com/download"); }
} // namespace WebLinks
