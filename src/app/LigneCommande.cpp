/*
 * Finds the mode words synchro and export, and the help and version words, in the parameter list;
 * a mode word anywhere makes the help and version words inert.
 */
#include "app/LigneCommande.h"

namespace LigneCommande {

// Returns the 1-based position of the first parameter equal to the word, either bare or with a /,
// - or -- prefix, and 0 when it is absent: {"CODE8", " /Synchro"} with "synchro" gives 2, while
// "---synchro" matches nothing.
int PositionParametreCommande(const QStringList &AParams, const QString &AParam)
{
    const QString word = AParam.trimmed();
    for (qsizetype i = 0; i < AParams.size(); ++i) {
        const QString p = AParams.at(i).trimmed();
        for (const QString &prefix : {QString(), QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("--")}) {
            if (p.compare(prefix + word, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

bool ModeSynchroCommandeDemande(const QStringList &AParams)
{
    return PositionParametreCommande(AParams, QStringLiteral("synchro")) > 0;
}

bool ModeExportCommandeDemande(const QStringList &AParams)
{
    return PositionParametreCommande(AParams, QStringLiteral("export")) > 0;
}

bool ModeCommandeSilencieuseDemandee(const QStringList &AParams)
{
    return ModeSynchroCommandeDemande(AParams) || ModeExportCommandeDemande(AParams);
}

MotInformation MotInformationDemande(const QStringList &AParams)
{
    if (ModeCommandeSilencieuseDemandee(AParams))
        return MotInformation::Aucun;
    // Unlike mode words, these must match exactly once lowered, with no prefix variants; the first
    // one in list order wins, so {"-h", "--version"} gives Aide.
    for (const QString &p : AParams) {
        const QString word = p.trimmed().toLower();
        if (word == QLatin1String("--version") || word == QLatin1String("-v"))
            return MotInformation::Version;
        if (word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("/?"))
            return MotInformation::Aide;
    }
    return MotInformation::Aucun;
}

} // namespace LigneCommande
