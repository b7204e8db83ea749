/*
 * Exercises JsonDocument, which loads JSON text and reads it through dotted paths with either a
 * literal index or "[i]", where "[i]" takes the index last set by putI. stringOf gives a number
 * back as its own JSON text, and objects, arrays, null and missing members all give an empty text.
 * Documents are written back compactly or indented, with members sorted by name and one copy of
 * each. A dump can be cut to a length without splitting a character. Malformed or too deeply
 * nested text fails to load and leaves an empty document, and reads through a shared
 * TextesPartages table must match plain reads exactly.
 */
#include "bridge/JsonDocument.h"
#include "bridge/TextesPartages.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

// EXPECT_TRUE is non-fatal, so a failed load is reported with its text and the test goes on with
// whatever document was built.
JsonDocument parsed(const char *text)
{
    JsonDocument doc;
    EXPECT_TRUE(doc.load(QByteArray(text))) << text;
    return doc;
}

} // namespace

// Numbers are never converted. Long integers come back digit for digit, "-12.50" keeps its
// trailing zero and "1e3" is not expanded. Booleans read as "true" or "false", and null reads like
// a missing member, as empty.
TEST(JsonDocumentTest, NumbersReadBackAsTheirJsonText)
{
    const JsonDocument doc = parsed(R"({"id": 38000000101001, "big": 18446744073709551615,
        "huge": 123456789012345678901234, "neg": -42, "amount": -12.50, "zero": 0.0,
        "exp": 1e3, "tiny": 0.0000001, "text": "12,50", "t": true, "f": false, "n": null})");
    const struct
    {
        const char *path;
        const char *expected;
    } cases[] = {
        { "id", "38000000101001" },
        { "big", "18446744073709551615" },
        { "huge", "123456789012345678901234" },
        { "neg", "-42" },
        { "amount", "-12.50" },
        { "zero", "0.0" },
        { "exp", "1e3" },
        { "tiny", "0.0000001" },
        { "text", "12,50" },
        { "t", "true" },
        { "f", "false" },
        { "n", "" },
        { "missing", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(doc.stringOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected)) << c.path;
}

// sizeOfArray returns -1 for a member that is not an array or does not exist, and 0 for an empty
// array. "[i]" follows putI, while a literal "[1]" ignores it.
TEST(JsonDocumentTest, PathsFollowMembersAndTheCurrentIndex)
{
    JsonDocument doc
        = parsed(R"({"resources": [{"id": 1, "acc": {"iban": "FR76"}}, {"id": 2, "deleted": true}],
        "pagination": {"next_uri": "/v3/x?after=abc"}, "empty": []})");
    EXPECT_EQ(doc.sizeOfArray(QStringLiteral("resources")), 2);
    EXPECT_EQ(doc.sizeOfArray(QStringLiteral("empty")), 0);
    EXPECT_EQ(doc.sizeOfArray(QStringLiteral("pagination")), -1);
    EXPECT_EQ(doc.sizeOfArray(QStringLiteral("nothing")), -1);
    EXPECT_EQ(doc.stringOf(QStringLiteral("pagination.next_uri")), QStringLiteral("/v3/x?after=abc"));

    doc.putI(0);
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[i].id")), QStringLiteral("1"));
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[i].acc.iban")), QStringLiteral("FR76"));
    // boolOf on a missing member gives false, as on element 0, which has no "deleted".
    EXPECT_FALSE(doc.boolOf(QStringLiteral("resources[i].deleted")));
    doc.putI(1);
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[i].id")), QStringLiteral("2"));
    EXPECT_TRUE(doc.boolOf(QStringLiteral("resources[i].deleted")));
    // Index 2 is past the end of the two resources, so the read finds nothing.
    doc.putI(2);
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[i].id")), QString());
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[1].id")), QStringLiteral("2"));
    // Objects and arrays have no text of their own; broken paths find nothing.
    EXPECT_EQ(doc.stringOf(QStringLiteral("pagination")), QString());
    // A non-numeric index and an unclosed bracket both make the path find nothing, with no error
    // raised.
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[x].id")), QString());
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[0.id")), QString());
}

// Truncated JSON, an HTML error page and empty input each fail, set lastError, leave no arrays,
// and dump as "{}".
TEST(JsonDocumentTest, MalformedTextLeavesAnEmptyDocument)
{
    for (const char *text :
         { "{\"resources\": [{\"id\": 1}", "<html><body>502 Bad Gateway</body></html>", "" }) {
        JsonDocument doc;
        EXPECT_FALSE(doc.load(QByteArray(text))) << text;
        EXPECT_FALSE(doc.lastError().isEmpty());
        EXPECT_EQ(doc.sizeOfArray(QStringLiteral("resources")), -1);
        EXPECT_EQ(doc.emitIndented(), QStringLiteral("{}"));
    }
}

// 100000 opening brackets or nested objects must be refused with an error mentioning nesting, not
// recursed into, while 50 levels still load. The limit lies somewhere between the two.
TEST(JsonDocumentTest, NestingBeyondAnyAnswerIsRefusedNotRecursedInto)
{
    for (const char open : { '[', '{' }) {
        QByteArray text;
        for (int i = 0; i < 100000; ++i)
            text += open == '[' ? QByteArray("[") : QByteArray("{\"a\":");
        JsonDocument doc;
        EXPECT_FALSE(doc.load(text));
        EXPECT_TRUE(doc.lastError().contains(QStringLiteral("imbriqué"))) << doc.lastError().toStdString();
        EXPECT_EQ(doc.emitIndented(), QStringLiteral("{}"));
    }
    JsonDocument ok;
    EXPECT_TRUE(ok.load(QByteArray(50, '[') + QByteArray(50, ']')));
}

// isNumber is true only for a JSON number: a numeric string, null and a missing member are all
// false.
TEST(JsonDocumentTest, TellsNumbersFromTexts)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.load(R"({"a": -12.50, "b": 7, "c": "-12.50", "d": null})"));
    EXPECT_TRUE(doc.isNumber(QStringLiteral("a")));
    EXPECT_TRUE(doc.isNumber(QStringLiteral("b")));
    EXPECT_FALSE(doc.isNumber(QStringLiteral("c")));
    EXPECT_FALSE(doc.isNumber(QStringLiteral("d")));
    EXPECT_FALSE(doc.isNumber(QStringLiteral("e")));
}

// Members are written back by name in byte order, a repeated name keeping the value
// read last, and a loaded document changed in place keeps its numbers' own texts.
TEST(JsonDocumentTest, MembersComeBackSortedOnceEachAndNumbersKeepTheirText)
{
    // "b" appears twice and keeps 3, the value read last. The escaped "é" sorts after "z" because
    // its UTF-8 bytes are above ASCII.
    JsonDocument doc = parsed(R"({"b": 1, "z": {"y": 0.10, "x": [3, -4]}, "b": 3, "\u00e9": 4, "a": 2})");
    EXPECT_EQ(doc.emitCompact(), QByteArray(R"({"a":2,"b":3,"z":{"x":[3,-4],"y":0.10},"é":4})"));
    EXPECT_EQ(doc.stringOf(QStringLiteral("b")), QStringLiteral("3"));
    EXPECT_EQ(doc.stringOf(QStringLiteral("é")), QStringLiteral("4"));
    EXPECT_EQ(doc.stringOf(QStringLiteral("z.x[1]")), QStringLiteral("-4"));
    // updateString creates "w" inside "z" in its sorted place, and "y" keeps both "0.10" and its
    // number type.
    doc.updateString(QStringLiteral("z.w"), QStringLiteral("neuf"));
    EXPECT_EQ(doc.emitCompact(), QByteArray(R"({"a":2,"b":3,"z":{"w":"neuf","x":[3,-4],"y":0.10},"é":4})"));
    EXPECT_TRUE(doc.isNumber(QStringLiteral("z.y")));
}

TEST(JsonDocumentTest, BuildsBodiesAndDumpsIndented)
{
    JsonDocument body;
    // The path creates the intermediate "session" object. Quotes and newlines are escaped on
    // output, while "é" is written as is.
    body.updateString(QStringLiteral("external_user_id"), QStringLiteral("SARL-DUVAL"));
    body.updateString(QStringLiteral("session.note"), QStringLiteral("é \"q\"\n"));
    EXPECT_EQ(body.emitCompact(),
              QByteArray(R"({"external_user_id":"SARL-DUVAL","session":{"note":"é \"q\"\n"}})"));

    const JsonDocument doc = parsed(R"({"a": [1, 2.50], "b": {}, "c": []})");
    // The indented dump uses two spaces per level, and an empty object or array stays on one line.
    EXPECT_EQ(doc.emitIndented(),
              QStringLiteral("{\n  \"a\": [\n    1,\n    2.50\n  ],\n  \"b\": {},\n  \"c\": []\n}"));
}

// About 5000 rows plus a one-million-character string. emitIndented(4000) must give exactly 4000
// characters, be a prefix of the full dump, and contain no U+FFFD, so the cut never falls inside
// an accented character.
TEST(JsonDocumentTest, BoundedDumpOfALargeDocumentBuildsOnlyWhatIsKept)
{
    QByteArray big = "{\"resources\": [";
    for (int i = 0; i < 5000; ++i)
        big += (i ? "," : "") + QByteArray("{\"id\": ") + QByteArray::number(i)
            + ", \"clean_description\": \"Prélèvement très long numéro " + QByteArray::number(i) + "\"}";
    big += "], \"long\": \"" + QByteArray(1'000'000, 'x') + "\"}";
    JsonDocument doc;
    ASSERT_TRUE(doc.load(big));
    const QString cut = doc.emitIndented(4000);
    EXPECT_EQ(cut.size(), 4000);
    EXPECT_TRUE(doc.emitIndented().startsWith(cut));
    EXPECT_FALSE(cut.contains(QChar(0xFFFD)));
}

// A page's rows share their repeated texts: each read through the shared table must
// be exactly the plain read (same text, same null or empty), whatever the member holds,
// also once the table is full and the second time a text comes.
TEST(JsonDocumentTest, SharedTextsReadExactlyAsPlainTexts)
{
    const JsonDocument doc = parsed(R"({"id": 38000000101001, "big": 18446744073709551615,
        "huge": 123456789012345678901234, "neg": -42, "amount": -12.50, "exp": 1e3,
        "text": "Crédit Mutuel", "empty": "", "t": true, "n": null, "o": {}, "a": [1],
        "bad": "\u00e9t\u00e9 \ud83d\ude00"})");
    const char *paths[] = { "id",    "big", "huge", "neg", "amount", "exp", "text",
                            "empty", "t",   "n",    "o",   "a",      "bad", "missing" };
    TextesPartages textes;
    // The first pass fills the table and the second reads texts already in it. isNull is checked
    // apart because QString equality treats null and empty alike.
    for (int passage = 0; passage < 2; ++passage) {
        for (const char *path : paths) {
            const QString plain = doc.stringOf(QString::fromLatin1(path));
            const QString shared = doc.stringOf(QString::fromLatin1(path), textes);
            EXPECT_EQ(shared, plain) << path;
            EXPECT_EQ(shared.isNull(), plain.isNull()) << path;
        }
    }
    // Once the table holds kMaxTextes entries, a new text is still read right, and a text already
    // stored ("17") is still returned.
    TextesPartages plein;
    for (std::size_t i = 0; i < TextesPartages::kMaxTextes; ++i)
        plein.texte(std::to_string(i));
    EXPECT_EQ(doc.stringOf(QStringLiteral("text"), plein), QStringLiteral("Crédit Mutuel"));
    EXPECT_EQ(plein.texte("17"), QStringLiteral("17"));
}

// A repeated "resources" replaces the whole earlier array, and inside an element a repeated member
// keeps its last value.
TEST(JsonDocumentTest, ARepeatedMemberKeepsItsLastValue)
{
    const JsonDocument doc
        = parsed(R"({"resources": [{"clean_description_longue": "a", "clean_description_longue": "b", "id": 1,
        "id": 2}], "resources": [{"id": 3}]})");
    EXPECT_EQ(doc.sizeOfArray(QStringLiteral("resources")), 1);
    EXPECT_EQ(doc.stringOf(QStringLiteral("resources[0].id")), QStringLiteral("3"));
    const JsonDocument page
        = parsed(R"({"r": [{"clean_description_longue": "a", "clean_description_longue": "b",
        "id": 1, "id": 2}]})");
    // element returns one array entry as a document of its own, read with paths relative to it.
    EXPECT_EQ(page.element(QStringLiteral("r"), 0).stringOf("clean_description_longue"), QStringLiteral("b"));
    EXPECT_EQ(page.element(QStringLiteral("r"), 0).stringOf("id"), QStringLiteral("2"));
}
