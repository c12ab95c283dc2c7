#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// Every enumeration with raw string values specialises EnumInfo once with its
// table, in declaration order. toString/fromString/allCases read that table,
// so a raw value is written in exactly one place.
template <typename E>
struct EnumInfo;

// Only enumerations with a raw-value table take part, so these names never
// compete with other toString overloads (QTest's, for one).
template <typename E>
concept RawValueEnum = std::is_enum_v<E> && requires { EnumInfo<E>::values; };

template <RawValueEnum E>
QString toString(E value)
{
    for (const auto &[v, raw] : EnumInfo<E>::values) {
        if (v == value)
            return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    return {};
}

// Exact, case-sensitive match of the raw value.
template <RawValueEnum E>
std::optional<E> fromString(QStringView text)
{
    for (const auto &[v, raw] : EnumInfo<E>::values) {
        if (text == QLatin1StringView(raw.data(), qsizetype(raw.size())))
            return v;
    }
    return std::nullopt;
}

template <RawValueEnum E>
auto allCases()
{
    std::array<E, EnumInfo<E>::values.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = EnumInfo<E>::values[i].first;
    return out;
}

#define KELVOPS_ENUM_INFO(Enum, ...)                                                        \
    template <>                                                                             \
    struct EnumInfo<Enum> {                                                                 \
        static constexpr auto values = std::to_array<std::pair<Enum, std::string_view>>({__VA_ARGS__}); \
    };
