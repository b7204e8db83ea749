/*
 * Checks the password and recovery helpers of the security class on their own, with no database.
 * It covers the iterated digest chain, the stored-hash format and the parsing rules used to verify
 * it, the constant-time comparison, the password rule, e-mail masking, salt and code generation,
 * and how evenly recovery-code digits are spread. Fixed salt and password constants feed reference
 * digests. A small helper builds stored strings field by field, so each verification case changes
 * exactly one part.
 */
#include "security/MorvaneSecurityUsers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;
using Security = MorvaneSecurityUsers;

namespace {

// Thirty-two upper-case hex characters, the same shape that NouveauSel is expected to produce
// later in this file.
const QString kSalt = u"0123456789ABCDEF0123456789ABCDEF"_s;
const QString kPassword = u"Motdepasse1é"_s;
// Digests computed independently (Python hashlib) for kSalt and kPassword.
const QString kRound1 = u"619AA4EE6DFA3825FC38334D6902C18056AEBBF6622A1EBC15EC62659275D210"_s;
// Digest after two chained rounds; it differs from kRound1, so each extra round really feeds the
// previous result back in.
const QString kRound2 = u"5D65DB94A24A24337DC140BBBE6841105F8A6796E8290D735ED48364E37297DD"_s;
// Digest after 1000 rounds, the iteration count used by the reference stored string in the
// verification cases.
const QString kRound1000 = u"EA39E10D8BB640A158E650F831CE699634BE1504275104CE00C8126F2C557911"_s;

// Joins four dollar-separated fields, prefix$iterations$salt$digest, always using kSalt; for
// example stored("MORVANESHA256", "1000", kRound1000) is the case expected to verify.
QString stored(const QString &prefix, const QString &iterations, const QString &digest)
{
    // The prefix and iteration count vary per case while the salt stays fixed, so a refusal can
    // only come from the field being tested.
    return prefix + u'$' + iterations + u'$' + kSalt + u'$' + digest;
}

} // namespace

TEST(PasswordHashTest, InternalHashChainsLowerCaseRoundsAndReturnsUpperCase)
{
    EXPECT_EQ(Security::HashInterne(kPassword, kSalt, 1), kRound1);
    // A round count of 0 yields the same digest as 1, so at least one round is always applied.
    EXPECT_EQ(Security::HashInterne(kPassword, kSalt, 0), kRound1);
    EXPECT_EQ(Security::HashInterne(kPassword, kSalt, 2), kRound2);
    EXPECT_EQ(Security::HashInterne(kPassword, kSalt, 1000), kRound1000);
}

TEST(PasswordHashTest, NewHashHasTheStoredFormatAndANewSaltEachTime)
{
    const QString first = Security::CreerHashMotDePasse(kPassword);
    const QString second = Security::CreerHashMotDePasse(kPassword);
    // A fresh hash always carries 30000 iterations, a 32-hex salt and a 64-hex digest in upper
    // case.
    const QRegularExpression format(u"^MORVANESHA256\\$30000\\$[0-9A-F]{32}\\$[0-9A-F]{64}$"_s);
    EXPECT_TRUE(format.match(first).hasMatch()) << first.toStdString();
    // Two hashes of the same password differ because each call draws a new salt, yet both still
    // verify.
    EXPECT_NE(first, second);
    EXPECT_TRUE(Security::VerifierHashMotDePasse(kPassword, first));
    EXPECT_TRUE(Security::VerifierHashMotDePasse(kPassword, second));
    EXPECT_FALSE(Security::VerifierHashMotDePasse(u"Motdepasse1e"_s, first));
    // Used exactly as typed: no trimming.
    EXPECT_FALSE(Security::VerifierHashMotDePasse(kPassword + u' ', first));
}

TEST(PasswordHashTest, StoredHashVerificationRules)
{
    // These digests are computed for real, so refusing the 999 and 500001 cases can only come from
    // the iteration bounds, not from a digest mismatch.
    const QString digest999 = Security::HashInterne(kPassword, kSalt, 999);
    const QString digest500001 = Security::HashInterne(kPassword, kSalt, 500001);
    struct Case
    {
        const char *what;
        QString stored;
        bool verifies;
    };
    // The prefix and the digest compare regardless of ASCII case, while the iteration field must
    // be plain digits with no sign or space. The long-s character, which Unicode upper-casing maps
    // to S, must not match, so the prefix check cannot rely on full Unicode case folding.
    const std::vector<Case> cases = {
        {"reference", stored(u"MORVANESHA256"_s, u"1000"_s, kRound1000), true},
        {"prefix in lower case", stored(u"morvanesha256"_s, u"1000"_s, kRound1000), true},
        {"prefix in mixed case", stored(u"MorvaneSha256"_s, u"1000"_s, kRound1000), true},
        {"digest in lower case", stored(u"MORVANESHA256"_s, u"1000"_s, kRound1000.toLower()), true},
        {"999 iterations", stored(u"MORVANESHA256"_s, u"999"_s, digest999), false},
        {"500001 iterations", stored(u"MORVANESHA256"_s, u"500001"_s, digest500001), false},
        {"non-numeric iterations", stored(u"MORVANESHA256"_s, u"mille"_s, kRound1000), false},
        {"signed iterations", stored(u"MORVANESHA256"_s, u"+1000"_s, kRound1000), false},
        {"spaced iterations", stored(u"MORVANESHA256"_s, u" 1000"_s, kRound1000), false},
        {"other prefix", stored(u"MORVANESHA512"_s, u"1000"_s, kRound1000), false},
        {"prefix with a non-ASCII look-alike", stored(u"MORVANEſHA256"_s, u"1000"_s, kRound1000), false},
        {"three parts", u"MORVANESHA256$1000$"_s + kRound1000, false},
        {"five parts", stored(u"MORVANESHA256"_s, u"1000"_s, kRound1000) + u"$"_s, false},
        {"digest cut short", stored(u"MORVANESHA256"_s, u"1000"_s, kRound1000.left(63)), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Security::VerifierHashMotDePasse(kPassword, c.stored), c.verifies) << c.what;
}

TEST(PasswordHashTest, ConstantTimeComparison)
{
    // Equal strings, including two empty ones, give true; a difference in length, position or
    // letter case gives false.
    EXPECT_TRUE(Security::ComparaisonConstante(u"ABC"_s, u"ABC"_s));
    EXPECT_TRUE(Security::ComparaisonConstante(QString(), QString()));
    EXPECT_FALSE(Security::ComparaisonConstante(u"ABC"_s, u"ABD"_s));
    EXPECT_FALSE(Security::ComparaisonConstante(u"XBC"_s, u"ABC"_s));
    EXPECT_FALSE(Security::ComparaisonConstante(u"ABC"_s, u"ABCD"_s));
    EXPECT_FALSE(Security::ComparaisonConstante(u"abc"_s, u"ABC"_s));
}

TEST(PasswordHashTest, PasswordRule)
{
    // Length is checked before content, so a short password with no digit reports only this
    // message.
    const QString tooShort = u"Le mot de passe doit contenir au moins 8 caracteres."_s;
    const QString letterAndDigit = u"Le mot de passe doit contenir au moins une lettre et un chiffre."_s;
    struct Case
    {
        QString password;
        QString error;
    };
    const std::vector<Case> cases = {
        {u"abcdefg1"_s, {}},
        {u"        a1"_s, {}},
        {u"abcdefgh"_s, letterAndDigit},
        {u"12345678"_s, letterAndDigit},
        {u"éèàùçôî1"_s, letterAndDigit},
        {u"ab1"_s, tooShort},
        {u"abcdef1"_s, tooShort},
        {QString(), tooShort},
    };
    for (const Case &c : cases) {
        // The error is preset so the check proves that success clears it to empty and failure
        // overwrites it.
        QString error = u"avant"_s;
        EXPECT_EQ(Security::MotDePasseValide(c.password, error), c.error.isEmpty()) << c.password.toStdString();
        EXPECT_EQ(error, c.error) << c.password.toStdString();
    }
}

TEST(PasswordHashTest, MaskedEmail)
{
    // The mask keeps the first character and the part from the first @ onward. An empty local part
    // or a missing @ both give the placeholder text.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"jean.dupont@exemple.fr"_s, u"j***@exemple.fr"_s},
        {u"a@b"_s, u"a***@b"_s},
        {u"x@y@z"_s, u"x***@y@z"_s},
        {QString(), u"email non renseigne"_s},
        {u"@exemple.fr"_s, u"email non renseigne"_s},
        {u"sans-arobase"_s, u"email non renseigne"_s},
    };
    for (const auto &[email, masked] : cases)
        EXPECT_EQ(Security::MasquerEmail(email), masked) << email.toStdString();
}

TEST(PasswordHashTest, SaltsAndCodes)
{
    const QRegularExpression hex32(u"^[0-9A-F]{32}$"_s);
    const QRegularExpression sixDigits(u"^[0-9]{6}$"_s);
    EXPECT_TRUE(hex32.match(Security::NouveauSel()).hasMatch());
    EXPECT_NE(Security::NouveauSel(), Security::NouveauSel());
    // NouveauCode takes a time argument here; the result must still be six digits.
    const QDateTime now(QDate(2026, 3, 15), QTime(10, 0));
    EXPECT_TRUE(sixDigits.match(Security::NouveauCode(now)).hasMatch());
}

TEST(PasswordHashTest, RecoveryCodeHashIgnoresLoginCaseAndSpaces)
{
    const QString hash = Security::HashCodeRecuperation(u"  jean "_s, kSalt, u"123456"_s);
    EXPECT_EQ(hash, Security::HashCodeRecuperation(u"JEAN"_s, kSalt, u"123456"_s));
    EXPECT_NE(hash, Security::HashCodeRecuperation(u"JEAN"_s, kSalt, u"123457"_s));
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{64}$"_s).match(hash).hasMatch());
}

TEST(PasswordHashTest, RecoveryCodeDigitsAreEquallyLikely)
{
    // 18 000 digits: about 1 800 of each, give or take 40; a digit drawn twice as
    // often as another lands far outside the bounds.
    std::array<int, 10> counts{};
    // Records whether any code started with 0, which proves small values are zero-padded instead
    // of shortened.
    bool leadingZero = false;
    for (int i = 0; i < 3000; ++i) {
        const QString code = Security::NouveauCode();
        ASSERT_EQ(code.size(), 6) << code.toStdString();
        leadingZero = leadingZero || code.startsWith(u'0');
        for (QChar c : code) {
            ASSERT_TRUE(c.isDigit()) << code.toStdString();
            ++counts[static_cast<std::size_t>(c.digitValue())];
        }
    }
    for (std::size_t d = 0; d < counts.size(); ++d) {
        // Across 18 000 digits each one expects about 1 800, so the window 1500 to 2100 tolerates
        // noise but fails on a strongly biased digit.
        EXPECT_GT(counts[d], 1500) << "digit " << d;
        EXPECT_LT(counts[d], 2100) << "digit " << d;
    }
    EXPECT_TRUE(leadingZero) << "codes below 100000 keep their six digits";
}
