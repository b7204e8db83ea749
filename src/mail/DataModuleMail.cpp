/*
 * Sends the link and synchronisation mails through OKMail for a DataModule, passing it as the
 * connection along with a log callback that records each outcome through its LogOperation. The
 * error text OKMail fills in is dropped, so callers get only the success flag.
 */
#include "mail/DataModuleMail.h"

#include "db/DataModule.h"
#include "mail/OKMail.h"

MailLogProc DataModuleMail::JournalDe(DataModule &ADataModule)
{
    // The callback holds a reference to the data module, so it must not be called once that module
    // is destroyed.
    return [&ADataModule](const QString &AOperation, const QString &AMessage, const QString &AResultat,
                          const QString &ASource) {
        ADataModule.LogOperation(AOperation, AMessage, AResultat, ASource);
    };
}

bool DataModuleMail::EnvoyerMailLienBridge(DataModule &ADataModule, const QString &AEmailClient,
                                           const QString &ANomClient, const QString &ALienBridge)
{
    // Receives OKMail's error text, which goes no further than this call.
    QString erreur;
    return OKMail::EnvoyerMailLienBridge(ADataModule, AEmailClient, ANomClient, ALienBridge, erreur,
                                         JournalDe(ADataModule));
}

bool DataModuleMail::EnvoyerRapportSynchronisation(DataModule &ADataModule, bool ASucces, int ANbEcritures,
                                                   const QDateTime &ADebutSync, const QDateTime &AFinSync,
                                                   const QString &ADetail,
                                                   const QString &AAlertesConsentement,
                                                   const QString &ASectionsEcritures)
{
    QString erreur;
    return OKMail::EnvoyerRapportSynchronisation(ADataModule, ASucces, ANbEcritures, ADebutSync, AFinSync,
                                                 ADetail, AAlertesConsentement, erreur,
                                                 JournalDe(ADataModule), ASectionsEcritures);
}
