/*
 * Drives CreationLienBridge::EnvoyerLienConnexion against a simulated Bridge server and a local
 * SMTP relay, with FakeMainWindow standing in for the main window. Once rights and the other
 * preconditions pass, a call gets the owner from the window and posts a connect session. It then
 * extracts the link from the answer, mails it and records the send in T_ENVOIS_LIENS_BRIDGE. The
 * tests check each step's traces, request, mail, row and shown dialog. The failure cases show
 * where the sequence stops: refused rights, preconditions and SMTP settings stop before any
 * session. A Bridge error leaves no row, while a missing link or a failed mail leaves an ECHEC
 * row.
 */
#include "app/CreationLienBridge.h"

#include "bridge/BridgeTransport.h"
#include "company/BridgeProprietaires.h"
#include "company/LienBridgeVue.h"
#include "company/QStringPrinter.h"
#include "db/SqlQuery.h"
#include "support/BridgeSimTest.h"
#include "support/ScriptedDialogs.h"
#include "support/SessionSous.h"
#include "support/SmtpRelay.h"

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Resultat = CreationLienBridge::Resultat;

namespace {

// The main window as the link creation sees it: panes, token field, selected
// account, the owners window (saving the prepared entry, as "Selectionner" does)
// and the inactivity timer.
class FakeMainWindow final : public LienBridgeVue
{
public:
    // Keeps the data module so selectionnerProprietaire can save the chosen owner as the real
    // owners window would.
    explicit FakeMainWindow(DataModule &dm) : m_dm(dm) {}

    // Counts clears so a test can tell whether the run got as far as resetting the panes; json is
    // cleared along with the traces.
    void viderTraces() override
    {
        traces.clear();
        json.clear();
        ++cleared;
    }
    void tracer(const QString &ligne) override { traces << ligne; }
    void afficherJson(const QString &texte) override { json = texte; }
    QString tokenBridge() const override { return token; }
    CompteSelectionne compteSelectionne() const override { return compte; }
    // Records the defaults offered, which the tests compare with the account's client name and
    // contact email; with owner reset it acts as a cancelled window and returns false.
    bool selectionnerProprietaire(const QString &defaultNom, const QString &defaultEmail, Proprietaire &choix) override
    {
        proposed = {defaultNom, defaultEmail};
        if (!owner)
            return false;
        QString message;
        // Saving fills choix, including the id that the send row records and the tests check to be
        // positive.
        return BridgeProprietaires::SauverCourant(m_dm, *owner, choix, message);
    }
    void suspendreInactivite() override { ++suspended; }
    void reprendreInactivite() override { ++resumed; }

    QStringList traces;
    QString json;
    QString token;
    CompteSelectionne compte;
    // The owner this window returns by default; its id is 0 here, yet the recorded send holds a
    // positive id, so the id comes from the save.
    std::optional<Proprietaire> owner = Proprietaire{0, u"SARL Duval"_s, u"compta@duval.fr"_s, {}, {}};
    QStringList proposed;
    int cleared = 0;
    int suspended = 0;
    int resumed = 0;

private:
    DataModule &m_dm;
};

// One row of T_ENVOIS_LIENS_BRIDGE, with fields in the order envois() selects them.
struct EnvoiLien
{
    int proprietaireId;
    QString email, lien, json, resultat, message;
};

} // namespace

class CreationLienBridgeTest : public BridgeSimTest
{
public:
    // One relay serves the whole suite; SetUp clears its mails and reconfigures it for each test.
    static void SetUpTestSuite() { s_relay = std::make_unique<SmtpRelay>(); }
    static void TearDownTestSuite() { s_relay.reset(); }

protected:
    void SetUp() override
    {
        BridgeSimTest::SetUp();
        // Stops the test with the relay's start error if it could not listen.
        ASSERT_TRUE(s_relay->running()) << s_relay->startError().toStdString();
        s_relay->clear();
        s_relay->configure(config());
        prepare();
    }
    void TearDown() override
    {
        // Every scripted answer must have been asked for, so a question that never came fails the
        // test.
        EXPECT_TRUE(dialogs.allAnswersUsed());
        // Detaches the dialogs so the data module keeps no pointer to this fixture's member.
        dm().setDialogs(nullptr);
    }

    void prepare()
    {
        dm().setDialogs(&dialogs);
        ouvrirSessionSous(dm(), u"ADMIN"_s);
        // Level 9 is required; BelowLevelNineIsRefusedAndLogged lowers it to 8.
        dm().session().changerDroits(9, dm().user_courant_droits());
        // Links the session user to the simulator's external user, whose token is fetched below.
        dm().session().lierUtilisateurBridge(sim.externalUserId());
        // The company name set here appears in the mail subject checked in
        // LinkIsCreatedMailedAndRecorded.
        SqlQuery::run(dm().UnConnection_dossier(), u"UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = 'Cabinet "
                                                   "Bréhat', email = 'compta@cabinet-brehat.fr'"_s);
        window = std::make_unique<FakeMainWindow>(dm());
        // The token is padded with spaces; the Authorization header must carry it trimmed.
        window->token = u" "_s + BridgeTransport(dm()).ObtenirTokenBridge({}, sim.externalUserId()) + u" "_s;
        window->compte.banque_contact_email = u"contact@banque.fr"_s;
        // The padded client name must be offered trimmed as the owner's default name.
        window->compte.client_raison_sociale = u" SARL Duval "_s;
    }

    // Rows come in insertion order, so back() is the latest send.
    std::vector<EnvoiLien> envois()
    {
        std::vector<EnvoiLien> out;
        SqlQuery query(dm().UnConnection_dossier(), u"SELECT proprietaire_id, email, lien_bridge, json_reponse, "
                                                    "resultat, message FROM T_ENVOIS_LIENS_BRIDGE ORDER BY envoi_id"_s);
        query.exec();
        while (query.next())
            out.push_back({query.value(0).toInt(), query.text(1), query.text(2), query.text(3), query.text(4),
                           query.text(5)});
        return out;
    }
    // The URL of the latest session the simulator created, or empty when there is none.
    QString sessionUrl() const
    {
        const auto sessions = sim.connectSessions();
        return sessions.empty() ? QString() : QString::fromStdString(sessions.back().url);
    }
    QStringList shownTexts() const { return dialogs.texts(); }

    SmtpRelay &relay() { return *s_relay; }

    ScriptedDialogs dialogs;
    std::unique_ptr<FakeMainWindow> window;

private:
    static inline std::unique_ptr<SmtpRelay> s_relay;
};

TEST_F(CreationLienBridgeTest, LinkIsCreatedMailedAndRecorded)
{
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::Envoye);

    // The defaults offered are the trimmed client name and the bank contact email; the session
    // itself uses the saved owner's email.
    EXPECT_EQ(window->proposed, (QStringList{u"SARL Duval"_s, u"contact@banque.fr"_s}));
    const auto sessions = sim.connectSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].userEmail, "compta@duval.fr");
    const QString link = sessionUrl();
    const auto requests = sim.requestsTo(CreationLienBridge::CheminSession().toStdString());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // A plain send posts only user_email; a renewal adds item_id and possibly
    // force_reauthentication.
    EXPECT_EQ(requests[0].body, R"({"user_email":"compta@duval.fr"})");
    // Looks a header up case-insensitively, as HTTP header names are; an absent header gives an
    // empty string.
    const auto header = [&](const std::string &name) {
        for (const auto &[key, value] : requests[0].headers) {
            if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::string();
    };
    EXPECT_EQ(header("Authorization"), "Bearer " + window->token.trimmed().toStdString());
    EXPECT_EQ(header("content-type"), "application/json");
    EXPECT_EQ(header("Bridge-Version"), "2025-01-15");

    const std::vector<SmtpRelayMail> mails = relay().messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rcptTos, QStringList{u"compta@duval.fr"_s});
    EXPECT_EQ(mails[0].subject, u"Lien d'autorisation bancaire - Cabinet Bréhat"_s);
    // The link stands alone on its line, between CR LF pairs.
    EXPECT_TRUE(mails[0].body.contains(u"\r\n"_s + link + u"\r\n"_s)) << mails[0].body.toStdString();

    const std::vector<EnvoiLien> rows = envois();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].proprietaireId, 0);
    EXPECT_EQ(rows[0].email, u"compta@duval.fr"_s);
    EXPECT_EQ(rows[0].lien, link);
    EXPECT_EQ(rows[0].resultat, u"OK"_s);
    EXPECT_EQ(rows[0].message, u"Lien Bridge envoye par mail a compta@duval.fr"_s);
    EXPECT_TRUE(rows[0].json.contains(u"\"id\""_s));
    EXPECT_TRUE(rows[0].json.contains(u"\n"_s)); // indented
    // The pane shows the same indented JSON that is stored in the row.
    EXPECT_EQ(window->json, rows[0].json);

    // Four traces in order: who the session is for, the status, the link and the mail.
    EXPECT_EQ(window->traces, (QStringList{u"Creation session Bridge pour : SARL Duval <compta@duval.fr>"_s,
                                           u"response status code = 201"_s, u"Lien Bridge recupere : "_s + link,
                                           u"Lien Bridge envoye par mail a compta@duval.fr"_s}));
    EXPECT_EQ(shownTexts(), QStringList{u"Lien d'autorisation bancaire envoye a compta@duval.fr"_s});
    // The inactivity timer is suspended and resumed once around the exchange.
    EXPECT_EQ(window->suspended, 1);
    EXPECT_EQ(window->resumed, 1);
}

TEST_F(CreationLienBridgeTest, LinkFoundUnderAnyOfTheDocumentedMembers)
{
    // Each member the simulator can put the link under is found, and each time the row's link
    // matches the session URL.
    for (const char *member : {"redirect_url", "connect_url", "session.url", "resource.url"}) {
        sim.setConnectLinkMember(member);
        EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::Envoye) << member;
        ASSERT_FALSE(envois().empty());
        EXPECT_EQ(envois().back().lien, sessionUrl()) << member;
    }
    // The relay is cleared only in SetUp, so the four iterations leave four mails.
    EXPECT_EQ(relay().messages().size(), 4u);
}

TEST_F(CreationLienBridgeTest, AnswerWithoutALinkIsRecordedAsAFailure)
{
    // 'none' makes the simulator answer without any link member.
    sim.setConnectLinkMember("none");
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::LienIntrouvable);
    const std::vector<EnvoiLien> rows = envois();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].resultat, u"ECHEC"_s);
    // The row is still written, with an empty link and the JSON kept, and no mail goes out.
    EXPECT_TRUE(rows[0].lien.isEmpty());
    EXPECT_EQ(rows[0].message, u"Session Bridge creee, mais lien utilisateur introuvable dans le JSON."_s);
    EXPECT_TRUE(rows[0].json.contains(u"\"id\""_s));
    EXPECT_EQ(shownTexts(), QStringList{u"Session Bridge creee, mais lien utilisateur introuvable dans le JSON.\r\n"
                                        "Regarde Memo2 pour verifier le champ retourne par Bridge."_s});
    EXPECT_TRUE(relay().messages().empty());
}

TEST_F(CreationLienBridgeTest, MailFailureStillRecordsTheLink)
{
    // A wrong SMTP password makes the mail fail; the changed settings are used through a second
    // data module opened after the change, with its own window.
    config().smtpPassword = u"Mauvais-Secret-99"_s;
    std::unique_ptr<DataModule> other = openAnother();
    DataModule &second = *other;
    second.setDialogs(&dialogs);
    ouvrirSessionSous(second, u"ADMIN"_s);
    second.session().changerDroits(9, second.user_courant_droits());
    FakeMainWindow otherWindow(second);
    otherWindow.token = window->token;

    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(second, otherWindow), Resultat::MailEchoue);
    const std::vector<EnvoiLien> rows = envois();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].resultat, u"ECHEC"_s);
    // The created link is recorded even though it was never mailed.
    EXPECT_EQ(rows[0].lien, sessionUrl());
    EXPECT_EQ(rows[0].message, u"Session Bridge creee, mais echec envoi mail a compta@duval.fr"_s);
    EXPECT_EQ(shownTexts(), QStringList{u"Session Bridge creee, mais echec envoi mail a compta@duval.fr\r\nVerifie "
                                        "les parametres SMTP dans Uokmail / T_PARAMETRES_SMTP."_s});
    // The timer is resumed on this failure path too.
    EXPECT_EQ(otherWindow.suspended, 1);
    EXPECT_EQ(otherWindow.resumed, 1);
    second.setDialogs(nullptr);
}

TEST_F(CreationLienBridgeTest, BridgeErrorStatusLeavesOnlyTraceLines)
{
    // Status 400 on the session path: nothing is recorded, no dialog is shown, and the answer only
    // reaches the traces.
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/connect-sessions", 400));
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::EchecBridge);
    EXPECT_TRUE(envois().empty());
    EXPECT_TRUE(shownTexts().isEmpty());
    ASSERT_GE(window->traces.size(), 6);
    // After the first trace come the status in two spellings and the header heading; the body and
    // a readable summary with the error code close the list.
    EXPECT_EQ(window->traces.mid(1, 3), (QStringList{u"response status code = 400"_s, u"Response Status Code = 400"_s,
                                                    u"Response Header:"_s}));
    EXPECT_EQ(window->traces.at(window->traces.size() - 3), u"Response Body:"_s);
    EXPECT_EQ(window->traces.at(window->traces.size() - 2),
              u"{\"code\":\"bad_request\",\"message\":\"Simulated failure\"}"_s);
    EXPECT_EQ(window->traces.last(),
              u"Bridge a refuse la session de connexion (HTTP 400) : Simulated failure (code bad_request)"_s);
    EXPECT_TRUE(relay().messages().empty());
}

TEST_F(CreationLienBridgeTest, UnreachableBridgeLeavesOnlyTraceLines)
{
    config().bridgeUrl = u"http://bridge.example.invalid"_s; // plain http is refused off this machine
    std::unique_ptr<DataModule> other = openAnother();
    other->session().changerDroits(9, other->user_courant_droits());
    FakeMainWindow otherWindow(*other);
    otherWindow.token = u"jeton"_s;
    // The first trace names the connection failure, and the simulator never saw a session.
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(*other, otherWindow), Resultat::EchecBridge);
    ASSERT_FALSE(otherWindow.traces.isEmpty());
    EXPECT_TRUE(otherWindow.traces.first().startsWith(u"ConnectFailReason: "_s));
    EXPECT_TRUE(envois().empty());
    EXPECT_TRUE(sim.connectSessions().empty());
}

TEST_F(CreationLienBridgeTest, PreconditionsStopBeforeAnySession)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeMainWindow &)> change;
        QString trace;
        QString message;
    };
    // An owner cancel only traces, while a blank token only shows a dialog.
    const std::vector<Case> cases = {
        {"owner not chosen", [](FakeMainWindow &w) { w.owner.reset(); },
         u"Creation du lien Bridge annulee : proprietaire non selectionne."_s, {}},
        {"token missing", [](FakeMainWindow &w) { w.token = u"   "_s; }, {},
         u"Token Bridge manquant. Recupere d'abord le token Bridge avant de creer la session."_s},
    };
    for (const Case &c : cases) {
        // prepare() gives a fresh window, and a new ScriptedDialogs keeps each case's shown texts
        // apart.
        prepare();
        dialogs = ScriptedDialogs();
        c.change(*window);
        EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::Annule) << c.what;
        EXPECT_EQ(window->traces, c.trace.isEmpty() ? QStringList() : QStringList{c.trace}) << c.what;
        EXPECT_EQ(shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.what;
    }
    EXPECT_TRUE(sim.connectSessions().empty());
    EXPECT_TRUE(envois().empty());
}

TEST_F(CreationLienBridgeTest, InvalidSmtpSettingsStopBeforeAnySession)
{
    // An empty SMTP host is caught before any session; the trace and the dialog both end with the
    // validation detail.
    config().smtpHost.clear();
    std::unique_ptr<DataModule> other = openAnother();
    other->setDialogs(&dialogs);
    other->session().changerDroits(9, other->user_courant_droits());
    FakeMainWindow otherWindow(*other);
    otherWindow.token = window->token;
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(*other, otherWindow), Resultat::Annule);
    EXPECT_EQ(otherWindow.traces,
              QStringList{u"Creation du lien Bridge annulee : SMTP non configure ou non valide. SMTP_FIXE_HOST vide"_s});
    EXPECT_EQ(shownTexts(), QStringList{u"Parametrage SMTP non valide.\r\nAucune session Bridge n'a ete creee.\r\n"
                                        "SMTP_FIXE_HOST vide"_s});
    EXPECT_TRUE(sim.connectSessions().empty());
    other->setDialogs(nullptr);
}

TEST_F(CreationLienBridgeTest, BelowLevelNineIsRefusedAndLogged)
{
    // Rights drop to 8 before the session opens under COMPTA, whose name the refusal log carries.
    dm().session().changerDroits(8, dm().user_courant_droits());
    ouvrirSessionSous(dm(), u"COMPTA"_s);
    // A prior trace is left in place; cleared staying 0 shows the refusal comes before the panes
    // are reset.
    window->traces << u"trace precedente"_s;
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::Refuse);
    EXPECT_EQ(shownTexts(), QStringList{u"Demande de compte bancaire reservee au niveau 9 (administrateur)."_s});
    EXPECT_EQ(window->cleared, 0);
    // No owner was proposed, so the owners window was never opened.
    EXPECT_TRUE(window->proposed.isEmpty());
    EXPECT_EQ(SqlQuery::scalar(dm().UnConnection_dossier(),
                               u"SELECT operation || '|' || resultat || '|' || source || '|' || message FROM "
                               "T_LOG_OPERATIONS ORDER BY log_id DESC LIMIT 1"_s)
                  .toString(),
              u"DROITS|REFUSE|Form2|Tentative d'ajout de compte bancaire refusee pour COMPTA"_s);
    EXPECT_TRUE(sim.connectSessions().empty());
}

TEST(CreationLienBridgeRules, ProposedOwnerAndLinkExtraction)
{
    QString nom;
    QString email;
    // Fields are trimmed and a blank one gives way to the next: the first email field wins over
    // the second, and the blank name field gives way to the following one.
    CreationLienBridge::ProprietairePropose({u" c@client.fr "_s, u"b@banque.fr"_s, u"  "_s, u" Banque Contact "_s, {}}, nom,
                                            email);
    EXPECT_EQ(email, u"c@client.fr"_s);
    EXPECT_EQ(nom, u"Banque Contact"_s);

    // Order of preference: url, then redirect_url, connect_url, session.url and resource.url. A
    // blank value is skipped and values are trimmed. An unknown member, or text that is not JSON,
    // gives an empty link.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"url":" https://a ","redirect_url":"https://b"})", u"https://a"_s},
        {R"({"url":"  ","redirect_url":"https://b"})", u"https://b"_s},
        {R"({"connect_url":"https://c","session":{"url":"https://d"}})", u"https://c"_s},
        {R"({"session":{"url":"https://d"},"resource":{"url":"https://e"}})", u"https://d"_s},
        {R"({"resource":{"url":"https://e"}})", u"https://e"_s},
        {R"({"id":"x","link":"https://f"})", QString()},
        {"pas du json", QString()},
    };
    for (const auto &[answer, link] : cases)
        EXPECT_EQ(CreationLienBridge::ExtraireLien(answer), link) << answer.toStdString();
}

// The selected account's connection is renewed (same item, so same account and
// operation ids) when its consent ends within the alert days or it needs its holder,
// if the user says so; otherwise the link creates a new connection as before.
TEST_F(CreationLienBridgeTest, ARenewalLinkKeepsTheConnectionOfTheSelectedAccount)
{
    const QString iban = u"FR7610278060440002037450180"_s;
    // Each case gives the days to consent end, the stored status, the scripted answer and the
    // expected item_id and force_reauthentication. A consent 10 days away asks and 11 days away
    // does not, so the alert window ends at 10 here. A consent renewal forces reauthentication, a
    // status renewal does not, and 'non' sends a new connection.
    const struct
    {
        const char *nom;
        int finDansJours;
        std::optional<int> statut;
        std::optional<bool> reponse; // to the renewal question; empty: no question
        bool renouvele;
        bool force;
    } cas[] = {
        {"consentement dans 5 jours, oui", 5, std::nullopt, true, true, true},
        {"consentement expire, oui", -3, std::nullopt, true, true, true},
        {"consentement dans 10 jours, oui", 10, std::nullopt, true, true, true},
        {"connexion en 1010, oui", 90, 1010, true, true, false},
        {"identifiants refuses, oui", 90, 402, true, true, false},
        {"consentement dans 5 jours, non", 5, std::nullopt, false, false, false},
        {"consentement dans 11 jours", 11, std::nullopt, std::nullopt, false, false},
    };
    window->compte.iban = iban;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case starts from this one account, so the IBAN lookup finds the inserted row.
        SqlQuery::run(dm().UnConnection_dossier(), u"DELETE FROM T_COMPTES"_s);
        SqlQuery insert(dm().UnConnection_dossier(),
                        u"INSERT INTO T_COMPTES (iban, item_id_bridge, account_id_bridge, nom_banque, type_compte, "
                        "date_fin_consentement, connexion_statut) VALUES (:iban, '8100101', '41000101', "
                        "'Crédit Mutuel', 'checking', :fin, :statut)"_s);
        // A missing status is bound as a null integer, so connexion_statut is NULL rather than 0.
        insert.bind(u":iban"_s, iban)
            .bind(u":fin"_s, dm().now().date().addDays(c.finDansJours).toString(Qt::ISODate))
            .bind(u":statut"_s, c.statut ? QVariant(*c.statut) : QVariant(QMetaType::fromType<int>()))
            .exec();
        // An answer is scripted only when a question is expected; allAnswersUsed below fails if it
        // was never asked.
        if (c.reponse)
            dialogs.answerYesNo(*c.reponse);
        // Cleared per case so the mail and request checks see this case only.
        relay().clear();
        sim.clearRequests();

        EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(dm(), *window), Resultat::Envoye);
        EXPECT_TRUE(dialogs.allAnswersUsed());
        const auto requests = sim.requestsTo(CreationLienBridge::CheminSession().toStdString());
        ASSERT_EQ(requests.size(), 1u);
        nlohmann::json attendu = {{"user_email", "compta@duval.fr"}};
        // item_id is sent as a number, and force_reauthentication only when forced.
        if (c.renouvele)
            attendu["item_id"] = 8100101;
        if (c.force)
            attendu["force_reauthentication"] = true;
        EXPECT_EQ(nlohmann::json::parse(requests[0].body), attendu) << requests[0].body;
        const auto session = sim.connectSessions().back();
        EXPECT_EQ(session.itemId.has_value(), c.renouvele);
        EXPECT_EQ(session.forceReauthentication, c.force);

        const std::vector<SmtpRelayMail> mails = relay().messages();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_TRUE(mails[0].body.contains(sessionUrl())) << mails[0].body.toStdString();
        // The send message mentions the item only for a renewal.
        EXPECT_EQ(envois().back().message.contains(u"renouvellement de la connexion item 8100101"_s), c.renouvele)
            << envois().back().message.toStdString();
    }
}
