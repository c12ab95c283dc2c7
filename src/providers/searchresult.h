#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One web search hit. Lists of these are stored as JSON in the body of search
// artifacts, so the member names and their order are a stored format.
struct SearchResult {
    QString title;
    QString url;
    QString snippet;
    std::optional<QString> faviconUrl;
    std::optional<QString> imageUrl;
    std::optional<QStringList> recipeIngredients;
    std::optional<QStringList> recipeInstructions;

    const QString &id() const { return url; }

    // Compact JSON with the members in declaration order; optional members
    // only when they hold a value.
    QByteArray toJson() const;
    // The three text members are required; the optional ones are read when
    // present and of the right type.
    static std::optional<SearchResult> fromJson(const QJsonObject &object);

    bool operator==(const SearchResult &) const = default;
};

QByteArray encodeSearchResults(const QList<SearchResult> &results);
// nullopt when the text is not a JSON array of valid results.
std::optional<QList<SearchResult>> decodeSearchResults(const QByteArray &json);
