// Opens the statements and cards windows offscreen on an installation (TRESOLINE_HOME)
// as a level-9 user would, through the windows' own code, and prints one JSON object:
// the seconds and resident MiB of each step. Not a test: figures only. The windows read
// their selection a few accounts at a time: "premieres_lignes" is the time until the
// grid shows lines, "tous_comptes" and "sans_compte" the time until it holds them all.
#include "cards/ui/FormCartesBancairesModal.h"
#include "common/Configuration.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "db/NiveauAcces.h"
#include "export/ui/FenetreEcritures.h"
#include "export/ui/FormRelevesBancairesModal.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextStream>

#include <ctime>
#include <functional>
#include <memory>

namespace {

double residentMiB(const char *AChamp)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray champ(AChamp);
    for (const QByteArray &ligne : status.readAll().split('\n')) {
        if (ligne.startsWith(champ))
            return ligne.mid(champ.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The peak of the next step alone.
void remettrePic()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double secondes(const std::function<void()> &AEtape)
{
    QElapsedTimer chrono;
    chrono.start();
    AEtape();
    return chrono.nsecsElapsed() / 1e9;
}

void attendre(int AMs)
{
    QElapsedTimer chrono;
    chrono.start();
    while (chrono.elapsed() < AMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Processor seconds of the whole process (every thread) or of the calling thread: on a
// machine shared with other work the wall times grow, these do not.
double processeur(clockid_t AHorloge)
{
    timespec t{};
    clock_gettime(AHorloge, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int lignesVisibles(FenetreEcritures &AFenetre)
{
    return AFenetre.detail()->model() ? AFenetre.detail()->model()->rowCount() : 0;
}

// With TRESOLINE_BENCH_EXPORT_FENETRE set to a folder: the window's "Export CSV" of every
// account selected, as a user clicks it (progress window included), into that folder.
// Off by default: it stamps the lines of the installation it runs on.
void mesurerExportCsv(FenetreEcritures &AFenetre, QJsonObject &AFigures)
{
    const QString dossier = qEnvironmentVariable("TRESOLINE_BENCH_EXPORT_FENETRE");
    auto *repertoire = AFenetre.findChild<QLineEdit *>(QStringLiteral("EditRepertoire"));
    auto *bouton = AFenetre.findChild<QPushButton *>(QStringLiteral("BtnExportCSV"));
    if (dossier.isEmpty() || !repertoire || !bouton)
        return;
    repertoire->setText(dossier);
    const double avant = residentMiB("VmRSS:");
    remettrePic();
    AFigures[QStringLiteral("export_csv_tous_comptes_s")] = secondes([&] { bouton->click(); });
    AFigures[QStringLiteral("export_csv_pic_au_dessus_mib")] = residentMiB("VmHWM:") - avant;
    AFigures[QStringLiteral("export_csv_fichiers")]
        = static_cast<int>(QDir(dossier).entryList(QDir::Files).size());
}

void attendreChargement(FenetreEcritures &AFenetre)
{
    while (!AFenetre.chargementTermine())
        QApplication::processEvents();
}

QString texteChargement(FenetreEcritures &AFenetre)
{
    const auto *label = AFenetre.findChild<QLabel *>(QStringLiteral("LabelChargement"));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentUserDialogs dialogs;
    DataModule dm(Configuration::fromEnvironment());
    dm.setDialogs(&dialogs);
    const QString erreur = dm.DataModuleCreate();
    if (!erreur.isEmpty()) {
        QTextStream(stderr) << erreur << Qt::endl;
        return 1;
    }
    dm.session().ouvrir({ 0, QStringLiteral("BENCH"), QStringLiteral("Benchmark"), NiveauAcces::Administration,
                          QStringLiteral("SYSTEM") });

    QJsonObject figures;
    figures[QStringLiteral("rss_depart_mib")] = residentMiB("VmRSS:");

    auto fenetre = std::make_unique<FenetreEcritures>(dm, TFormRelevesBancairesModal::Genre(), nullptr);
    fenetre->resize(1366, 768);
    figures[QStringLiteral("releves_ouverture_s")] = secondes([&] {
        fenetre->Initialiser(QString(), false);
        fenetre->show();
        while (!fenetre->ouverte())
            QApplication::processEvents();
    });
    // Every account, every line not yet exported.
    auto *choix = fenetre->findChild<QComboBox *>(TFormRelevesBancairesModal::Genre().nomChoix);
    if (choix)
        choix->setCurrentIndex(0);
    remettrePic();
    QElapsedTimer chrono;
    chrono.start();
    const double processusAvant = processeur(CLOCK_PROCESS_CPUTIME_ID);
    const double filAvant = processeur(CLOCK_THREAD_CPUTIME_ID);
    fenetre->BtnGoClick();
    QApplication::processEvents();
    figures[QStringLiteral("releves_premieres_lignes_s")] = chrono.nsecsElapsed() / 1e9;
    figures[QStringLiteral("releves_premieres_lignes")] = lignesVisibles(*fenetre);
    // The count as the user reads it once the selection is counted.
    while (!fenetre->chargementTermine() && !texteChargement(*fenetre).contains(QLatin1Char('/')))
        QApplication::processEvents();
    figures[QStringLiteral("releves_compte_affiche")] = texteChargement(*fenetre);
    figures[QStringLiteral("releves_compte_affiche_s")] = chrono.nsecsElapsed() / 1e9;
    attendreChargement(*fenetre);
    figures[QStringLiteral("releves_tous_comptes_s")] = chrono.nsecsElapsed() / 1e9;
    figures[QStringLiteral("releves_tous_comptes_cpu_processus_s")] = processeur(CLOCK_PROCESS_CPUTIME_ID) - processusAvant;
    figures[QStringLiteral("releves_tous_comptes_cpu_fenetre_s")] = processeur(CLOCK_THREAD_CPUTIME_ID) - filAvant;
    figures[QStringLiteral("releves_lignes")] = lignesVisibles(*fenetre);
    figures[QStringLiteral("releves_rss_affiche_mib")] = residentMiB("VmRSS:");
    figures[QStringLiteral("releves_pic_chargement_mib")] = residentMiB("VmHWM:");

    // "URSSAF" typed in the label filter, one key at a time: the longest answer to a key,
    // then the time from the last key until the grid shows the filtered lines.
    if (auto *libelle = fenetre->findChild<QLineEdit *>(QStringLiteral("EditFiltreLibelle"))) {
        const int avant = lignesVisibles(*fenetre);
        double pire = 0;
        QString texte;
        for (const QChar c : QStringLiteral("URSSAF")) {
            texte += c;
            pire = std::max(pire, secondes([&] {
                               libelle->setText(texte);
                               QApplication::processEvents();
                           }));
        }
        figures[QStringLiteral("filtre_touche_max_s")] = pire;
        figures[QStringLiteral("filtre_applique_s")] = secondes([&] {
            QElapsedTimer limite;
            limite.start();
            while (lignesVisibles(*fenetre) == avant && limite.elapsed() < 3000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        figures[QStringLiteral("filtre_lignes")] = lignesVisibles(*fenetre);
        libelle->clear();
        attendre(600);
    }

    mesurerExportCsv(*fenetre, figures);

    fenetre->close();
    fenetre.reset();
    QApplication::processEvents();
    figures[QStringLiteral("releves_rss_apres_fermeture_mib")] = residentMiB("VmRSS:");

    auto cartes = std::make_unique<FenetreEcritures>(dm, TFormCartesBancairesModal::Genre(), nullptr);
    cartes->resize(1366, 768);
    cartes->Initialiser(QString(), false);
    cartes->show();
    const double cartesAvant = processeur(CLOCK_THREAD_CPUTIME_ID);
    figures[QStringLiteral("cartes_sans_compte_s")] = secondes([&] {
        while (!cartes->ouverte())
            QApplication::processEvents();
        cartes->BtnGoClick();
        QApplication::processEvents();
        attendreChargement(*cartes);
    });
    figures[QStringLiteral("cartes_sans_compte_cpu_fenetre_s")] = processeur(CLOCK_THREAD_CPUTIME_ID) - cartesAvant;
    figures[QStringLiteral("cartes_lignes")] = lignesVisibles(*cartes);
    cartes.reset();

    figures[QStringLiteral("pic_processus_mib")] = residentMiB("VmHWM:");
    QTextStream(stdout) << QJsonDocument(figures).toJson(QJsonDocument::Compact) << Qt::endl;
    return 0;
}
