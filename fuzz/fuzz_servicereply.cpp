// Replies of the account web service: the body reader every request uses and
// the cleaning of each text field before it is printed, shown or stored.
#include "cloud/servicetext.h"
#include "cloud/ztaccountmanage.h"

#include "fuzzsupport.h"

namespace {
void checkPrintable(const QString &text, int cap)
{
    KxFuzz::check(text.size() <= cap);
    for (const QChar c : text)
        KxFuzz::check(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ServiceReply r = parseServiceReply(KxFuzz::bytesOf(data, size));
    checkPrintable(r.msg, ServiceText::kMaxMessage);
    for (const char *key : {"nickname", "version", "versionDate", "sha256"})
        checkPrintable(ServiceText::printable(r.data.value(QLatin1String(key)).toString(), ServiceText::kMaxName),
                       ServiceText::kMaxName);
    for (const char *key : {"filePath", "downloadUrl"})
        checkPrintable(ServiceText::printable(r.data.value(QLatin1String(key)).toString(), ServiceText::kMaxAddress),
                       ServiceText::kMaxAddress);
    // A token is stored only when it is printable ASCII of bounded length.
    const QString token = QString::fromUtf8(KxFuzz::bytesOf(data, size));
    if (ServiceText::isAcceptableToken(token))
        KxFuzz::check(token.size() <= ServiceText::kMaxToken && !token.contains(QLatin1Char('\n')));
    return 0;
}
