/*
 * Turns a free-text request into a music command: pause, resume, play with a query and scope, or
 * open. parse checks pause words first, then resume words, then play phrases, and cuts the request
 * after the chosen play phrase. scope reads a playlist name from wording such as "from my Chill
 * playlist", and cleanQuery strips those source phrases from the query. All three are pure and
 * share only their static word lists.
 */
#include "musiccommandparser.h"

#include "computerusetext.h"

using namespace ComputerUseText;

std::optional<MusicCommand> MusicCommandParser::parse(const QString &s)
{
    QString r = s;
    // "playback" becomes "play" so it is found as a play phrase; r keeps the user's case for the
    // query, while t is used only for matching.
    r.replace(QStringLiteral("playback"), QStringLiteral("play"), Qt::CaseInsensitive);
    r = r.trimmed();
    const QString t = lower(r);

    static const QStringList musicWords = {QStringLiteral("music"), QStringLiteral("song"), QStringLiteral("audio"),
                                           QStringLiteral("playlist")};
    static const QStringList pauseWords = {QStringLiteral("stop"), QStringLiteral("pause"), QStringLiteral("halt"),
                                           QStringLiteral("mute")};
    static const QStringList resumeWords = {QStringLiteral("continue"), QStringLiteral("resume"),
                                            QStringLiteral("unpause"), QStringLiteral("start playing"),
                                            QStringLiteral("keep playing")};
    const bool hasMusicWord = containsAny(t, musicWords);
    // Pause needs a music word and wins over resume when both match, so "pause the music" pauses
    // but a bare "pause" is not taken here.
    if (hasMusicWord && containsAny(t, pauseWords))
        return MusicCommand::pause();
    // "playing" stands in for a music word, so "keep playing" resumes on its own.
    if ((hasMusicWord || t.contains(QStringLiteral("playing"))) && containsAny(t, resumeWords))
        return MusicCommand::resume();

    // The play phrase that starts furthest right; on a tie the longer, earlier
    // phrase wins, so "play some jazz" does not leave "some" in the query.
    static const QStringList playPhrases = {QStringLiteral("play me"), QStringLiteral("play some"),
                                            QStringLiteral("play the"), QStringLiteral("playing"),
                                            QStringLiteral("play")};
    qsizetype bestPos = -1;
    qsizetype bestLen = 0;
    for (const QString &phrase : playPhrases) {
        const qsizetype pos = t.lastIndexOf(phrase);
        // Strictly greater, so on equal positions the phrase listed earlier keeps the place.
        if (pos > bestPos) {
            bestPos = pos;
            bestLen = phrase.size();
        }
    }
    if (bestPos >= 0) {
        // Not trimmed: the phrases cleanQuery removes start with a blank, so
        // "play from my music app" leaves nothing.
        const QString rawQuery = r.mid(bestPos + bestLen);
        const MusicScope sc = scope(r);
        const QString query = cleanQuery(rawQuery, sc);
        // An empty query, as in a bare "play", falls through to the open check instead of playing
        // nothing.
        if (!query.isEmpty())
            return MusicCommand::play(query, sc);
    }

    if (t.contains(QStringLiteral("open")) && t.contains(QStringLiteral("music")))
        return MusicCommand::open();
    return std::nullopt;
}

MusicScope MusicCommandParser::scope(const QString &s)
{
    const QString l = lower(s);
    static const QStringList prefixes = {QStringLiteral("from my "), QStringLiteral("from the "),
                                         QStringLiteral("in my "), QStringLiteral("in the ")};
    static const QString playlistWord = QStringLiteral(" playlist");
    for (const QString &prefix : prefixes) {
        // Prefixes are tried in list order, not by position in the text; the name is taken from s,
        // so "Chill" keeps its case.
        const qsizetype i = l.indexOf(prefix);
        if (i < 0)
            continue;
        const qsizetype start = i + prefix.size();
        const qsizetype end = l.indexOf(playlistWord, start);
        if (end < 0)
            continue;
        const QString name = s.mid(start, end - start).trimmed();
        if (!name.isEmpty())
            return MusicScope::playlist(name);
    }
    // "playlist" without a name picks all playlists; otherwise the library.
    return l.contains(QStringLiteral("playlist")) ? MusicScope::playlists() : MusicScope::library();
}

QString MusicCommandParser::cleanQuery(const QString &query, const MusicScope &scope)
{
    static const QStringList phrases = {
        QStringLiteral(" from my music app"), QStringLiteral(" from the music app"), QStringLiteral(" from music app"),
        QStringLiteral(" from music"), QStringLiteral(" in my music app"), QStringLiteral(" in the music app"),
        QStringLiteral(" in music app"), QStringLiteral(" in music"), QStringLiteral(" on my music app"),
        QStringLiteral(" on the music app"), QStringLiteral(" on music app"), QStringLiteral(" on music"),
        QStringLiteral(" from my playlists"), QStringLiteral(" from the playlists"), QStringLiteral(" from playlists"),
        QStringLiteral(" in my playlists"), QStringLiteral(" in the playlists"), QStringLiteral(" in playlists"),
        QStringLiteral(" from my playlist"), QStringLiteral(" from the playlist"), QStringLiteral(" from playlist"),
        QStringLiteral(" in my playlist"), QStringLiteral(" in the playlist"), QStringLiteral(" in playlist"),
    };
    QString q = query;
    // Each phrase is removed wherever it occurs; longer forms come before their shorter ones, so "
    // from music app" goes whole instead of leaving " app" behind " from music".
    for (const QString &p : phrases)
        q.remove(p, Qt::CaseInsensitive);
    // Named scopes also lose their own wording: " jazz from my Chill playlist" becomes " jazz",
    // and the trim below gives "jazz".
    if (scope.kind == MusicScopeCase::playlist) {
        for (const char *lead : {" from my ", " from the ", " in my ", " in the "})
            q.remove(QString::fromLatin1(lead) + scope.name + QStringLiteral(" playlist"), Qt::CaseInsensitive);
    }
    return punctuationTrimmed(q);
}
