/*
 * Starts the count when it is built: the background reader calls the lambda with a way to open a
 * cursor, and the first column of the first row is stored atomically for resultat().
 */
#include "db/ComptageEnFond.h"

#include "db/Curseur.h"
#include "db/DbError.h"
#include "db/LectureEnFond.h"

ComptageEnFond::ComptageEnFond(const QSqlDatabase &ADb, const QString &ASql, Liens ALiens)
{
    // With no background reader, no thread starts and resultat() stays at -1.
    if (!LectureEnFond::possible(ADb))
        return;
    m_fil = std::make_unique<LectureEnFond>(
        ADb, [this, sql = ASql, liens = std::move(ALiens)](const LectureEnFond::Ouvrir &AOuvrir) {
            if (!AOuvrir)
                return;
            try {
                const std::unique_ptr<Curseur> compte = AOuvrir(sql);
                for (const auto &[nom, valeur] : liens)
                    compte->lier(nom.constData(), valeur);
                if (compte->suivante())
                    m_resultat.store(compte->entier(0));
            } catch (const DbError &) {
                // Interrupted, or the server went away: the window shows no total.
            }
        });
}

ComptageEnFond::~ComptageEnFond() = default;
