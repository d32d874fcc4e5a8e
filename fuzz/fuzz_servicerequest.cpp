// kxservice's request readers over any bytes: the JSON field reader of the
// /v1/ paths and the form reader of statistics hits. Whatever comes in, they
// answer yes or no without crashing, and a yes holds what they promise.
#include "service/requestfields.h"

#include "fuzzsupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string body(reinterpret_cast<const char *>(data), size);

    static const QStringList names = {QStringLiteral("email"), QStringLiteral("password")};
    QJsonObject object;
    QString why;
    if (RequestFields::json(body, names, &object, &why)) {
        for (const QString &name : names)
            KxFuzz::check(object.value(name).isString() &&
                          object.value(name).toString().size() <= RequestFields::kMaxFieldChars);
    } else {
        KxFuzz::check(!why.isEmpty());
    }

    QMap<QString, QString> form;
    if (RequestFields::form(body, &form)) {
        // Every name a short lower-case word, each once.
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            KxFuzz::check(!it.key().isEmpty() && it.key().size() <= 16 && it.key().at(0).isLower());
        KxFuzz::check(form.size() <= int(size / 2) + 1);
    }
    return 0;
}
