/*
 * Caches UTF-8 to QString conversions; once kMaxTextes texts are stored, new ones are still
 * converted but no longer kept.
 */
#include "bridge/TextesPartages.h"

#include <QByteArrayView>

QString TextesPartages::texte(std::string_view AUtf8)
{
    const auto it = m_textes.find(AUtf8);
    if (it != m_textes.end())
        return it->second;
    QString converti = QString::fromUtf8(QByteArrayView(AUtf8.data(), static_cast<qsizetype>(AUtf8.size())));
    if (m_textes.size() < kMaxTextes)
        m_textes.emplace(std::string(AUtf8), converti);
    return converti;
}
