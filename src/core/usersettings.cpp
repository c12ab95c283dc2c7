/*
 * Keeps the user's preferences and the bridge secret in the platform settings store, after
 * checking the store's file without blocking on it. The constructor works out the file's path and
 * inspect() classifies what lies there. A file that is not a usable settings file is renamed aside
 * before QSettings opens the path, so the store starts from defaults. The accessors read and write
 * through the one QSettings object. bridgeSecret() generates, checks and stores the secret, then
 * restricts the file's permissions.
 */
#include "usersettings.h"

#include "diagnosticlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// Says a problem once per process, however many instances meet it.
void warnOnce(const QString &message)
{
    // The mutex and set are shared by all threads and instances, so a problem met by several
    // instances is printed once.
    static QMutex mutex;
    static QSet<QString> said;
    QMutexLocker lock(&mutex);
    if (said.contains(message))
        return;
    said.insert(message);
    qCWarning(lcCore).noquote() << message;
}

// Why the bytes are not a settings file (the INI form QSettings writes), or nothing.
std::optional<QString> notSettingsReason(const QByteArray &bytes, const QString &path)
{
    // Checks run from cheapest to dearest: size, a NUL byte, UTF-8, the shape of each line, and
    // only then a full QSettings parse of the path.
    if (bytes.size() > kMaxSettingsBytes)
        return QStringLiteral("it is larger than 1 MB");
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("it is not UTF-8 text");
    bool continued = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const bool wasContinued = continued;
        // A line ending in a backslash continues onto the next line, which is then not checked:
        // after "a=1\", a following line "x y" is skipped.
        continued = line.endsWith(QLatin1Char('\\'));
        if (wasContinued || line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const bool section = line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
        // A setting needs a key before "=": in "=x" the "=" is at index 0, so the line is not a
        // setting.
        const bool setting = !line.startsWith(QLatin1Char('[')) && line.indexOf(QLatin1Char('=')) > 0;
        if (!section && !setting)
            return QStringLiteral("line %1 is not a setting").arg(i + 1);
    }
    if (QSettings(path, QSettings::IniFormat).status() != QSettings::NoError)
        return QStringLiteral("it is not in the settings format");
    return std::nullopt;
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

struct Inspection {
    enum class Verdict { fine, folder, setAside, unreachable };
    Verdict verdict = Verdict::fine;
    QString what; // "is not a settings file (line 3 is not a setting)"
};

// Looks at the entry itself (a symbolic link is followed only to read it),
// never blocking: a FIFO is opened without waiting for a writer.
Inspection inspect(const QString &path)
{
    using V = Inspection::Verdict;
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
        // No entry at all is fine, since the store is created on the first write.
        if (errno == ENOENT)
            return {};
        return {V::unreachable, QStringLiteral("cannot be reached (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // lstat does not follow links, so this catches a folder at the path itself; a link to a folder
    // is caught after the fstat below.
    if (S_ISDIR(entry.st_mode))
        return {V::folder, QStringLiteral("is a folder, not a file")};
    // O_NONBLOCK lets a FIFO open without waiting for a writer, and the fstat on the opened
    // descriptor then sees what a link points to.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) // a link to nothing: writing creates its target, as before
            return {};
        return {V::setAside, QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    struct stat target {};
    const bool statted = ::fstat(fd, &target) == 0;
    if (!statted || !S_ISREG(target.st_mode)) {
        ::close(fd);
        if (statted && S_ISDIR(target.st_mode))
            return {V::folder, QStringLiteral("is a folder, not a file")};
        return {V::setAside, QStringLiteral("is %1, not a regular file").arg(statted ? kindOf(target.st_mode) : QStringLiteral("unknown"))};
    }
    QByteArray bytes;
    // A regular file over the limit is not read: a buffer one byte over the limit is enough for
    // notSettingsReason to report the size.
    if (target.st_size > kMaxSettingsBytes) {
        bytes.resize(kMaxSettingsBytes + 1); // enough to say it is too large
    } else {
        QFile file;
        // DontCloseHandle leaves the descriptor to the explicit close calls, so it is closed
        // exactly once on every path.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            ::close(fd);
            return {V::setAside, QStringLiteral("cannot be read (%1)").arg(file.errorString())};
        }
        bytes = file.read(kMaxSettingsBytes + 1);
    }
    ::close(fd);
    if (const auto reason = notSettingsReason(bytes, path))
        return {V::setAside, QStringLiteral("is not a settings file (%1)").arg(*reason)};
    return {};
}

// "<path>.broken-<time>", made unique; the entry itself is moved (a link
// stays a link).
std::optional<QString> setAside(const QString &path, QString *error)
{
    const QString stem = path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    struct stat existing {};
    // Names already taken are skipped in turn: stem, then stem-2, then stem-3, and so on, until
    // lstat finds nothing.
    for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &existing) == 0; ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    // rename moves the directory entry, so a link is moved as a link and its target is left
    // untouched.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return aside;
}

// Why the store cannot be written, in a few words, for the warning that says so.
QString writeProblem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("its folder %1 cannot be made").arg(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.filePath());
    if (info.exists() && !info.isWritable())
        return QStringLiteral("it is read-only");
    // Reached when the path is not a folder, its folder exists and is a folder, and the file is
    // absent or writable; the folder itself is then taken to be read-only.
    return QStringLiteral("its folder is read-only");
}

} // namespace

UserSettings::UserSettings()
{
    // The same name serves as organisation and application below, which puts the store at
    // "<organisation>.conf" in the folder the probe reports.
    const QString organisation = QStringLiteral("KelvoPS");
    // The store's path without opening the store: opening reads it, and a
    // FIFO in its place would block that read for ever. A store of another
    // (absent) name lies in the same folder.
    const QString path = QFileInfo(QSettings(organisation, QStringLiteral("kelvops-path-probe")).fileName())
                             .dir()
                             .filePath(organisation + QStringLiteral(".conf"));
    const Inspection found = inspect(path);
    using V = Inspection::Verdict;
    switch (found.verdict) {
    case V::fine:
        break;
    // A folder or an unreachable path is left as it is: nothing is renamed, and QSettings then
    // runs on defaults that cannot be kept.
    case V::folder:
    case V::unreachable:
        m_storeProblem = QStringLiteral("The settings file %1 %2, so KelvoPS uses its default settings and cannot keep "
                                        "changes to them.").arg(path, found.what);
        break;
    case V::setAside: {
        QString error;
        if (const std::optional<QString> aside = setAside(path, &error))
            m_storeProblem = QStringLiteral("The settings file %1 %2; it was kept as %3 and KelvoPS starts again from "
                                            "its default settings.").arg(path, found.what, *aside);
        else
            m_storeProblem = QStringLiteral("The settings file %1 %2 and could not be moved aside (%3), so KelvoPS "
                                            "uses its default settings.").arg(path, found.what, error);
        break;
    }
    }
    if (m_storeProblem)
        warnOnce(*m_storeProblem);
    // Opened only after the inspection, so a file set aside is no longer at the path when
    // QSettings reads it.
    m_settings = std::make_unique<QSettings>(organisation, organisation);
}

UserSettings::~UserSettings() = default;

bool UserSettings::startInQuietMode() const
{
    // Defaults are: quiet mode on, reading aloud off, computer control off, and provider "openAI".
    return m_settings->value(startInQuietModeKey, true).toBool();
}
void UserSettings::setStartInQuietMode(bool on)
{
    m_settings->setValue(startInQuietModeKey, on);
}
bool UserSettings::readResponsesAloud() const
{
    return m_settings->value(readResponsesAloudKey, false).toBool();
}
void UserSettings::setReadResponsesAloud(bool on)
{
    m_settings->setValue(readResponsesAloudKey, on);
}
bool UserSettings::allowComputerControl() const
{
    return m_settings->value(allowComputerControlKey, false).toBool();
}
void UserSettings::setAllowComputerControl(bool on)
{
    m_settings->setValue(allowComputerControlKey, on);
}
QString UserSettings::preferredAssistantProvider() const
{
    return m_settings->value(preferredAssistantProviderKey, QStringLiteral("openAI")).toString();
}
void UserSettings::setPreferredAssistantProvider(const QString &raw)
{
    m_settings->setValue(preferredAssistantProviderKey, raw);
}

namespace {
constexpr qsizetype kSecretBytes = 24;
} // namespace

bool UserSettings::isWellFormedBridgeSecret(const QString &secret)
{
    // 24 bytes give 48 hex digits. Only lower-case digits pass, so the same digits in upper case
    // are rejected.
    if (secret.size() != kSecretBytes * 2)
        return false;
    for (const QChar c : secret) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString UserSettings::newBridgeSecret()
{
    QByteArray bytes(kSecretBytes, Qt::Uninitialized);
    // fillRange writes whole 32-bit words: 24 bytes are 6 words, which fill the buffer exactly.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

QString UserSettings::bridgeSecret()
{
    // These flags are shared by every instance in the process, and exchange(true) lets only the
    // first caller print each warning.
    static std::atomic_bool replacedSaid = false;
    static std::atomic_bool unwritableSaid = false;

    const QVariant stored = m_settings->value(bridgeSecretKey);
    QString secret = stored.toString();
    if (isWellFormedBridgeSecret(secret))
        return secret;
    // The secret is pasted into the plug-in script and its address, so only
    // the form we generate is taken; anything else could become script.
    if (stored.isValid() && !replacedSaid.exchange(true))
        qCWarning(lcCore, "The Photoshop bridge secret in the settings file was not in the expected form and has "
                          "been replaced; reload the KelvoPS panel in Photoshop.");
    // An absent key gives an invalid QVariant, so a first secret is made here without the
    // "replaced" warning.
    secret = newBridgeSecret();
    m_settings->setValue(bridgeSecretKey, secret);
    // sync forces the write now, so that status() reports whether it reached the file.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        if (!unwritableSaid.exchange(true))
            qCWarning(lcCore).noquote() << QStringLiteral(
                "The settings file %1 cannot be written (%2), so a new Photoshop bridge secret is made at every "
                "start and the KelvoPS panel must be reloaded in Photoshop each time.")
                .arg(m_settings->fileName(), writeProblem(m_settings->fileName()));
        // The secret is still returned when it could not be stored, so this run works; the next
        // start makes another one.
        return secret;
    }
    // The secret lets a local program drive Photoshop: keep it from other users.
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return secret;
}
