// A .env.local file, read as the program reads it at start: from disk, for
// the key and for another name, and the key's value judged as a secret.
#include "fuzzsupport.h"
#include "localenvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::writeScratchFile(QStringLiteral(".env.local"), bytes);

    const QString key = QStringLiteral("OPENAI_API_KEY");
    const std::optional<QString> fromFile = LocalEnvironment::parseEnvFile(path, key);
    (void)LocalEnvironment::parseEnvText(QString::fromUtf8(bytes), key);
    if (fromFile)
        (void)LocalEnvironment::secretProblem(key, *fromFile);
    (void)LocalEnvironment::value(QStringLiteral("OPENAI_BASE_URL"), {path});
    return 0;
}
