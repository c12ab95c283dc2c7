#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// Validates JSON the program sends (or a fake server answers) against a named
// schema of the OpenAI API description in the shared fixtures, through the
// node script in tools/schema-check (ajv, JSON Schema 2020-12).
//
// strict: members a schema does not declare are errors; use it for what the
// program sends. Lenient (strict = false) for what fake servers answer.
// The schemas are the copy in tests/data/openai.
class SchemaValidator
{
public:
    static bool validate(const QString &schemaName, const QJsonObject &instance, bool strict,
                         QString *errors = nullptr);
    // Every element of `instances` on its own, with one node start-up.
    static bool validateAll(const QString &schemaName, const QJsonArray &instances, bool strict,
                            QString *errors = nullptr);
    // The same, telling which elements failed: index -> their errors, empty
    // when every element is valid. No value when the check could not run at
    // all (node or ajv missing, unknown schema), with the reason in *failure.
    static std::optional<QMap<qsizetype, QString>> invalidInstances(const QString &schemaName,
                                                                    const QJsonArray &instances, bool strict,
                                                                    QString *failure = nullptr);

    static QString scriptPath();
    static QString openApiPath();

private:
    // The validator's exit code (0 valid, 1 invalid, 2 unusable; -1 when it
    // did not run to its end) and its output.
    static int run(const QString &schemaName, const QByteArray &input, bool strict, bool many, QString *output);
};
