#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextesPartages;

// A parsed JSON answer read through member paths: "access_token",
// "pagination.next_uri", "resources" or "resources[i].id" where i is the index last
// set with putI (a literal index such as "resources[0].id" works too).
// Numbers keep the exact text they had in the answer, so a 14-digit id or an amount
// reads back as sent, never through a double.
class JsonDocument final
{
public:
    JsonDocument();

    // Parses the text; false (and an empty document) when it is not JSON.
    bool load(const QByteArray &text);
    const QString &lastError() const { return m_error; }
    // When the last load failed on a number no double holds ("1e400"): its text.
    const QString &nombreHorsLimites() const { return m_horsLimites; }

    void putI(int index) { m_i = index; }

    // A string as is, a number as its JSON text, "true"/"false" for a Boolean;
    // empty when missing, null, an object or an array.
    QString stringOf(const QString &path) const;
    // The same text, shared through ATextes with the rows that already hold it.
    QString stringOf(const QString &path, TextesPartages &ATextes) const;
    // True only for a Boolean true (or the text "true"); false when missing.
    bool boolOf(const QString &path) const;
    // Element count of an array; -1 when the path is missing or not an array.
    int sizeOfArray(const QString &path) const;
    // True for a JSON number (not for a text holding one).
    bool isNumber(const QString &path) const;

    // One element of an array, whose members are read by name: the same answers as the
    // paths "array[n].member", without a path text per read (a page's rows are read
    // member by member). Valid while the document is neither changed nor reloaded.
    class Element final
    {
    public:
        QString stringOf(std::string_view member) const;
        QString stringOf(std::string_view member, TextesPartages &ATextes) const;
        bool boolOf(std::string_view member) const;
        bool isNumber(std::string_view member) const;

    private:
        friend class JsonDocument;
        Element(const JsonDocument *ADocument, std::uint32_t ANoeud) : m_document(ADocument), m_noeud(ANoeud)
        { }
        const JsonDocument *m_document;
        std::uint32_t m_noeud;
    };
    // The element at index of the array at arrayPath; an element with no member when
    // there is none.
    Element element(const QString &arrayPath, int index) const;

    // Creates (with the objects on the way) or replaces a string member.
    void updateString(const QString &path, const QString &value);

    QByteArray emitCompact() const;
    // Indented text for the log. With maxChars >= 0 at most that many characters are
    // built and returned, however large the document is.
    QString emitIndented(qsizetype maxChars = -1) const;

    struct PathStep
    {
        static constexpr long kNone = -1;
        static constexpr long kCurrent = -2; // "[i]"
        std::string member; // empty for an index applied to the current value
        long index = kNone;
    };

private:
    // A value of the document. Texts and number texts are in m_textes; an array's
    // elements and an object's members (sorted by name, each name once) are a run of
    // m_liens. One document is a few vectors, not one allocation per value.
    struct Noeud
    {
        enum class Type : std::uint8_t { Nul, Faux, Vrai, Entier, NonSigne, Nombre, Texte, Tableau, Objet };
        Type type = Type::Nul;
        std::uint32_t debut = 0; // first byte of the text, or first link
        std::uint32_t taille = 0; // bytes of the text, or links
        std::uint64_t bits = 0; // Entier: the value's two's complement; NonSigne: the value
    };
    struct Lien
    {
        std::uint32_t cleDebut = 0;
        std::uint32_t cleTaille = 0;
        std::uint32_t noeud = 0;
    };
    static constexpr std::uint32_t kAucun = UINT32_MAX;

    class Constructeur; // builds the nodes from the parser's events
    class Ecrivain; // writes them back as JSON text

    const std::vector<PathStep> &stepsOf(const QString &path) const;
    long indexOf(const PathStep &step) const;
    std::uint32_t find(const QString &path) const;
    std::uint32_t membre(std::uint32_t AObjet, std::string_view ANom) const;
    std::string_view texte(const Noeud &ANoeud) const;
    std::string_view cle(const Lien &ALien) const;
    QString texteDe(std::uint32_t ANoeud) const;
    QString textePartageDe(std::uint32_t ANoeud, TextesPartages &ATextes) const;
    bool nombreDe(std::uint32_t ANoeud) const;
    bool booleenDe(std::uint32_t ANoeud) const;
    void vider();
    // The document as a nlohmann value and back, to change it (request bodies only).
    nlohmann::json versJson(std::uint32_t ANoeud) const;
    void depuisJson(const nlohmann::json &AValeur);
    std::uint32_t ajouterJson(const nlohmann::json &AValeur);

    std::vector<Noeud> m_noeuds; // the root first
    std::vector<Lien> m_liens;
    std::string m_textes;
    int m_i = 0;
    QString m_error;
    QString m_horsLimites;
    mutable QHash<QString, std::vector<PathStep>> m_paths;
};
