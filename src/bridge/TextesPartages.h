#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// Texts that come back row after row in a walk over pages (dates, codes, account ids,
// labels), each converted once and shared by every row that holds it: a retrieved table
// then costs one copy of each distinct value instead of one per row. Bounded, so a walk
// of texts that never repeat keeps at most kMaxTextes of them.
class TextesPartages final
{
public:
    static constexpr std::size_t kMaxTextes = 8192;

    // The QString of the UTF-8 bytes, as QString::fromUtf8 gives it.
    QString texte(std::string_view AUtf8);

private:
    struct Hachage
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view AText) const noexcept
        {
            return std::hash<std::string_view>{}(AText);
        }
    };

    std::unordered_map<std::string, QString, Hachage, std::equal_to<>> m_textes;
};
