/*
 * Builds and serialises the records sent to the plug-in. fromPayload gives each record a fresh
 * request identifier from newRequestID and takes its action from the payload. jsonString writes
 * the payload as compact JSON, adding request_id and action when the payload lacks them. It also
 * writes any set optional text, value, relative or type field in place of the payload's own key.
 * Payloads whose values are all scalars are written by hand through the helpers in the anonymous
 * namespace; nested ones go through QJsonDocument; a non-finite number yields no message.
 */
#include "photoshopplugincommand.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

#include <cstring>

#include <QLocale>

#include <cmath>

QString PhotoshopPluginCommand::newRequestID()
{
    // A version-4 UUID in canonical upper-case form, from the process-wide
    // generator (seeded from the system once): request identifiers must be
    // unique, not secret, and this sits on the path of every command.
    quint64 words[2];
    // The two 64-bit words supply all 16 bytes of the identifier.
    QRandomGenerator::global()->fillRange(words);
    uchar bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // Byte 6's high nibble becomes 4 (version) and byte 8's top two bits become 10 (variant); e.g.
    // 0xE7 at byte 8 becomes 0xA7.
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    // 36 characters: 32 hex digits plus four dashes.
    QString id(36, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(id.data());
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0x0F];
    }
    return id;
}

PhotoshopPluginCommand PhotoshopPluginCommand::fromPayload(const QJsonObject &payload)
{
    PhotoshopPluginCommand c;
    c.requestID = newRequestID();
    const QJsonValue action = payload.value(QStringLiteral("action"));
    // A missing or non-string action leaves the action empty, but the payload is kept whole.
    c.action = action.isString() ? action.toString() : QString();
    c.payload = payload;
    return c;
}

namespace {

void appendJsonString(QString &out, QStringView text)
{
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1StringView("\\\""); break;
        case u'\\': out += QLatin1StringView("\\\\"); break;
        case u'\n': out += QLatin1StringView("\\n"); break;
        case u'\r': out += QLatin1StringView("\\r"); break;
        case u'\t': out += QLatin1StringView("\\t"); break;
        case u'\b': out += QLatin1StringView("\\b"); break;
        case u'\f': out += QLatin1StringView("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

// False for values JSON cannot carry (NaN, infinity) and for nested values,
// which the caller then leaves to QJsonDocument.
bool appendJsonScalar(QString &out, const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        appendJsonString(out, v.toString());
        return true;
    case QJsonValue::Bool:
        out += v.toBool() ? QLatin1StringView("true") : QLatin1StringView("false");
        return true;
    case QJsonValue::Null:
        out += QLatin1StringView("null");
        return true;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return false;
        // Whole numbers below 2^53 print as integers (3.0 gives "3"); others use the shortest form
        // that reads back the same (0.1 gives "0.1").
        if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            out += QString::number(qint64(d));
        else
            out += QString::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<QString> PhotoshopPluginCommand::jsonString() const
{
    // True for keys whose payload value is replaced by a set optional field; those payload values
    // are neither checked nor written.
    auto overridden = [this](const QString &key) {
        return (text && key == QLatin1StringView("text")) || (value && key == QLatin1StringView("value"))
            || (relative && key == QLatin1StringView("relative")) || (type && key == QLatin1StringView("type"));
    };
    // JSON has no NaN or infinity (Qt would quietly write null); nested values
    // are left to QJsonDocument below.
    bool nested = false;
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        if (overridden(it.key()))
            continue;
        if (it->isDouble() && !std::isfinite(it->toDouble()))
            return std::nullopt;
        nested = nested || it->isArray() || it->isObject();
    }
    if (value && !std::isfinite(*value))
        return std::nullopt;

    // Here the set optional fields overwrite payload keys, while request_id and action are added
    // only when absent.
    if (nested) {
        QJsonObject o = payload;
        if (!o.contains(QStringLiteral("request_id")))
            o.insert(QStringLiteral("request_id"), requestID);
        if (!o.contains(QStringLiteral("action")))
            o.insert(QStringLiteral("action"), action);
        if (text)
            o.insert(QStringLiteral("text"), *text);
        if (value)
            o.insert(QStringLiteral("value"), *value);
        if (relative)
            o.insert(QStringLiteral("relative"), *relative);
        if (type)
            o.insert(QStringLiteral("type"), *type);
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // The common case, every value a scalar, is written directly: it is on
    // the path of every command and QJsonDocument costs several times more.
    QString out;
    // A size guess to avoid regrowing the buffer.
    out.reserve(128 + payload.size() * 32);
    out += u'{';
    bool first = true;
    auto member = [&out, &first](QStringView key, const QJsonValue &v) {
        if (!first)
            out += u',';
        first = false;
        appendJsonString(out, key);
        out += u':';
        // The result is not checked: the scan above already turned away non-finite numbers and
        // nested values, and value was checked separately.
        appendJsonScalar(out, v);
    };
    // A payload's own request_id or action wins over the generated one.
    if (!payload.contains(QLatin1StringView("request_id")))
        member(u"request_id", requestID);
    if (!payload.contains(QLatin1StringView("action")))
        member(u"action", action);
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        if (!overridden(it.key()))
            member(it.key(), *it);
    }
    // The optional fields come last; overridden() kept their keys out of the loop, so each key
    // appears once.
    if (text)
        member(u"text", *text);
    if (value)
        member(u"value", *value);
    if (relative)
        member(u"relative", *relative);
    if (type)
        member(u"type", *type);
    out += u'}';
    return out;
}
