/*
 * Hashes the record types over their fields for use in QSet and QHash. Also decides from a
 * summary's wording whether a batch of actions stops.
 */
#include "records.h"

#include <QHashFunctions>

namespace {
template <typename T>
size_t optHash(const std::optional<T> &v, size_t seed)
{
    // An absent value leaves the seed unchanged.
    return v ? qHash(*v, seed ^ 0x9e37) : seed;
}
} // namespace

size_t qHash(const Artifact &a, size_t seed)
{
    return qHashMulti(seed, a.id, int(a.kind), a.title, int(a.status), a.createdAt, a.body,
                      optHash(a.imagePath, 0));
}

size_t qHash(const ConversationMessage &m, size_t seed)
{
    // An absent mode hashes as 0 and each mode as its value plus one, so no mode and the first
    // mode hash differently.
    return qHashMulti(seed, m.id, int(m.role), m.mode ? int(*m.mode) + 1 : 0, m.content, m.createdAt);
}

size_t qHash(const Project &p, size_t seed)
{
    return qHashMulti(seed, p.id, p.title, p.createdAt);
}

size_t qHash(const ImportedImageAsset &i, size_t seed)
{
    return qHashMulti(seed, i.id, i.url, i.displayName);
}

bool isBatchStopSummary(const QString &summary)
{
    static constexpr QStringView stopWords[] = {u"failed", u"error", u"not found", u"not connected"};
    for (QStringView word : stopWords) {
        // Matching ignores case, so "Not Found" stops a batch just as "not found" does.
        if (summary.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
