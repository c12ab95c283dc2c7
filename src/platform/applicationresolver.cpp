#include "applicationresolver.h"

#include <algorithm>

ApplicationResolver::ApplicationResolver(QHash<QString, QString> aliases)
    : m_aliases(std::move(aliases))
{
}

ApplicationResolver::~ApplicationResolver() = default;

QString ApplicationResolver::normalizedName(const QString &name)
{
    QString lowered = name.toLower();
    lowered.remove(QStringLiteral(".app"));
    // Every other character is dropped, not replaced: "photoshop-2025" gives
    // "photoshop2025". Characters outside the basic plane come as surrogate
    // pairs and are judged as one character.
    QString kept;
    kept.reserve(lowered.size());
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        const QChar c = lowered.at(i);
        if (c.isHighSurrogate() && i + 1 < lowered.size() && lowered.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, lowered.at(i + 1));
            if (QChar::isLetter(ucs4) || QChar::isNumber(ucs4) || QChar::isSpace(ucs4)) {
                kept.append(c);
                kept.append(lowered.at(i + 1));
            }
            ++i;
        } else if (c.isLetter() || c.isNumber() || c.isSpace()) {
            kept.append(c);
        }
    }
    return kept.split(u' ', Qt::SkipEmptyParts).join(u' ');
}

std::optional<ResolvedMacApplication> ApplicationResolver::resolve(const QString &name) const
{
    const QString q = normalizedName(name);

    const auto alias = m_aliases.constFind(q);
    if (alias != m_aliases.constEnd()) {
        if (const auto url = urlForIdentifier(*alias))
            return ResolvedMacApplication{displayName(*url, name), *url};
    }

    // An empty query would be "contained" in every name; nothing sensible to open.
    if (q.isEmpty())
        return std::nullopt;

    QList<ResolvedMacApplication> apps = installedApplications();
    QList<ResolvedMacApplication> sorted = apps;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.displayName.toLower(), b.displayName.toLower()) < 0;
    });
    for (const auto &app : std::as_const(sorted)) {
        if (normalizedName(app.displayName) == q)
            return app;
    }
    // The scan is repeated, as every lookup reads the disk afresh.
    apps = installedApplications();
    for (const auto &app : std::as_const(apps)) {
        if (normalizedName(app.displayName).contains(q))
            return app;
    }
    return std::nullopt;
}
