#pragma once

#include <QDBusConnection>
#include <QString>

#include <chrono>

// The session-bus name of the running application: system shortcuts,
// launcher actions and `kelvops note` / `kelvops open` reach it here. The
// window publishes it; the sub-commands and a second start call it.
namespace kelvopsbus {
inline const QString serviceName = QStringLiteral("org.kelvops.KelvoPS");
inline const QString objectPath = QStringLiteral("/org/kelvops/KelvoPS");
inline const QString interfaceName = QStringLiteral("org.kelvops.KelvoPS");
// A note longer than this is refused with a clear error instead of filling
// the composer with a text nobody can review.
inline constexpr qsizetype maxNoteLength = 100000;
inline const QString noteReply = QStringLiteral("Opened KelvoPS.");
} // namespace kelvopsbus

// Asks the running instance to come forward. False when none answered.
bool activateRunningInstance(QDBusConnection bus);

struct IntentClientOptions {
    // Started (without arguments) when no instance runs and the bus cannot
    // start one itself. Empty: this program.
    QString program;
    std::chrono::milliseconds startTimeout{15000};
    std::chrono::milliseconds callTimeout{10000};
};

struct IntentClientResult {
    int exitCode = 0; // 0 done, 1 failed, 2 usage error
    QString message;  // for standard output on success, standard error otherwise
};

IntentClientResult sendCreateNote(QDBusConnection bus, const QString &text, const IntentClientOptions &options = {});
IntentClientResult sendOpenSection(QDBusConnection bus, const QString &section, const IntentClientOptions &options = {});
