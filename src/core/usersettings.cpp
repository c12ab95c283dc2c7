#include "usersettings.h"

#include "diagnosticlog.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>

bool UserSettings::startInQuietMode() const
{
    return m_settings.value(startInQuietModeKey, true).toBool();
}
void UserSettings::setStartInQuietMode(bool on)
{
    m_settings.setValue(startInQuietModeKey, on);
}
bool UserSettings::readResponsesAloud() const
{
    return m_settings.value(readResponsesAloudKey, false).toBool();
}
void UserSettings::setReadResponsesAloud(bool on)
{
    m_settings.setValue(readResponsesAloudKey, on);
}
bool UserSettings::allowComputerControl() const
{
    return m_settings.value(allowComputerControlKey, false).toBool();
}
void UserSettings::setAllowComputerControl(bool on)
{
    m_settings.setValue(allowComputerControlKey, on);
}
QString UserSettings::preferredAssistantProvider() const
{
    return m_settings.value(preferredAssistantProviderKey, QStringLiteral("openAI")).toString();
}
void UserSettings::setPreferredAssistantProvider(const QString &raw)
{
    m_settings.setValue(preferredAssistantProviderKey, raw);
}

namespace {
constexpr qsizetype kSecretBytes = 24;
} // namespace

bool UserSettings::isWellFormedBridgeSecret(const QString &secret)
{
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
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

QString UserSettings::bridgeSecret()
{
    static std::atomic_bool replacedSaid = false;
    static std::atomic_bool unwritableSaid = false;

    const QVariant stored = m_settings.value(bridgeSecretKey);
    QString secret = stored.toString();
    if (isWellFormedBridgeSecret(secret))
        return secret;
    // The secret is pasted into the plug-in script and its address, so only
    // the form we generate is taken; anything else could become script.
    if (stored.isValid() && !replacedSaid.exchange(true))
        qCWarning(lcCore, "The Photoshop bridge secret in the settings file was not in the expected form and has "
                          "been replaced; reload the KelvoPS panel in Photoshop.");
    secret = newBridgeSecret();
    m_settings.setValue(bridgeSecretKey, secret);
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError) {
        if (!unwritableSaid.exchange(true))
            qCWarning(lcCore).noquote() << QStringLiteral(
                "The settings file %1 cannot be written, so a new Photoshop bridge secret is made at every start "
                "and the KelvoPS panel must be reloaded in Photoshop each time.").arg(m_settings.fileName());
        return secret;
    }
    // The secret lets a local program drive Photoshop: keep it from other users.
    QFile::setPermissions(m_settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return secret;
}
