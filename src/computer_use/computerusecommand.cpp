/*
 * Builds ComputerUseCommand values through factory functions, serialises commands, music commands
 * and keys to JSON, and turns typed key descriptions into KeyboardKey. Every factory goes through
 * make, which fills kind and text and leaves the other fields at their defaults, so the defaulted
 * equality compares only the chosen case. toJson dispatches on kind and recurses into sequence
 * steps. KeyboardKey::parse separates modifier words from the key name and looks the name up in
 * keyCodeForName's table.
 */
#include "computerusecommand.h"

#include <QHash>
#include <QJsonArray>

ComputerUseCommand ComputerUseCommand::make(ComputerUseCommandCase kind, const QString &text)
{
    // Fields other than kind and text stay default here; callers that need a payload set it after
    // this returns.
    ComputerUseCommand c;
    c.kind = kind;
    c.text = text;
    return c;
}

ComputerUseCommand ComputerUseCommand::fromMusic(const MusicCommand &m)
{
    ComputerUseCommand c = make(ComputerUseCommandCase::music);
    c.music = m;
    return c;
}

ComputerUseCommand ComputerUseCommand::typeTextIntoField(const QString &text, const QString &field)
{
    ComputerUseCommand c = make(ComputerUseCommandCase::typeTextIntoField, text);
    c.field = field;
    return c;
}

ComputerUseCommand ComputerUseCommand::pressKey(const KeyboardKey &key)
{
    ComputerUseCommand c = make(ComputerUseCommandCase::pressKey);
    c.key = key;
    return c;
}

ComputerUseCommand ComputerUseCommand::sequence(std::vector<ComputerUseCommand> steps)
{
    ComputerUseCommand c = make(ComputerUseCommandCase::sequence);
    c.steps = std::move(steps);
    return c;
}

QJsonObject MusicCommand::toJson() const
{
    QJsonObject o{{QStringLiteral("case"), toString(kind)}};
    // Only play carries a query and scope, and only a playlist scope carries its name; open, pause
    // and resume serialise as the case alone.
    if (kind == MusicCommandCase::play) {
        o.insert(QStringLiteral("query"), query);
        QJsonObject s{{QStringLiteral("case"), toString(scope.kind)}};
        if (scope.kind == MusicScopeCase::playlist)
            s.insert(QStringLiteral("named"), scope.name);
        o.insert(QStringLiteral("scope"), s);
    }
    return o;
}

QJsonObject KeyboardKey::toJson() const
{
    // Modifiers become a JSON double; the flag values are far below 2^53, so any combination of
    // them survives exactly.
    QJsonObject o{{QStringLiteral("displayName"), displayName},
                  {QStringLiteral("modifiers"), double(modifiers)}};
    // An unknown key name has no code, and then "keyCode" is left out rather than written as null.
    if (keyCode)
        o.insert(QStringLiteral("keyCode"), int(*keyCode));
    return o;
}

QJsonObject ComputerUseCommand::toJson() const
{
    QJsonObject o{{QStringLiteral("case"), toString(kind)}};
    using C = ComputerUseCommandCase;
    // The switch lists every case and has no default, so a new enumerator without a branch can
    // draw a compiler warning.
    switch (kind) {
    case C::music:
        if (music)
            o.insert(QStringLiteral("music"), music->toJson());
        break;
    case C::openApp:
    case C::focusField:
    case C::clickElement:
        o.insert(QStringLiteral("name"), text);
        break;
    case C::openURL:
    case C::closeWebsite:
        o.insert(QStringLiteral("address"), text);
        break;
    case C::searchWeb:
        o.insert(QStringLiteral("query"), text);
        break;
    case C::typeText:
        o.insert(QStringLiteral("text"), text);
        break;
    case C::typeTextIntoField:
        o.insert(QStringLiteral("text"), text);
        o.insert(QStringLiteral("field"), field);
        break;
    case C::pressKey:
        if (key)
            o.insert(QStringLiteral("key"), key->toJson());
        break;
    // Steps serialise recursively, so nested sequences become nested "steps" arrays.
    case C::sequence: {
        QJsonArray a;
        for (const auto &step : steps)
            a.append(step.toJson());
        o.insert(QStringLiteral("steps"), a);
        break;
    }
    case C::closeActiveTab:
    case C::createPagesDocument:
    case C::inspectUI:
        break;
    }
    return o;
}

// macOS virtual key codes (the ANSI layout), which is what a posted key event
// carries there. Names are lower case, as KeyboardKey::parse produces them.
std::optional<quint16> KeyboardKey::keyCodeForName(const QString &name)
{
    // The table is built once, on the first call, by this lambda; later calls only look up.
    // Several names share a code, such as "return" and "enter", or "esc" and "escape".
    static const QHash<QString, quint16> table = [] {
        QHash<QString, quint16> t;
        // Letters and digits follow the hardware order of the ANSI layout.
        const std::pair<const char *, quint16> fixed[] = {
            {"a", 0x00}, {"s", 0x01}, {"d", 0x02}, {"f", 0x03}, {"h", 0x04}, {"g", 0x05}, {"z", 0x06},
            {"x", 0x07}, {"c", 0x08}, {"v", 0x09}, {"b", 0x0B}, {"q", 0x0C}, {"w", 0x0D}, {"e", 0x0E},
            {"r", 0x0F}, {"y", 0x10}, {"t", 0x11}, {"1", 0x12}, {"2", 0x13}, {"3", 0x14}, {"4", 0x15},
            {"6", 0x16}, {"5", 0x17}, {"=", 0x18}, {"9", 0x19}, {"7", 0x1A}, {"-", 0x1B}, {"8", 0x1C},
            {"0", 0x1D}, {"]", 0x1E}, {"o", 0x1F}, {"u", 0x20}, {"[", 0x21}, {"i", 0x22}, {"p", 0x23},
            {"l", 0x25}, {"j", 0x26}, {"'", 0x27}, {"k", 0x28}, {";", 0x29}, {"\\", 0x2A}, {",", 0x2B},
            {"/", 0x2C}, {"n", 0x2D}, {"m", 0x2E}, {".", 0x2F}, {"`", 0x32},
            {"return", 0x24}, {"enter", 0x24}, {"tab", 0x30}, {"space", 0x31}, {"spacebar", 0x31},
            {"delete", 0x33}, {"backspace", 0x33}, {"escape", 0x35}, {"esc", 0x35},
            {"forward delete", 0x75}, {"home", 0x73}, {"end", 0x77}, {"page up", 0x74}, {"page down", 0x79},
            {"left", 0x7B}, {"right", 0x7C}, {"down", 0x7D}, {"up", 0x7E},
            {"left arrow", 0x7B}, {"right arrow", 0x7C}, {"down arrow", 0x7D}, {"up arrow", 0x7E},
            {"f1", 0x7A}, {"f2", 0x78}, {"f3", 0x63}, {"f4", 0x76}, {"f5", 0x60}, {"f6", 0x61},
            {"f7", 0x62}, {"f8", 0x64}, {"f9", 0x65}, {"f10", 0x6D}, {"f11", 0x67}, {"f12", 0x6F},
        };
        for (const auto &[n, code] : fixed)
            t.insert(QString::fromLatin1(n), code);
        return t;
    }();
    // Lookup is exact and case-sensitive, so callers must pass the lower-case, single-space form
    // that parse produces.
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<KeyboardKey> KeyboardKey::parse(const QString &s)
{
    QString t = s.toLower();
    // Removing "key" lets "return key" name the key "return".
    t.remove(QStringLiteral("key"));
    const QStringList words = t.trimmed().split(u' ', Qt::SkipEmptyParts);
    quint64 modifiers = 0;
    QStringList nameWords;
    // Modifier words may come in any order and may repeat; a repeat ORs the same bit again. Every
    // other word joins the name, so "left arrow" stays two words.
    for (const QString &w : words) {
        if (w == u"command" || w == u"cmd")
            modifiers |= KeyboardModifierCommand;
        else if (w == u"shift")
            modifiers |= KeyboardModifierShift;
        else if (w == u"option" || w == u"alt")
            modifiers |= KeyboardModifierOption;
        else if (w == u"control" || w == u"ctrl")
            modifiers |= KeyboardModifierControl;
        else
            nameWords << w;
    }
    const QString name = nameWords.join(u' ');
    // Text made only of modifiers, such as "command shift", gives no key.
    if (name.isEmpty())
        return std::nullopt;

    // Shown in the macOS menu order: Control, Option, Shift, Command.
    QStringList shown;
    // Trace: "cmd shift 4" sets Command and Shift with name "4", and it displays as
    // "Shift+Command+4" because Shift is appended before Command here.
    if (modifiers & KeyboardModifierControl)
        shown << QStringLiteral("Control");
    if (modifiers & KeyboardModifierOption)
        shown << QStringLiteral("Option");
    if (modifiers & KeyboardModifierShift)
        shown << QStringLiteral("Shift");
    if (modifiers & KeyboardModifierCommand)
        shown << QStringLiteral("Command");
    shown << name;

    KeyboardKey key;
    key.displayName = shown.join(u'+');
    // keyCode stays empty for names outside the table, yet the key is still returned with its
    // display name.
    key.keyCode = keyCodeForName(name);
    key.modifiers = modifiers;
    return key;
}
