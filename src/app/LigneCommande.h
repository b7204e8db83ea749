#pragma once

#include <QString>
#include <QStringList>

// Reading of the command-line mode words. Parameters are compared trimmed and
// without regard to case; a mode word may carry a "/", "-" or "--" prefix.
// The list holds the parameters only (the program name excluded).
namespace LigneCommande {

int PositionParametreCommande(const QStringList &AParams, const QString &AParam);
bool ModeSynchroCommandeDemande(const QStringList &AParams);
bool ModeExportCommandeDemande(const QStringList &AParams);
bool ModeCommandeSilencieuseDemandee(const QStringList &AParams);

enum class MotInformation { Aucun, Aide, Version };

// The first help word ("--help", "-h", "/?") or version word ("--version", "-v")
// of a start without a mode word. Beside a mode word these are ordinary words the
// command ignores: a scheduled command must never turn into a help text that
// exits 0 without doing its job.
MotInformation MotInformationDemande(const QStringList &AParams);

} // namespace LigneCommande
