/*
 * Converts SearchResult values to and from JSON text. Writing builds each object by hand so the
 * keys always come in the same order, and uses QJsonDocument only to escape each string. Reading
 * goes through QJsonDocument, and one malformed element rejects the whole list. The two field
 * readers share a wrongType flag with fromJson, so a field of the wrong type fails the result,
 * while a missing or null field only leaves it unset.
 */
#include "searchresult.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray jsonString(const QString &text)
{
    // QJsonDocument escapes exactly as JSON needs; strip the array brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Example: a"b is wrapped as ["a\"b"]; dropping the first and last byte leaves the quoted,
    // escaped "a\"b".
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray jsonStringList(const QStringList &list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> stringList(const QJsonValue &value, bool *wrongType)
{
    // Missing and null are treated alike: the field stays unset and the flag is not touched.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray()) {
        *wrongType = true;
        return std::nullopt;
    }
    QStringList out;
    for (const QJsonValue &element : value.toArray()) {
        // One non-string element fails the whole list; no partial list is kept.
        if (!element.isString()) {
            *wrongType = true;
            return std::nullopt;
        }
        out << element.toString();
    }
    return out;
}

std::optional<QString> optionalString(const QJsonValue &value, bool *wrongType)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

QByteArray SearchResult::toJson() const
{
    QByteArray out = "{\"title\":" + jsonString(title) + ",\"url\":" + jsonString(url)
        + ",\"snippet\":" + jsonString(snippet);
    // Unset optionals emit no key at all, so fromJson reads them back as unset; an empty list that
    // is set is still written, as [].
    if (faviconUrl)
        out += ",\"faviconUrl\":" + jsonString(*faviconUrl);
    if (imageUrl)
        out += ",\"imageUrl\":" + jsonString(*imageUrl);
    if (recipeIngredients)
        out += ",\"recipeIngredients\":" + jsonStringList(*recipeIngredients);
    if (recipeInstructions)
        out += ",\"recipeInstructions\":" + jsonStringList(*recipeInstructions);
    out += '}';
    return out;
}

std::optional<SearchResult> SearchResult::fromJson(const QJsonObject &object)
{
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    const QJsonValue snippet = object.value(QStringLiteral("snippet"));
    if (!title.isString() || !url.isString() || !snippet.isString())
        return std::nullopt;
    // Every optional field is read before the flag is checked, so a single bad field rejects the
    // whole result.
    bool wrongType = false;
    SearchResult result;
    result.title = title.toString();
    result.url = url.toString();
    result.snippet = snippet.toString();
    result.faviconUrl = optionalString(object.value(QStringLiteral("faviconUrl")), &wrongType);
    result.imageUrl = optionalString(object.value(QStringLiteral("imageUrl")), &wrongType);
    result.recipeIngredients = stringList(object.value(QStringLiteral("recipeIngredients")), &wrongType);
    result.recipeInstructions = stringList(object.value(QStringLiteral("recipeInstructions")), &wrongType);
    if (wrongType)
        return std::nullopt;
    return result;
}

QByteArray encodeSearchResults(const QList<SearchResult> &results)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (i > 0)
            out += ',';
        out += results.at(i).toJson();
    }
    out += ']';
    return out;
}

std::optional<QList<SearchResult>> decodeSearchResults(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error or any top-level value other than an array is rejected; an empty array yields
    // an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SearchResult> results;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        auto result = SearchResult::fromJson(value.toObject());
        if (!result)
            return std::nullopt;
        results << *result;
    }
    return results;
}
