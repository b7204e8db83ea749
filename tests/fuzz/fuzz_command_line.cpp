// The command line: mode words (LigneCommande) and the unattended export's parameters
// (CommandeExport), one parameter per input line. Parameters read are what the export
// needs: a normalised IBAN of letters and digits, real dates in dd/MM/yyyy, CSV or OFX,
// EXPORT or REEXPORT; a refusal always says why.
#include "FuzzHome.h"
#include "app/CommandeExport.h"
#include "app/LigneCommande.h"
#include "common/FrenchFormat.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// An empty date passes, so a date parameter left unset is accepted.
void verifierDate(const QString &ADate)
{
    fuzzVerifier(ADate.isEmpty() || FrenchFormat::parseDisplayDate(ADate).isValid(), "fuzz_command_line",
                 QStringLiteral("date kept that is not one: ") + ADate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString texte
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Splitting keeps empty parameters, including a trailing one when the input ends with a
    // newline.
    const QStringList params = texte.split(QLatin1Char('\n'));

    (void)LigneCommande::PositionParametreCommande(params, QStringLiteral("export"));
    const bool synchro = LigneCommande::ModeSynchroCommandeDemande(params);
    const bool exporter = LigneCommande::ModeExportCommandeDemande(params);
    (void)LigneCommande::ModeCommandeSilencieuseDemandee(params);
    const LigneCommande::MotInformation info = LigneCommande::MotInformationDemande(params);
    // Property checked: when a sync or export mode word is found, no help or version word may be
    // reported as well.
    fuzzVerifier(!(synchro || exporter) || info == LigneCommande::MotInformation::Aucun, "fuzz_command_line",
                 QStringLiteral("help or version word beside a mode word"));

    // Every line is tried as a date, not just the date positions. Whatever NormaliserDate accepts
    // from arbitrary text must be a real date.
    for (const QString &p : params) {
        QString date;
        if (CommandeExport::NormaliserDate(p, date))
            verifierDate(date);
    }

    ParametresExportCommande lus;
    QString erreur;
    const bool ok = CommandeExport::LireParametresExportCommande(params, lus, erreur);
    // On refusal, the only property checked is that the error text is not empty.
    if (!ok) {
        fuzzVerifier(!erreur.isEmpty(), "fuzz_command_line", QStringLiteral("refused without a reason"));
        return 0;
    }
    // Static, so the pattern is compiled once for all inputs. The * also accepts an empty IBAN.
    static const QRegularExpression iban(QStringLiteral("^[A-Z0-9]*$"));
    fuzzVerifier(iban.match(lus.iban).hasMatch(), "fuzz_command_line",
                 QStringLiteral("IBAN kept: ") + lus.iban);
    // Either date may be empty; when present, it must parse as a real date.
    verifierDate(lus.dateDebutFR);
    verifierDate(lus.dateFinFR);
    fuzzVerifier(lus.format == QStringLiteral("CSV") || lus.format == QStringLiteral("OFX"),
                 "fuzz_command_line", QStringLiteral("format kept: ") + lus.format);
    fuzzVerifier(lus.typeExport == QStringLiteral("EXPORT") || lus.typeExport == QStringLiteral("REEXPORT"),
                 "fuzz_command_line", QStringLiteral("type kept: ") + lus.typeExport);
    return 0;
}
