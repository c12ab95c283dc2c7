#include "schemavalidator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kValidatorTimeoutMs = 120000;

QString testDataDir()
{
    return QStringLiteral(KELVOPS_TEST_DATA_DIR);
}

void setErrors(QString *errors, const QString &text)
{
    if (errors)
        *errors = text;
}

} // namespace

QString SchemaValidator::scriptPath()
{
    return QDir(QStringLiteral(KELVOPS_SOURCE_DIR)).filePath(QStringLiteral("tools/schema-check/validate.js"));
}

QString SchemaValidator::openApiPath()
{
    return QDir(testDataDir()).filePath(QStringLiteral("openai/openapi-subset.json"));
}

bool SchemaValidator::validate(const QString &schemaName, const QJsonObject &instance, bool strict,
                               QString *errors)
{
    return run(schemaName, QJsonDocument(instance).toJson(QJsonDocument::Compact), strict, false,
               errors);
}

bool SchemaValidator::validateAll(const QString &schemaName, const QJsonArray &instances,
                                  bool strict, QString *errors)
{
    return run(schemaName, QJsonDocument(instances).toJson(QJsonDocument::Compact), strict, true,
               errors);
}

bool SchemaValidator::run(const QString &schemaName, const QByteArray &input, bool strict,
                          bool many, QString *errors)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        setErrors(errors, QStringLiteral("node is not installed"));
        return false;
    }
    const QString script = scriptPath();
    const QString modules = QFileInfo(script).dir().filePath(QStringLiteral("node_modules/ajv"));
    if (!QFileInfo::exists(modules)) {
        setErrors(errors, QStringLiteral("ajv is missing: run scripts/npm-install.sh"));
        return false;
    }

    QStringList arguments{script, QStringLiteral("--schema"), schemaName,
                          QStringLiteral("--openapi"), openApiPath()};
    if (strict)
        arguments << QStringLiteral("--strict");
    if (many)
        arguments << QStringLiteral("--many");
    arguments << QStringLiteral("-");

    QProcess process;
    process.start(node, arguments);
    if (!process.waitForStarted()) {
        setErrors(errors, QStringLiteral("cannot start node: ") + process.errorString());
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kValidatorTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        setErrors(errors, QStringLiteral("schema check timed out"));
        return false;
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput())
        + QString::fromUtf8(process.readAllStandardError());
    const bool valid = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    setErrors(errors, output.trimmed());
    return valid;
}
