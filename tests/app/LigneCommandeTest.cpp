/*
 * Checks how LigneCommande recognises command-line words: which arguments ask for sync or export
 * mode, the position of a word, and when help or version words apply. The cases are table-driven,
 * and on failure the joined arguments are printed.
 */
#include "app/LigneCommande.h"

#include <gtest/gtest.h>

#include <array>

namespace {

QStringList params(std::initializer_list<const char *> words)
{
    QStringList out;
    for (const char *w : words)
        out << QString::fromUtf8(w);
    return out;
}

} // namespace

TEST(LigneCommande, RecognisesModeWordsWithPrefixesAndCase)
{
    struct Case
    {
        QStringList args;
        bool synchro;
        bool exporter;
    };
    // Up to two leading dashes or a slash are accepted, and case and surrounding spaces are
    // ignored. A third dash or a longer word such as "exporter" rejects, and both modes can be
    // requested together.
    const std::array<Case, 9> cases = {{
        {params({"--SYNCHRO"}), true, false},
        {params({" synchro ", "ABCD1234"}), true, false},
        {params({"-Synchro"}), true, false},
        {params({"/export"}), false, true},
        {params({"--export"}), false, true},
        {params({"exporter"}), false, false},
        {params({"---synchro"}), false, false},
        {params({"synchro", "x", "--export"}), true, true},
        {params({}), false, false},
    }};
    for (const Case &c : cases) {
        EXPECT_EQ(LigneCommande::ModeSynchroCommandeDemande(c.args), c.synchro) << c.args.join(u' ').toStdString();
        EXPECT_EQ(LigneCommande::ModeExportCommandeDemande(c.args), c.exporter) << c.args.join(u' ').toStdString();
        // Silent mode is expected exactly when either mode word is present.
        EXPECT_EQ(LigneCommande::ModeCommandeSilencieuseDemandee(c.args), c.synchro || c.exporter);
    }
}

TEST(LigneCommande, PositionIsOneBasedAndFirstMatch)
{
    const QStringList args = params({"foo", "/EXPORT", "export"});
    // "/EXPORT" in second place matches despite its prefix and case, so positions count from 1 and
    // 0 means absent.
    EXPECT_EQ(LigneCommande::PositionParametreCommande(args, QStringLiteral("export")), 2);
    EXPECT_EQ(LigneCommande::PositionParametreCommande(args, QStringLiteral("synchro")), 0);
}

TEST(LigneCommande, HelpAndVersionWordsActOnlyWithoutAModeWord)
{
    using Mot = LigneCommande::MotInformation;
    struct Case
    {
        QStringList args;
        Mot mot;
    };
    // The first information word wins ("-v" before "--help" gives Version). Any mode word anywhere
    // cancels both help and version, and "--verbose" and "-help" are not recognised.
    const std::array<Case, 14> cases = { {
        { params({ "--version" }), Mot::Version },
        { params({ " -V " }), Mot::Version },
        { params({ "--HELP" }), Mot::Aide },
        { params({ "-h" }), Mot::Aide },
        { params({ "/?" }), Mot::Aide },
        { params({ "foo", "-v", "--help" }), Mot::Version },
        { params({ "exporter", "/?" }), Mot::Aide },
        { params({ "synchro", "ABCD1234", "-v" }), Mot::Aucun },
        { params({ "--synchro", "ABCD1234", "--help" }), Mot::Aucun },
        { params({ "-h", "synchro", "ABCD1234" }), Mot::Aucun },
        { params({ "synchro", "--version" }), Mot::Aucun },
        { params({ "export", "ABCD1234", "tous", "-", "-", "CSV", "/tmp/x", "NON", "/?" }), Mot::Aucun },
        { params({ "/export", "-v" }), Mot::Aucun },
        { params({ "--verbose", "-help" }), Mot::Aucun },
    } };
    for (const Case &c : cases)
        EXPECT_EQ(LigneCommande::MotInformationDemande(c.args), c.mot) << c.args.join(u' ').toStdString();
}
