/*
 * Reports export progress through an optional display callback and lets the user cancel until
 * recording begins. A cancellation takes effect only at the next signal, where ExportAnnule is
 * thrown. SourceSuivie wraps a source so that each IBAN batch reports its account, while the batch
 * without IBAN only checks for cancellation.
 */
#include "export/SuiviExport.h"

#include "export/ExportAnnule.h"

SuiviExport::SuiviExport(Affichage AAffichage) : m_affichage(std::move(AAffichage))
{ }

QString SuiviExport::texteAnnulation()
{
    return QStringLiteral("Export annule : aucun fichier livre, aucune ligne marquee exportee.");
}

void SuiviExport::signaler()
{
    if (m_affichage)
        m_affichage(m_etat);
    // The state is shown before the throw, so the display sees the last step reached.
    if (m_annule)
        throw ExportAnnule(texteAnnulation());
}

void SuiviExport::compte(const QString &ACompte)
{
    m_etat.etape = Etape::Compte;
    ++m_etat.numero;
    m_etat.compte = ACompte;
    signaler();
}

void SuiviExport::enregistrement(const QStringList &AAvertissements)
{
    m_etat.etape = Etape::Enregistrement;
    m_etat.compte.clear();
    m_etat.avertissements = AAvertissements;
    signaler();
    // This is set after signaler, so a cancellation requested earlier still throws here. After it,
    // annuler returns false.
    m_enregistrement = true;
}

bool SuiviExport::annuler()
{
    if (m_enregistrement)
        return false;
    m_annule = true;
    return true;
}

SourceLignes SourceSuivie(SourceLignes ASource, SuiviExport &ASuivi)
{
    return [source = std::move(ASource), &ASuivi](const LotLignes &ALot) {
        source([&](const std::vector<ExportLine> &ALignes) {
            if (ALignes.empty())
                return;
            const QString iban = ALignes.front().iban.trimmed();
            if (iban.isEmpty()) {
                // The batch without IBAN is not counted in numero.
                if (ASuivi.annule())
                    throw ExportAnnule(SuiviExport::texteAnnulation());
            } else {
                ASuivi.compte(iban);
            }
            ALot(ALignes);
        });
    };
}
