/*
 * Manages the user accounts of T_USERS. It covers salted, iterated SHA-256 password hashes, login
 * with failure counting and a temporary lock, and six-digit recovery codes kept only as a hash
 * with a nonce, expiry and attempt counter. It also rate-limits code requests and creates the
 * initial administrator. The database entry points first call EnsureSchema, which ensures the
 * table and flags one administrator as initial. Logins are looked up ignoring ASCII case,
 * preferring the exact spelling, through loginLookup and bindLogin. Recovery takes two calls:
 * CreerCodeRecuperation returns the plain code for the caller to send, and
 * AppliquerCodeRecuperation checks it, then sets the password through DefinirMotDePasse, which
 * also clears the reset fields. Events are written by Journaliser, which never throws.
 */
#include "security/MorvaneSecurityUsers.h"

#include "common/DayNumber.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include <array>

namespace {

// Flags at most one user as admin_initial. Among access level 9 or more with a non-empty hash,
// rows created or modified by SYSTEM come first, then the lowest user_id. The NOT EXISTS guard
// makes the statement do nothing once any row is flagged, so EnsureSchema can run it on every
// call.
const QString kMarkInitialAdmin = QStringLiteral(
    "UPDATE T_USERS SET admin_initial=1 WHERE user_id=(SELECT user_id FROM T_USERS WHERE niveau_acces>=9 "
    "AND COALESCE(password_hash,'')<>'' ORDER BY CASE WHEN UPPER(COALESCE(user_creation,''))='SYSTEM' OR "
    "UPPER(COALESCE(user_modification,''))='SYSTEM' THEN 0 ELSE 1 END, user_id LIMIT 1) AND NOT EXISTS "
    "(SELECT 1 FROM T_USERS WHERE COALESCE(admin_initial,0)=1)");

// Login lookups ignore ASCII case like SQLite's UPPER; when an old database holds
// logins that differ only by case, the row spelled exactly as typed wins, so each
// of them can still log in and recover on its own row.
QString loginLookup(const QString &columns)
{
    // Typed "Admin" with rows "ADMIN" (id 1) and "Admin" (id 2) gives id 2, because the exact
    // spelling sorts first. Typed "admin" matches neither exactly, so the lowest id, 1, wins.
    return QStringLiteral("SELECT ") + columns
        + QStringLiteral(" FROM T_USERS WHERE UPPER(user_login)=UPPER(:login) ORDER BY CASE WHEN "
                         "user_login=:exact THEN 0 ELSE 1 END, user_id LIMIT 1");
}

SqlQuery &bindLogin(SqlQuery &query, const QString &login)
{
    // Both placeholders get the same text. Every query built by loginLookup must be bound through
    // this helper.
    return query.bind(QStringLiteral(":login"), login).bind(QStringLiteral(":exact"), login);
}

QString asciiUpper(const QString &text)
{
    // Maps only a-z, like SQLite's built-in UPPER, so "é" stays as it is. Lookups, stored-hash
    // comparison and code hashing therefore agree on case.
    QString result = text;
    for (QChar &c : result) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return result;
}

bool isAsciiLetter(QChar c)
{
    // ASCII only: accented letters and non-Latin scripts do not satisfy the password rule.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Strict decimal digits only: no sign, no spaces, no hexadecimal.
bool parseIterations(const QString &text, int &value)
{
    // Nine digits at most keep toInt inside int, since 999999999 is below 2147483647. Empty text
    // is refused.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    value = text.toInt();
    return true;
}

void writeHexLower(QByteArrayView digest, std::array<char, 64> &hex)
{
    // Fills the fixed 64-character buffer with two lowercase hex characters per byte for up to 32
    // bytes, without allocating. A SHA-256 digest has exactly 32 bytes, so every slot is written.
    // Byte 0xA7 gives "a" then "7".
    static constexpr char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < digest.size() && i < 32; ++i) {
        const auto b = static_cast<unsigned char>(digest[i]);
        hex[static_cast<std::size_t>(2 * i)] = digits[b >> 4];
        hex[static_cast<std::size_t>(2 * i + 1)] = digits[b & 0x0F];
    }
}

QByteArray sha256HexLower(const QByteArray &data)
{
    // Lowercase 64-character hex. The one caller uppercases it.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

double nowNum(const DataModule &dm)
{
    // The connection's clock on the DayNumber scale used by the *_num columns, so lock and expiry
    // comparisons stay on one scale.
    return DayNumber::fromDateTime(dm.now());
}

// False when the user already had the maximum of codes within the window;
// prochaine is then the time from which a new request is accepted.
bool demandeAutorisee(const QSqlDatabase &db, int userId, const QDateTime &now, QDateTime &prochaine)
{
    // The window in seconds, used both to compute the cut-off and to compute when the next request
    // is allowed.
    constexpr qint64 fenetre = qint64(MorvaneSecurityUsers::MORVANE_DEMANDES_CODE_MINUTES) * 60;
    const double debut = DayNumber::fromDateTime(now.addSecs(-fenetre));
    // Purges expired rows for every user, not just this one, so the table only holds requests
    // still inside the window.
    SqlQuery(db, QStringLiteral("DELETE FROM T_DEMANDES_RECUPERATION WHERE demande_num <= :debut"))
        .bind(QStringLiteral(":debut"), debut)
        .exec();
    SqlQuery query(db,
                   QStringLiteral("SELECT COUNT(*), MIN(demande_num) FROM T_DEMANDES_RECUPERATION "
                                  "WHERE user_id = :id AND demande_num > :debut"));
    query.bind(QStringLiteral(":id"), userId).bind(QStringLiteral(":debut"), debut).exec();
    // No result row, or a count under the maximum, means the request is allowed and prochaine is
    // left untouched.
    if (!query.next() || query.value(0).toInt() < MorvaneSecurityUsers::MORVANE_MAX_DEMANDES_CODE)
        return true;
    // MIN is the oldest request still inside the window. It drops out one window later. If the
    // window were 60 minutes and that request was at 10:15, the next one would be accepted from
    // 11:15.
    prochaine = DayNumber::toDateTime(query.value(1).toDouble()).addSecs(fenetre);
    return false;
}

// "@" somewhere after the first character.
bool hasAtAfterFirst(const QString &email)
{
    return email.indexOf(QLatin1Char('@')) >= 1;
}

} // namespace

void MorvaneSecurityUsers::EnsureSchema(DataModule &AConnection)
{
    // Without a connection, neither the table nor the initial-admin flag is touched.
    if (!AConnection.connectionOpen())
        return;
    AConnection.AssurerTable(SchemaSql::tableUsers());
    SqlQuery::run(AConnection.UnConnection_dossier(), kMarkInitialAdmin);
}

QString MorvaneSecurityUsers::NouveauSel()
{
    // 32 uppercase hex digits with no braces or hyphens. Containing no "$", it fits inside the
    // stored hash format; it also serves as the nonce of recovery codes.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString MorvaneSecurityUsers::HashInterne(const QString &AMotDePasse, const QString &ASel, int AIterations)
{
    // 30 000 rounds per login: each round reuses one hash object and one text buffer.
    const QByteArray suffix = (QLatin1Char('|') + ASel + QLatin1Char('|') + AMotDePasse).toUtf8();
    QCryptographicHash round(QCryptographicHash::Sha256);
    // The first round hashes "salt|password" in UTF-8.
    round.addData((ASel + QLatin1Char('|') + AMotDePasse).toUtf8());
    std::array<char, 64> hex{};
    writeHexLower(round.resultView(), hex);
    // Each further round hashes the previous 64-character lowercase hex followed by
    // "|salt|password". An AIterations of 1 or less yields the first round alone.
    for (int i = 1; i < AIterations; ++i) {
        round.reset();
        round.addData(QByteArrayView(hex.data(), qsizetype(hex.size())));
        round.addData(suffix);
        writeHexLower(round.resultView(), hex);
    }
    // The result is 64 uppercase hex characters, which is the form stored and compared.
    return QString::fromLatin1(hex.data(), qsizetype(hex.size())).toUpper();
}

QString MorvaneSecurityUsers::CreerHashMotDePasse(const QString &AMotDePasse)
{
    const QString salt = NouveauSel();
    // Stored as "PREFIX$iterations$salt$HASH". Because the count is part of the text, hashes made
    // with another count inside the allowed range still verify.
    return QString(MORVANE_HASH_PREFIX) + QLatin1Char('$') + QString::number(MORVANE_HASH_ITERATIONS)
        + QLatin1Char('$') + salt + QLatin1Char('$') + HashInterne(AMotDePasse, salt, MORVANE_HASH_ITERATIONS);
}

bool MorvaneSecurityUsers::VerifierHashMotDePasse(const QString &AMotDePasse, const QString &AHashStocke)
{
    // KeepEmptyParts keeps the part count exact. An empty stored hash gives one part and fails, so
    // an account with no password never authenticates.
    const QStringList parts = AHashStocke.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    // The prefix is compared after ASCII uppercasing.
    if (asciiUpper(parts.at(0)) != QString(MORVANE_HASH_PREFIX))
        return false;
    int iterations = 0;
    // Counts outside the allowed range are refused before any hashing, which keeps the work of a
    // single check bounded.
    if (!parseIterations(parts.at(1), iterations) || iterations < MORVANE_HASH_ITERATIONS_MIN
        || iterations > MORVANE_HASH_ITERATIONS_MAX)
        return false;
    // The salt is used exactly as stored. The stored hash is uppercased because HashInterne
    // returns uppercase.
    return ComparaisonConstante(HashInterne(AMotDePasse, parts.at(2), iterations), asciiUpper(parts.at(3)));
}

bool MorvaneSecurityUsers::ComparaisonConstante(const QString &A, const QString &B)
{
    // Texts of different lengths return at once. For equal lengths, every UTF-16 unit is XORed and
    // ORed into diff, so the loop runs to the end whichever position differs.
    if (A.size() != B.size())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        diff |= static_cast<char16_t>(A.at(i).unicode() ^ B.at(i).unicode());
    return diff == 0;
}

bool MorvaneSecurityUsers::MotDePasseValide(const QString &AMotDePasse, QString &AErreur)
{
    AErreur.clear();
    // The length counts UTF-16 units.
    if (AMotDePasse.size() < 8) {
        AErreur = QStringLiteral("Le mot de passe doit contenir au moins 8 caracteres.");
        return false;
    }
    bool letter = false;
    bool digit = false;
    // "abcdefgh" fails for lack of a digit, while "abcd1234" passes.
    for (QChar c : AMotDePasse) {
        letter = letter || isAsciiLetter(c);
        digit = digit || isAsciiDigit(c);
    }
    if (!letter || !digit) {
        AErreur = QStringLiteral("Le mot de passe doit contenir au moins une lettre et un chiffre.");
        return false;
    }
    return true;
}

QString MorvaneSecurityUsers::NouveauCode()
{
    // Uses the system generator.
    return NouveauCode(*QRandomGenerator::system());
}

QString MorvaneSecurityUsers::NouveauCode(QRandomGenerator &AGenerateur)
{
    // Draws at or above the last whole multiple of a million under 2^32 are drawn
    // again, so no code is more likely than another.
    constexpr quint32 codes = 1000000;
    // 4294967296 / 1000000 rounds down to 4294, so limite is 4294000000. The 967296 draws at or
    // above it are redrawn, and each of the million residues then comes from exactly 4294 draws.
    constexpr quint32 limite = quint32((quint64(1) << 32) / codes * codes);
    quint32 tirage = AGenerateur.generate();
    while (tirage >= limite)
        tirage = AGenerateur.generate();
    // Zero-padded to six digits: a draw ending in 4207 gives "004207".
    return QStringLiteral("%1").arg(tirage % codes, 6, 10, QLatin1Char('0'));
}

QString MorvaneSecurityUsers::NouveauCode(const QDateTime &AMaintenant)
{
    Q_UNUSED(AMaintenant);
    return NouveauCode();
}

QString MorvaneSecurityUsers::HashCodeRecuperation(const QString &ALogin, const QString &ANonce, const QString &ACode)
{
    // The login is trimmed and ASCII-uppercased, so the code matches whatever ASCII case the login
    // was typed in at each step. The nonce changes with each request, so the same code under
    // another request hashes differently.
    const QString text = asciiUpper(ALogin.trimmed()) + QLatin1Char('|') + ANonce + QLatin1Char('|') + ACode;
    return QString::fromLatin1(sha256HexLower(text.toUtf8())).toUpper();
}

bool MorvaneSecurityUsers::Authentifier(DataModule &AConnection, const QString &ALogin, const QString &AMotDePasse,
                                        MorvaneUtilisateur &AUtilisateur, QString &AErreur)
{
    // The out user is reset first, so it is only filled on success.
    AUtilisateur = MorvaneUtilisateur();
    AErreur.clear();
    EnsureSchema(AConnection);
    const QString login = ALogin.trimmed();
    const QString refused = QStringLiteral("Utilisateur ou mot de passe incorrect.");

    SqlQuery query(AConnection.UnConnection_dossier(),
                   loginLookup(QStringLiteral("user_id,user_login,user_nom,user_email,niveau_acces,user_droits,"
                                              "user_actif,password_hash,failed_attempts,locked_until_num")));
    bindLogin(query, login).exec();
    // An unknown login gets the same message as a wrong password.
    if (!query.next()) {
        AErreur = refused;
        Journaliser(AConnection, login, QStringLiteral("CONNEXION"), AErreur, QStringLiteral("REFUSE"));
        return false;
    }
    const int id = query.value(0).toInt();
    const QString storedLogin = query.text(1);
    const QString nom = query.text(2);
    const QString email = query.text(3);
    const int niveau = query.value(4).toInt();
    const QString droits = query.text(5);
    const bool actif = query.value(6).toInt() != 0;
    const QString storedHash = query.text(7);
    const int failedAttempts = query.value(8).toInt();
    const double lockedUntil = query.value(9).toDouble();
    query.raw().finish(); // the updates below must not wait for this read to end
    // An inactive account is refused before the lock and the password are looked at.
    if (!actif) {
        AErreur = QStringLiteral("Ce compte utilisateur est desactive.");
        Journaliser(AConnection, login, QStringLiteral("CONNEXION"), AErreur, QStringLiteral("REFUSE"));
        return false;
    }
    const double now = nowNum(AConnection);
    // The lock is checked before the password, so during a lock even the right password is refused
    // and the counters stay as they are.
    if (lockedUntil > now) {
        AErreur = QStringLiteral("Compte temporairement bloque. Reessayez apres ")
            + DayNumber::toDateTime(lockedUntil).toString(QStringLiteral("HH:mm")) + QLatin1Char('.');
        Journaliser(AConnection, login, QStringLiteral("CONNEXION"), AErreur, QStringLiteral("BLOQUE"));
        return false;
    }

    const QSqlDatabase &db = AConnection.UnConnection_dossier();
    if (VerifierHashMotDePasse(AMotDePasse, storedHash)) {
        AUtilisateur.Id = id;
        AUtilisateur.Login = storedLogin;
        AUtilisateur.Nom = nom;
        AUtilisateur.Email = email;
        AUtilisateur.Niveau = niveau;
        AUtilisateur.Droits = droits;
        // Success clears the failure count and any expired lock, and records the login time.
        SqlQuery(db, QStringLiteral("UPDATE T_USERS SET failed_attempts=0,locked_until_num=0,"
                                    "last_login_num=:maintenant WHERE user_id=:id"))
            .bind(QStringLiteral(":maintenant"), now)
            .bind(QStringLiteral(":id"), id)
            .exec();
        Journaliser(AConnection, AUtilisateur.Login, QStringLiteral("CONNEXION"),
                    QStringLiteral("Connexion Tresoline acceptee"), QStringLiteral("OK"));
        // Once installed as the session user, this user's rights are read again at each action.
        AConnection.MarquerUtilisateurAuthentifie(id);
        return true;
    }

    // If the maximum were 5, a stored count of 4 makes this failure the fifth and the else branch
    // runs. It sets a lock MORVANE_BLOCAGE_MINUTES ahead and resets the count to 0, so a full
    // series is needed again after the lock.
    const int failures = failedAttempts + 1;
    if (failures < MORVANE_MAX_ECHECS_CONNEXION) {
        SqlQuery(db, QStringLiteral("UPDATE T_USERS SET failed_attempts=:n WHERE user_id=:id"))
            .bind(QStringLiteral(":n"), failures)
            .bind(QStringLiteral(":id"), id)
            .exec();
    } else {
        const double lockEnd = DayNumber::fromDateTime(AConnection.now().addSecs(MORVANE_BLOCAGE_MINUTES * 60));
        SqlQuery(db, QStringLiteral("UPDATE T_USERS SET failed_attempts=0,locked_until_num=:bloc WHERE user_id=:id"))
            .bind(QStringLiteral(":bloc"), lockEnd)
            .bind(QStringLiteral(":id"), id)
            .exec();
    }
    AErreur = refused;
    Journaliser(AConnection, login, QStringLiteral("CONNEXION"), AErreur, QStringLiteral("REFUSE"));
    return false;
}

bool MorvaneSecurityUsers::DefinirMotDePasse(DataModule &AConnection, int AUserId, const QString &AMotDePasse,
                                             const QString &AUtilisateurAction, QString &AErreur)
{
    AErreur.clear();
    // The password rule is checked before any database access.
    if (!MotDePasseValide(AMotDePasse, AErreur))
        return false;
    try {
        EnsureSchema(AConnection);
        const QDateTime now = AConnection.now();
        // The reset fields are cleared with the new hash, so a pending recovery code cannot be
        // used after any password change.
        SqlQuery query(AConnection.UnConnection_dossier(),
                       QStringLiteral("UPDATE T_USERS SET password_hash=:ph,cv='',password_change_required=0,"
                                      "failed_attempts=0,locked_until_num=0,reset_code_hash='',reset_nonce='',"
                                      "reset_expires_num=0,reset_attempts=0,date_modification=:d,"
                                      "heure_modification=:h,user_modification=:u WHERE user_id=:id"));
        query.bind(QStringLiteral(":ph"), CreerHashMotDePasse(AMotDePasse))
            .bind(QStringLiteral(":d"), FrenchFormat::sqlDate(now.date()))
            .bind(QStringLiteral(":h"), FrenchFormat::sqlTime(now.time()))
            .bind(QStringLiteral(":u"), AUtilisateurAction)
            .bind(QStringLiteral(":id"), AUserId)
            .exec();
        // No matching row means an unknown id. The log entry below is only written on success.
        if (query.numRowsAffected() < 1) {
            AErreur = QStringLiteral("Utilisateur introuvable.");
            return false;
        }
    } catch (const DbError &e) {
        AErreur = e.message();
        return false;
    }
    Journaliser(AConnection, AUtilisateurAction, QStringLiteral("UTILISATEUR_MOT_DE_PASSE"),
                QStringLiteral("Mot de passe redefini"), QStringLiteral("OK"));
    return true;
}

bool MorvaneSecurityUsers::CreerCodeRecuperation(DataModule &AConnection, const QString &ALogin, QString &AEmail,
                                                 QString &ACode, QString &AErreur)
{
    AEmail.clear();
    ACode.clear();
    AErreur.clear();
    EnsureSchema(AConnection);
    const QString login = ALogin.trimmed();
    SqlQuery query(AConnection.UnConnection_dossier(), loginLookup(QStringLiteral("user_id,user_email,user_actif")));
    bindLogin(query, login).exec();
    // An unknown login and an inactive account get the same message.
    if (!query.next() || query.value(2).toInt() == 0) {
        AErreur = QStringLiteral("Utilisateur introuvable ou inactif.");
        return false;
    }
    const int id = query.value(0).toInt();
    const QString email = query.text(1).trimmed();
    query.raw().finish();
    if (!hasAtAfterFirst(email)) {
        AErreur = QStringLiteral("Aucun email valide n'est associe a cet utilisateur. Demandez la "
                                 "reinitialisation a un administrateur.");
        return false;
    }

    const QDateTime now = AConnection.now();
    const QSqlDatabase &db = AConnection.UnConnection_dossier();
    // The request table is ensured before the transaction opens.
    AConnection.AssurerTable(SchemaSql::tableDemandesRecuperation());
    // The rate check, the purge it performs, and the two writes below share one transaction.
    DbTransaction transaction(db);
    QDateTime prochaine;
    if (!demandeAutorisee(db, id, now, prochaine)) {
        AErreur = QStringLiteral("Trop de demandes de code pour cet utilisateur. Reessayez apres ")
            + prochaine.toString(QStringLiteral("HH:mm")) + QLatin1Char('.');
        // Committed even on refusal, so the purge done by demandeAutorisee is kept.
        transaction.commit();
        Journaliser(AConnection, login, QStringLiteral("MOT_DE_PASSE_OUBLIE"), AErreur,
                    QStringLiteral("REFUSE"));
        return false;
    }
    const QString nonce = NouveauSel();
    // The plain code leaves only through ACode. The database keeps its hash, the nonce and the
    // expiry.
    const QString code = NouveauCode();
    // Only the row found above gets the code, even if another login differs by case alone.
    SqlQuery(db,
             QStringLiteral("UPDATE T_USERS SET reset_code_hash=:rh,reset_nonce=:rn,reset_expires_num=:re,"
                            "reset_attempts=0 WHERE user_id=:id"))
        .bind(QStringLiteral(":rh"), HashCodeRecuperation(login, nonce, code))
        .bind(QStringLiteral(":rn"), nonce)
        .bind(QStringLiteral(":re"), DayNumber::fromDateTime(now.addSecs(MORVANE_CODE_MINUTES * 60)))
        .bind(QStringLiteral(":id"), id)
        .exec();
    // This row is what demandeAutorisee counts for later requests.
    SqlQuery(db,
             QStringLiteral("INSERT INTO T_DEMANDES_RECUPERATION (user_id, demande_num) VALUES (:id, :n)"))
        .bind(QStringLiteral(":id"), id)
        .bind(QStringLiteral(":n"), DayNumber::fromDateTime(now))
        .exec();
    transaction.commit();
    AEmail = email;
    ACode = code;
    // The address is masked in the log line.
    Journaliser(AConnection, login, QStringLiteral("MOT_DE_PASSE_OUBLIE"),
                QStringLiteral("Code temporaire genere pour ") + MasquerEmail(email), QStringLiteral("OK"));
    return true;
}

bool MorvaneSecurityUsers::AppliquerCodeRecuperation(DataModule &AConnection, const QString &ALogin,
                                                     const QString &ACode, const QString &ANouveauMotDePasse,
                                                     QString &AErreur)
{
    AErreur.clear();
    // The new password is checked first, so a password that breaks the rule does not use up a code
    // attempt.
    if (!MotDePasseValide(ANouveauMotDePasse, AErreur))
        return false;
    EnsureSchema(AConnection);
    const QString login = ALogin.trimmed();
    SqlQuery query(AConnection.UnConnection_dossier(),
                   loginLookup(QStringLiteral("user_id,reset_code_hash,reset_nonce,reset_expires_num,reset_attempts")));
    bindLogin(query, login).exec();
    if (!query.next()) {
        AErreur = QStringLiteral("Demande de recuperation introuvable.");
        return false;
    }
    const int id = query.value(0).toInt();
    const QString storedHash = query.text(1);
    const QString nonce = query.text(2);
    const double expires = query.value(3).toDouble();
    const int attempts = query.value(4).toInt();
    query.raw().finish();
    // An empty hash means no code was requested or it was already used, since DefinirMotDePasse
    // clears it. An expiry before now means the code is too old.
    if (storedHash.isEmpty() || expires < nowNum(AConnection)) {
        AErreur = QStringLiteral("Le code est absent ou expire. Demandez un nouveau code.");
        return false;
    }
    // The attempt limit is checked before comparing, so once it is reached even the right code is
    // refused until a new one is requested.
    if (attempts >= MORVANE_MAX_ESSAIS_CODE) {
        AErreur = QStringLiteral("Trop d'essais. Demandez un nouveau code.");
        return false;
    }

    // The typed login is used. HashCodeRecuperation uppercases it, so its ASCII case does not
    // change the hash.
    const QString computed = HashCodeRecuperation(login, nonce, ACode.trimmed());
    if (ComparaisonConstante(computed, asciiUpper(storedHash))) {
        // DefinirMotDePasse clears the code fields, which makes the code single-use. The login is
        // recorded as the modifying user.
        if (!DefinirMotDePasse(AConnection, id, ANouveauMotDePasse, login, AErreur))
            return false;
        Journaliser(AConnection, login, QStringLiteral("MOT_DE_PASSE_RECUPERATION"),
                    QStringLiteral("Mot de passe reinitialise avec un code email"), QStringLiteral("OK"));
        return true;
    }
    // Only a wrong code increments the counter; expired or missing codes do not.
    SqlQuery(AConnection.UnConnection_dossier(),
             QStringLiteral("UPDATE T_USERS SET reset_attempts=reset_attempts+1 WHERE user_id=:id"))
        .bind(QStringLiteral(":id"), id)
        .exec();
    AErreur = QStringLiteral("Code de recuperation incorrect.");
    Journaliser(AConnection, login, QStringLiteral("MOT_DE_PASSE_RECUPERATION"), AErreur, QStringLiteral("REFUSE"));
    return false;
}

bool MorvaneSecurityUsers::AdministrateurInitialRequis(DataModule &AConnection)
{
    EnsureSchema(AConnection);
    // Inactive or password-less administrators do not count, so a database with only such accounts
    // asks for an initial administrator.
    const QVariant n = SqlQuery::scalar(AConnection.UnConnection_dossier(),
                                        QStringLiteral("SELECT COUNT(*) AS n FROM T_USERS WHERE niveau_acces>=9 AND "
                                                       "user_actif=1 AND COALESCE(password_hash,'')<>''"));
    return n.toInt() == 0;
}

bool MorvaneSecurityUsers::CreerAdministrateurInitial(DataModule &AConnection, const QString &ALogin,
                                                      const QString &ANom, const QString &AEmail,
                                                      const QString &AMotDePasse, QString &AErreur)
{
    AErreur.clear();
    const QString login = ALogin.trimmed();
    const QString nom = ANom.trimmed();
    const QString email = AEmail.trimmed();
    if (login.isEmpty()) {
        AErreur = QStringLiteral("Le login administrateur est obligatoire.");
        return false;
    }
    if (nom.isEmpty()) {
        AErreur = QStringLiteral("Le nom de l'administrateur est obligatoire.");
        return false;
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 1 || email.indexOf(QLatin1Char('.'), at + 2) < 0) {
        AErreur = QStringLiteral("Une adresse email valide est obligatoire.");
        return false;
    }
    if (!MotDePasseValide(AMotDePasse, AErreur))
        return false;

    try {
        EnsureSchema(AConnection);
        const QSqlDatabase &db = AConnection.UnConnection_dossier();
        // 1 only when no row carries the initial flag yet.
        const int initial = SqlQuery::scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM T_USERS WHERE "
                                                                "COALESCE(admin_initial,0)=1"))
                                    .toInt()
                == 0
            ? 1
            : 0;
        SqlQuery existing(db, loginLookup(QStringLiteral("user_id")));
        bindLogin(existing, login).exec();
        const QDateTime now = AConnection.now();
        // An existing login, matched ignoring case, is updated in place. Its admin_initial stays 1
        // if it was already set, otherwise it takes :initial.
        const bool found = existing.next();
        const int existingId = found ? existing.value(0).toInt() : 0;
        existing.raw().finish();
        SqlQuery write(db, found
                               ? QStringLiteral(
                                   "UPDATE T_USERS SET user_nom=:nom,user_email=:email,cv='',password_hash=:ph,"
                                   "niveau_acces=9,user_droits='ADMIN',user_actif=1,admin_initial=CASE WHEN "
                                   "COALESCE(admin_initial,0)=1 THEN 1 ELSE :initial END,password_change_required=0,"
                                   "failed_attempts=0,locked_until_num=0,date_modification=:d,heure_modification=:h,"
                                   "user_modification='SYSTEM' WHERE user_id=:id")
                               : QStringLiteral(
                                   "INSERT INTO T_USERS (user_login,user_nom,user_email,cv,password_hash,niveau_acces,"
                                   "user_droits,user_actif,admin_initial,password_change_required,date_creation,"
                                   "heure_creation,user_creation) VALUES (:login,:nom,:email,'',:ph,9,'ADMIN',1,"
                                   ":initial,0,:d,:h,'SYSTEM')"));
        // Each statement has only one of :id and :login, so exactly one of them is bound.
        if (found)
            write.bind(QStringLiteral(":id"), existingId);
        else
            write.bind(QStringLiteral(":login"), login);
        write.bind(QStringLiteral(":nom"), nom)
            .bind(QStringLiteral(":email"), email)
            .bind(QStringLiteral(":ph"), CreerHashMotDePasse(AMotDePasse))
            .bind(QStringLiteral(":initial"), initial)
            .bind(QStringLiteral(":d"), FrenchFormat::sqlDate(now.date()))
            .bind(QStringLiteral(":h"), FrenchFormat::sqlTime(now.time()))
            .exec();
    } catch (const DbError &e) {
        AErreur = e.message();
        return false;
    }
    Journaliser(AConnection, login, QStringLiteral("UTILISATEUR_CREATION_ADMIN"),
                QStringLiteral("Administrateur initial cree ou securise"), QStringLiteral("OK"));
    return true;
}

QString MorvaneSecurityUsers::MasquerEmail(const QString &AEmail)
{
    const qsizetype at = AEmail.indexOf(QLatin1Char('@'));
    if (at > 0)
        return AEmail.left(1) + QStringLiteral("***") + AEmail.mid(at);
    return QStringLiteral("email non renseigne");
}

void MorvaneSecurityUsers::JournaliserAction(DataModule &AConnection, const QString &AUtilisateur,
                                             const QString &AOperation, const QString &AMessage,
                                             const QString &AResultat) noexcept
{
    // Public noexcept entry to the same logging for other modules.
    Journaliser(AConnection, AUtilisateur, AOperation, AMessage, AResultat);
}

void MorvaneSecurityUsers::Journaliser(DataModule &AConnection, const QString &AUtilisateur,
                                       const QString &AOperation, const QString &AMessage,
                                       const QString &AResultat) noexcept
{
    // Nothing is written without a connection. Rows always record user_niveau as 0 and this class
    // as the source.
    if (!AConnection.connectionOpen())
        return;
    try {
        const QDateTime now = AConnection.now();
        SqlQuery(AConnection.UnConnection_dossier(),
                 QStringLiteral("INSERT INTO T_LOG_OPERATIONS (date_log,heure_log,user_login,user_niveau,operation,"
                                "message,resultat,source) VALUES (:d,:h,:u,0,:op,:m,:r,'MorvaneSecurityUsers')"))
            .bind(QStringLiteral(":d"), FrenchFormat::sqlDate(now.date()))
            .bind(QStringLiteral(":h"), FrenchFormat::sqlTime(now.time()))
            .bind(QStringLiteral(":u"), AUtilisateur)
            .bind(QStringLiteral(":op"), AOperation)
            .bind(QStringLiteral(":m"), AMessage)
            .bind(QStringLiteral(":r"), AResultat)
            .exec();
    } catch (...) {
        // A security event that cannot be written must not break the login itself.
    }
}
