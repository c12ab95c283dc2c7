/*
 * Checks JSON against named schemas by running a node validation script as a child process.
 * validate sends one instance, and validateAll sends an array with --many, on standard input; both
 * read exit code 0 as valid. invalidInstances reads exit code 1 as invalid and parses the script's
 * per-instance lines into a map from instance index to error text. run() returns -1 whenever the
 * check cannot be made at all: no node, no ajv module, no start, a time-out or a crash.
 */
#include "schemavalidator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The per-run limit in milliseconds; once it passes, run() kills node and returns -1.
constexpr int kValidatorTimeoutMs = 120000;

QString testDataDir()
{
    return QStringLiteral(KELVOPS_TEST_DATA_DIR);
}

// A null pointer means the caller does not want the text, so nothing is written.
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
    QString output;
    const int code = run(schemaName, QJsonDocument(instance).toJson(QJsonDocument::Compact), strict, false, &output);
    setErrors(errors, output);
    // Any non-zero code counts as invalid, including -1 when the check could not run; errors then
    // carries the reason.
    return code == 0;
}

bool SchemaValidator::validateAll(const QString &schemaName, const QJsonArray &instances,
                                  bool strict, QString *errors)
{
    QString output;
    const int code = run(schemaName, QJsonDocument(instances).toJson(QJsonDocument::Compact), strict, true, &output);
    setErrors(errors, output);
    return code == 0;
}

std::optional<QMap<qsizetype, QString>> SchemaValidator::invalidInstances(const QString &schemaName,
                                                                          const QJsonArray &instances, bool strict,
                                                                          QString *failure)
{
    QString output;
    const int code = run(schemaName, QJsonDocument(instances).toJson(QJsonDocument::Compact), strict, true, &output);
    // An empty map means every instance passed; nullopt means the check itself failed or gave no
    // usable answer.
    if (code == 0)
        return QMap<qsizetype, QString>();
    if (code != 1) {
        setErrors(failure, output);
        return std::nullopt;
    }
    // One line per error: "instance <index>: <where> <what> [<schema path>]".
    static const QRegularExpression line(QStringLiteral(R"(^instance (\d+): (.*)$)"));
    QMap<qsizetype, QString> invalid;
    // Lines that do not start with "instance N:" are skipped, and several errors for one index are
    // joined with newlines. For example, "instance 2: /a must be string" and "instance 2: /b
    // required" give entry 2 holding both texts, one per line.
    for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        QString &errors = invalid[match.captured(1).toLongLong()];
        errors += (errors.isEmpty() ? QString() : QStringLiteral("\n")) + match.captured(2);
    }
    if (invalid.isEmpty()) {
        // Invalid, but not a word about which: the output is the reason.
        setErrors(failure, output);
        return std::nullopt;
    }
    return invalid;
}

int SchemaValidator::run(const QString &schemaName, const QByteArray &input, bool strict, bool many, QString *output)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        setErrors(output, QStringLiteral("node is not installed"));
        return -1;
    }
    const QString script = scriptPath();
    // The ajv package is looked for in node_modules next to the script, so a missing install gives
    // its own message.
    const QString modules = QFileInfo(script).dir().filePath(QStringLiteral("node_modules/ajv"));
    if (!QFileInfo::exists(modules)) {
        setErrors(output, QStringLiteral("ajv is missing: run scripts/npm-install.sh"));
        return -1;
    }

    QStringList arguments{script, QStringLiteral("--schema"), schemaName,
                          QStringLiteral("--openapi"), openApiPath()};
    if (strict)
        arguments << QStringLiteral("--strict");
    if (many)
        arguments << QStringLiteral("--many");
    // The input travels on standard input, written below and then closed so the script sees its
    // end; "-" is passed as the input argument.
    arguments << QStringLiteral("-");

    QProcess process;
    process.start(node, arguments);
    if (!process.waitForStarted()) {
        setErrors(output, QStringLiteral("cannot start node: ") + process.errorString());
        return -1;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kValidatorTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        setErrors(output, QStringLiteral("schema check timed out"));
        return -1;
    }
    // Standard output comes first, then standard error, joined and trimmed; this is what the
    // caller's error text receives.
    setErrors(output, (QString::fromUtf8(process.readAllStandardOutput())
                       + QString::fromUtf8(process.readAllStandardError())).trimmed());
    // A crash gives -1, so it is never mistaken for 0 or 1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
