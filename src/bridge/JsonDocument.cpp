/*
 * Holds a parsed JSON document in three flat arrays: nodes, links from each container to its
 * children, and one byte buffer of all strings that nodes and keys address by offset and size.
 * load feeds nlohmann's SAX parser into Constructeur, which sorts each object's members by name so
 * that membre can binary-search them. Paths such as "a.b[2].c" or "resources[i].id" are parsed
 * once, cached, and walked from the root node 0 by find, and reads of a missing node give an empty
 * text or false. updateString converts the nodes to a nlohmann value, changes it and rebuilds the
 * arrays, while Ecrivain writes the nodes back as JSON text within a byte budget.
 */
#include "bridge/JsonDocument.h"

#include "bridge/TextesPartages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::json;

// Number texts kept as binary values holding the lexeme while a document is changed
// as a nlohmann value: JSON text can never produce a binary value.
constexpr std::uint64_t kNumberLexeme = 1;

// Writing the document back recurses once per level; no answer of the service nests
// anywhere near this deep.
constexpr std::size_t kProfondeurMax = 256;

// "resources[i].id" -> {resources, i}, {id}. False for an unreadable index.
bool parsePath(const QString &path, std::vector<JsonDocument::PathStep> &steps)
{
    // Converted to UTF-8, so member names compare byte for byte with the UTF-8 keys kept in
    // m_textes.
    const std::string text = path.toStdString();
    std::string_view rest(text);
    while (!rest.empty()) {
        // Splits at each dot. A trailing dot just ends the loop, and "a..b" yields a step with an
        // empty member that find skips, so it reads as "a.b".
        const std::size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        JsonDocument::PathStep step;
        // Only one bracket per part is read: "a[1][2]" fails, because the text inside would be
        // "1][2".
        const std::size_t bracket = part.find('[');
        step.member = std::string(part.substr(0, bracket));
        if (bracket != std::string_view::npos) {
            if (part.back() != ']')
                return false;
            // The index text between "[" and the final "]"; for example "resources[12]" gives
            // "12".
            const std::string_view inside = part.substr(bracket + 1, part.size() - bracket - 2);
            if (inside == "i") {
                step.index = JsonDocument::PathStep::kCurrent;
            } else {
                // At most 9 digits keeps the value below 10^9, so the long never overflows.
                if (inside.empty() || inside.size() > 9)
                    return false;
                long value = 0;
                for (char c : inside) {
                    if (c < '0' || c > '9')
                        return false;
                    value = value * 10 + (c - '0');
                }
                step.index = value;
            }
        }
        steps.push_back(std::move(step));
    }
    // An empty path yields no steps and counts as unreadable.
    return !steps.empty();
}

// Drops an incomplete UTF-8 sequence left at the end by a cut.
void trimToUtf8Boundary(std::string &text)
{
    std::size_t end = text.size();
    std::size_t lead = end;
    // Walks back over continuation bytes (10xxxxxx) to the last lead byte, then drops that
    // sequence when fewer bytes follow its lead than the lead announces. Example: a text ending in
    // E2 82, the first two bytes of a three-byte sequence, loses both.
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    // A text of continuation bytes only, or an empty one, has no lead byte to measure a cut from
    // and is left as it is.
    if (lead == 0)
        return;
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < length)
        text.resize(lead - 1);
}

// An integer's decimal text, written into ATampon: 24 bytes hold any 64-bit value.
std::string_view texteEntier(bool ANonSigne, std::uint64_t ABits, char (&ATampon)[24])
{
    // A signed node keeps its int64 bits in a uint64, so they are cast back before printing: -5
    // prints as "-5", not as 18446744073709551611.
    const auto resultat = ANonSigne
        ? std::to_chars(ATampon, ATampon + sizeof ATampon, ABits)
        : std::to_chars(ATampon, ATampon + sizeof ATampon, static_cast<std::int64_t>(ABits));
    return { ATampon, static_cast<std::size_t>(resultat.ptr - ATampon) };
}

std::string_view vue(const std::string &AText)
{
    return { AText.data(), AText.size() };
}

} // namespace

// Builds the nodes from the parser's events, keeping each float's own text. A
// container's links are gathered apart while it is open, then appended in one run;
// an object's members are sorted by name and a repeated name keeps its last value.
class JsonDocument::Constructeur final : public nlohmann::json_sax<Json>
{
public:
    explicit Constructeur(JsonDocument &ADocument) : m_doc(ADocument) { }

    // A null, like the binary case, places a default-constructed node.
    bool null() override { return valeur({}); }
    bool boolean(bool value) override
    {
        Noeud n;
        n.type = value ? Noeud::Type::Vrai : Noeud::Type::Faux;
        return valeur(n);
    }
    bool number_integer(number_integer_t value) override
    {
        Noeud n;
        n.type = Noeud::Type::Entier;
        // Stored as raw bits so that one field serves signed and unsigned values; the node type
        // says how to read them.
        n.bits = static_cast<std::uint64_t>(value);
        return valeur(n);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        Noeud n;
        n.type = Noeud::Type::NonSigne;
        n.bits = value;
        return valeur(n);
    }
    bool number_float(number_float_t, const string_t &text) override
    {
        // The parser's own text of the number is kept instead of its double, so "1.10" is read and
        // written back as "1.10".
        return valeur(texte(Noeud::Type::Nombre, text));
    }
    bool string(string_t &value) override { return valeur(texte(Noeud::Type::Texte, value)); }
    bool binary(binary_t &) override { return valeur({}); } // JSON text never has one
    bool start_object(std::size_t) override { return ouvrir(Noeud::Type::Objet); }
    bool key(string_t &name) override
    {
        // The key text is stored at once and held in m_cle until the member's value is placed,
        // which copies it into that value's link.
        m_cle = ajouterTexte(name);
        return true;
    }
    bool end_object() override
    {
        Ouvert &o = m_ouverts[m_profondeur - 1];
        // stable_sort keeps the members of one name in reading order, which lets the loop below
        // keep the last of them; the sorted order is what membre's binary search relies on.
        std::stable_sort(o.liens.begin(), o.liens.end(),
                         [this](const Lien &a, const Lien &b) { return m_doc.cle(a) < m_doc.cle(b); });
        // Of a run of equal names the last one read stays, as a map assigned in order.
        std::vector<Lien> &liens = o.liens;
        // Example: members b, a, b read in that order sort to a, b (first), b (second); the loop
        // skips the first b and keeps a and the second b.
        std::size_t garde = 0;
        for (std::size_t i = 0; i < liens.size(); ++i) {
            if (i + 1 < liens.size() && m_doc.cle(liens[i]) == m_doc.cle(liens[i + 1]))
                continue;
            liens[garde++] = liens[i];
        }
        liens.resize(garde);
        return fermer();
    }
    bool start_array(std::size_t) override { return ouvrir(Noeud::Type::Tableau); }
    bool end_array() override { return fermer(); }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override
    {
        const QString quoi = QString::fromUtf8(e.what());
        // "number overflow parsing '1e400'": a number no double holds.
        constexpr int kNombreTropGrand = 406;
        // The quoted part of the parser's message is the offending number; it is cut to 40
        // characters for the error and also kept apart in m_horsLimites.
        const qsizetype debut = quoi.indexOf(QLatin1Char('\'')) + 1;
        const qsizetype fin = quoi.lastIndexOf(QLatin1Char('\''));
        if (e.id == kNombreTropGrand && debut > 0 && fin > debut) {
            constexpr qsizetype kMontre = 40; // enough to recognise the number, never a page of it
            m_horsLimites = quoi.mid(debut, fin - debut);
            if (m_horsLimites.size() > kMontre)
                m_horsLimites = m_horsLimites.left(kMontre) + QStringLiteral("…");
            m_error = QStringLiteral("JSON invalide (position %1) : nombre hors limites (%2)")
                          .arg(position)
                          .arg(m_horsLimites);
            // Returning false stops sax_parse, which then returns false to load.
            return false;
        }
        m_error = QStringLiteral("JSON invalide (position %1) : %2").arg(position).arg(quoi);
        return false;
    }
    const QString &error() const { return m_error; }
    const QString &horsLimites() const { return m_horsLimites; }

private:
    struct Ouvert
    {
        // Index of the open container's own node in m_noeuds.
        std::uint32_t noeud = 0;
        std::vector<Lien> liens;
    };

    // Key texts are appended to the shared buffer and addressed by offset and size, so growing the
    // buffer never invalidates them.
    Lien ajouterTexte(const std::string &ATexte)
    {
        Lien l;
        l.cleDebut = static_cast<std::uint32_t>(m_doc.m_textes.size());
        l.cleTaille = static_cast<std::uint32_t>(ATexte.size());
        m_doc.m_textes.append(ATexte);
        return l;
    }
    Noeud texte(Noeud::Type AType, const std::string &ATexte)
    {
        const Lien l = ajouterTexte(ATexte);
        Noeud n;
        n.type = AType;
        n.debut = l.cleDebut;
        n.taille = l.cleTaille;
        return n;
    }
    std::uint32_t placer(const Noeud &ANoeud)
    {
        // Every value, container or not, is appended in reading order, so a container's node
        // precedes its children's and node 0 is the outermost value. Inside an object the link
        // carries the last key read; inside an array it carries no key.
        const auto index = static_cast<std::uint32_t>(m_doc.m_noeuds.size());
        m_doc.m_noeuds.push_back(ANoeud);
        if (m_profondeur > 0) {
            Lien l = m_doc.m_noeuds[m_ouverts[m_profondeur - 1].noeud].type == Noeud::Type::Objet ? m_cle
                                                                                                  : Lien{};
            l.noeud = index;
            m_ouverts[m_profondeur - 1].liens.push_back(l);
        }
        return index;
    }
    bool valeur(const Noeud &ANoeud)
    {
        placer(ANoeud);
        return true;
    }
    bool ouvrir(Noeud::Type AType)
    {
        // Depth is checked only when a container opens, so at most kProfondeurMax containers nest.
        if (m_profondeur >= kProfondeurMax) {
            m_error = QStringLiteral("JSON trop imbriqué (plus de %1 niveaux)").arg(kProfondeurMax);
            return false;
        }
        Noeud n;
        n.type = AType;
        const std::uint32_t index = placer(n);
        // The open containers' link lists are kept from one document to the next level
        // by level, so a page reuses their room.
        if (m_ouverts.size() == m_profondeur)
            m_ouverts.emplace_back();
        m_ouverts[m_profondeur].noeud = index;
        m_ouverts[m_profondeur].liens.clear();
        ++m_profondeur;
        return true;
    }
    bool fermer()
    {
        // The children's links become one contiguous run at the end of m_liens, found from the
        // node's debut and taille. An inner container closes first, so its run lies before its
        // parent's.
        Ouvert &o = m_ouverts[m_profondeur - 1];
        Noeud &n = m_doc.m_noeuds[o.noeud];
        n.debut = static_cast<std::uint32_t>(m_doc.m_liens.size());
        n.taille = static_cast<std::uint32_t>(o.liens.size());
        m_doc.m_liens.insert(m_doc.m_liens.end(), o.liens.begin(), o.liens.end());
        --m_profondeur;
        return true;
    }

    JsonDocument &m_doc;
    std::vector<Ouvert> m_ouverts;
    // Number of containers open now; m_ouverts may hold more entries, left from deeper levels
    // reached earlier.
    std::size_t m_profondeur = 0;
    Lien m_cle;
    QString m_error;
    QString m_horsLimites;
};

// Writes JSON text, indented by two spaces or compact, and stops once the budget of
// bytes is spent so a log line never costs the whole document.
class JsonDocument::Ecrivain final
{
public:
    Ecrivain(const JsonDocument &ADocument, bool indented, std::size_t budget)
        : m_doc(ADocument), m_indented(indented), m_budget(budget)
    { }

    void write(std::uint32_t AIndex, int depth)
    {
        // Stops once the budget is spent, so a cut text ends part-way through and is not complete
        // JSON.
        if (full())
            return;
        const Noeud &n = m_doc.m_noeuds[AIndex];
        switch (n.type) {
        case Noeud::Type::Objet:
            writeContainer(n, depth, '{', '}', true);
            break;
        case Noeud::Type::Tableau:
            writeContainer(n, depth, '[', ']', false);
            break;
        case Noeud::Type::Texte:
            writeString(m_doc.texte(n));
            break;
        case Noeud::Type::Nombre:
            // A float is written with the text it was read with.
            m_out += m_doc.texte(n);
            break;
        case Noeud::Type::Entier:
        case Noeud::Type::NonSigne: {
            char digits[24];
            m_out += texteEntier(n.type == Noeud::Type::NonSigne, n.bits, digits);
            break;
        }
        case Noeud::Type::Vrai:
            m_out += "true";
            break;
        case Noeud::Type::Faux:
            m_out += "false";
            break;
        case Noeud::Type::Nul:
            m_out += "null";
            break;
        }
    }
    std::string &text() { return m_out; }
    // The budget is checked between items and between a string's bytes, so the output can pass it
    // by one whole item such as a number or an escape.
    bool full() const { return m_out.size() >= m_budget; }

private:
    void newLine(int depth)
    {
        if (!m_indented)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeContainer(const Noeud &n, int depth, char open, char close, bool members)
    {
        // An empty container is written as {} or [] with no line break, even when indented.
        if (n.taille == 0) {
            m_out += open;
            m_out += close;
            return;
        }
        m_out += open;
        for (std::uint32_t i = 0; i < n.taille && !full(); ++i) {
            if (i > 0)
                m_out += ',';
            newLine(depth + 1);
            const Lien &l = m_doc.m_liens[n.debut + i];
            if (members) {
                writeString(m_doc.cle(l));
                m_out += m_indented ? ": " : ":";
            }
            write(l.noeud, depth + 1);
        }
        // The closing bracket is written even after the budget runs out during the children.
        newLine(depth);
        m_out += close;
    }

    void writeString(std::string_view s)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += '"';
        for (char ch : s) {
            // When the budget runs out inside a string, its closing quote is not written.
            if (full())
                return;
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    m_out += "\\u00";
                    m_out += kHex[c >> 4];
                    m_out += kHex[c & 0xF];
                } else {
                    m_out += ch;
                }
            }
        }
        m_out += '"';
    }

    const JsonDocument &m_doc;
    bool m_indented;
    std::size_t m_budget;
    std::string m_out;
};

JsonDocument::JsonDocument()
{
    // A new document is an empty object, so updateString can build on it at once.
    vider();
}

void JsonDocument::vider()
{
    m_noeuds.clear();
    m_liens.clear();
    m_textes.clear();
    Noeud racine;
    racine.type = Noeud::Type::Objet;
    // Node 0 is always the root; after vider it is an empty object with no links.
    m_noeuds.push_back(racine);
}

bool JsonDocument::load(const QByteArray &text)
{
    // m_paths is kept: a parsed path depends only on its text, not on the document.
    m_error.clear();
    m_horsLimites.clear();
    m_noeuds.clear();
    m_liens.clear();
    m_textes.clear();
    Constructeur builder(*this);
    const bool ok = Json::sax_parse(text.constData(), text.constData() + text.size(), &builder);
    // Either failure leaves the document as an empty object, with the parser's message or, when it
    // gave none, a generic one.
    if (!ok || m_noeuds.empty()) {
        vider();
        m_error = builder.error().isEmpty() ? QStringLiteral("JSON invalide") : builder.error();
        m_horsLimites = builder.horsLimites();
        return false;
    }
    return true;
}

const std::vector<JsonDocument::PathStep> &JsonDocument::stepsOf(const QString &path) const
{
    // Callers read the same few paths for every element of a page: parse each once.
    auto it = m_paths.constFind(path);
    if (it == m_paths.constEnd()) {
        std::vector<PathStep> steps;
        // An unreadable path is cached as empty steps too, so later finds return kAucun without
        // parsing it again.
        if (!parsePath(path, steps))
            steps.clear();
        it = m_paths.insert(path, std::move(steps));
    }
    return *it;
}

long JsonDocument::indexOf(const PathStep &step) const
{
    // "[i]" is resolved against m_i at each call, so one cached path serves every element of an
    // array.
    return step.index == PathStep::kCurrent ? m_i : step.index;
}

std::string_view JsonDocument::texte(const Noeud &ANoeud) const
{
    return std::string_view(m_textes).substr(ANoeud.debut, ANoeud.taille);
}

std::string_view JsonDocument::cle(const Lien &ALien) const
{
    return std::string_view(m_textes).substr(ALien.cleDebut, ALien.cleTaille);
}

std::uint32_t JsonDocument::membre(std::uint32_t AObjet, std::string_view ANom) const
{
    // Binary search over the object's links: Constructeur sorted them by key bytes, and links
    // rebuilt by ajouterJson follow nlohmann's object order, which is sorted by key. A missing
    // name or a node that is not an object gives kAucun.
    if (AObjet == kAucun || m_noeuds[AObjet].type != Noeud::Type::Objet)
        return kAucun;
    const Noeud &o = m_noeuds[AObjet];
    const auto debut = m_liens.begin() + o.debut;
    const auto fin = debut + o.taille;
    const auto it = std::lower_bound(debut, fin, ANom,
                                     [this](const Lien &l, std::string_view nom) { return cle(l) < nom; });
    return it != fin && cle(*it) == ANom ? it->noeud : kAucun;
}

std::uint32_t JsonDocument::find(const QString &path) const
{
    const std::vector<PathStep> &steps = stepsOf(path);
    if (steps.empty())
        return kAucun;
    // Starts at the root; each step takes its member, then its index when it has one. Example:
    // "resources[i].uuid" with m_i at 2 takes resources, its third element, then that element's
    // uuid.
    std::uint32_t node = 0;
    for (const PathStep &step : steps) {
        if (!step.member.empty()) {
            node = membre(node, step.member);
            if (node == kAucun)
                return kAucun;
        }
        if (step.index != PathStep::kNone) {
            const long index = indexOf(step);
            const Noeud &n = m_noeuds[node];
            // An index applied to a non-array, or out of its range, gives kAucun, as does a
            // negative m_i.
            if (n.type != Noeud::Type::Tableau || index < 0 || static_cast<std::size_t>(index) >= n.taille)
                return kAucun;
            node = m_liens[n.debut + static_cast<std::size_t>(index)].noeud;
        }
    }
    return node;
}

QString JsonDocument::texteDe(std::uint32_t ANoeud) const
{
    if (ANoeud == kAucun)
        return {};
    const Noeud &n = m_noeuds[ANoeud];
    switch (n.type) {
    case Noeud::Type::Texte:
    case Noeud::Type::Nombre: {
        const std::string_view t = texte(n);
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    case Noeud::Type::Entier:
        return QString::number(static_cast<std::int64_t>(n.bits));
    case Noeud::Type::NonSigne:
        return QString::number(n.bits);
    case Noeud::Type::Vrai:
        return QStringLiteral("true");
    case Noeud::Type::Faux:
        return QStringLiteral("false");
    // Null, objects and arrays give an empty text, the same as an empty string.
    default:
        return {};
    }
}

// The text texteDe gives, taken from ATextes when it is a non-empty string or number.
QString JsonDocument::textePartageDe(std::uint32_t ANoeud, TextesPartages &ATextes) const
{
    if (ANoeud == kAucun)
        return {};
    const Noeud &n = m_noeuds[ANoeud];
    switch (n.type) {
    case Noeud::Type::Texte:
    case Noeud::Type::Nombre:
        // An empty string falls through to texteDe, which gives an empty QString without using
        // ATextes.
        if (n.taille > 0)
            return ATextes.texte(texte(n));
        break;
    case Noeud::Type::Entier:
    case Noeud::Type::NonSigne: {
        char digits[24];
        return ATextes.texte(texteEntier(n.type == Noeud::Type::NonSigne, n.bits, digits));
    }
    default:
        break;
    }
    return texteDe(ANoeud);
}

bool JsonDocument::nombreDe(std::uint32_t ANoeud) const
{
    if (ANoeud == kAucun)
        return false;
    const Noeud::Type t = m_noeuds[ANoeud].type;
    return t == Noeud::Type::Entier || t == Noeud::Type::NonSigne || t == Noeud::Type::Nombre;
}

bool JsonDocument::booleenDe(std::uint32_t ANoeud) const
{
    if (ANoeud == kAucun)
        return false;
    const Noeud &n = m_noeuds[ANoeud];
    if (n.type == Noeud::Type::Vrai)
        return true;
    // True for JSON true or for a string equal to "true" in any case; anything else, the number 1
    // included, is false.
    if (n.type == Noeud::Type::Texte)
        return texteDe(ANoeud).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

QString JsonDocument::stringOf(const QString &path) const
{
    return texteDe(find(path));
}

QString JsonDocument::stringOf(const QString &path, TextesPartages &ATextes) const
{
    return textePartageDe(find(path), ATextes);
}

bool JsonDocument::isNumber(const QString &path) const
{
    return nombreDe(find(path));
}

bool JsonDocument::boolOf(const QString &path) const
{
    return booleenDe(find(path));
}

JsonDocument::Element JsonDocument::element(const QString &arrayPath, int index) const
{
    const std::uint32_t tableau = find(arrayPath);
    // An Element holding kAucun reads as empty or false for every member, because membre refuses
    // kAucun.
    if (tableau == kAucun)
        return Element(this, kAucun);
    const Noeud &n = m_noeuds[tableau];
    if (n.type != Noeud::Type::Tableau || index < 0 || static_cast<std::size_t>(index) >= n.taille)
        return Element(this, kAucun);
    return Element(this, m_liens[n.debut + static_cast<std::size_t>(index)].noeud);
}

QString JsonDocument::Element::stringOf(std::string_view member) const
{
    return m_document->texteDe(m_document->membre(m_noeud, member));
}

QString JsonDocument::Element::stringOf(std::string_view member, TextesPartages &ATextes) const
{
    return m_document->textePartageDe(m_document->membre(m_noeud, member), ATextes);
}

bool JsonDocument::Element::boolOf(std::string_view member) const
{
    return m_document->booleenDe(m_document->membre(m_noeud, member));
}

bool JsonDocument::Element::isNumber(std::string_view member) const
{
    return m_document->nombreDe(m_document->membre(m_noeud, member));
}

int JsonDocument::sizeOfArray(const QString &path) const
{
    const std::uint32_t node = find(path);
    // -1 tells a missing or non-array value apart from an empty array, which gives 0.
    if (node == kAucun || m_noeuds[node].type != Noeud::Type::Tableau)
        return -1;
    return static_cast<int>(m_noeuds[node].taille);
}

Json JsonDocument::versJson(std::uint32_t ANoeud) const
{
    // Recursive, one level per nesting; a float's text goes in as the binary value tagged
    // kNumberLexeme, and repeated keys were already reduced when the document was loaded.
    const Noeud &n = m_noeuds[ANoeud];
    switch (n.type) {
    case Noeud::Type::Objet: {
        Json objet = Json::object();
        for (std::uint32_t i = 0; i < n.taille; ++i) {
            const Lien &l = m_liens[n.debut + i];
            objet[std::string(cle(l))] = versJson(l.noeud);
        }
        return objet;
    }
    case Noeud::Type::Tableau: {
        Json tableau = Json::array();
        for (std::uint32_t i = 0; i < n.taille; ++i)
            tableau.push_back(versJson(m_liens[n.debut + i].noeud));
        return tableau;
    }
    case Noeud::Type::Texte:
        return std::string(texte(n));
    case Noeud::Type::Nombre: {
        const std::string_view t = texte(n);
        return Json::binary(Json::binary_t::container_type(t.begin(), t.end()), kNumberLexeme);
    }
    case Noeud::Type::Entier:
        return static_cast<std::int64_t>(n.bits);
    case Noeud::Type::NonSigne:
        return n.bits;
    case Noeud::Type::Vrai:
        return true;
    case Noeud::Type::Faux:
        return false;
    case Noeud::Type::Nul:
        break;
    }
    return nullptr;
}

std::uint32_t JsonDocument::ajouterJson(const Json &AValeur)
{
    // The node's slot is reserved before its children are added, so a container still precedes
    // them. Only the index is held across the recursion, because the recursion grows m_noeuds, and
    // the node is written back by index at the end.
    const auto index = static_cast<std::uint32_t>(m_noeuds.size());
    m_noeuds.emplace_back();
    Noeud n;
    auto texteDans = [this, &n](Noeud::Type type, std::string_view t) {
        n.type = type;
        n.debut = static_cast<std::uint32_t>(m_textes.size());
        n.taille = static_cast<std::uint32_t>(t.size());
        m_textes.append(t);
    };
    switch (AValeur.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
        const bool objet = AValeur.is_object();
        // Children are added depth-first and their links gathered here, then appended to m_liens
        // as one run, as fermer does.
        std::vector<Lien> liens;
        for (auto it = AValeur.begin(); it != AValeur.end(); ++it) {
            Lien l;
            if (objet) {
                l.cleDebut = static_cast<std::uint32_t>(m_textes.size());
                l.cleTaille = static_cast<std::uint32_t>(it.key().size());
                m_textes.append(it.key());
            }
            l.noeud = ajouterJson(it.value());
            liens.push_back(l);
        }
        n.type = objet ? Noeud::Type::Objet : Noeud::Type::Tableau;
        n.debut = static_cast<std::uint32_t>(m_liens.size());
        n.taille = static_cast<std::uint32_t>(liens.size());
        m_liens.insert(m_liens.end(), liens.begin(), liens.end());
        break;
    }
    case Json::value_t::string:
        texteDans(Noeud::Type::Texte, vue(AValeur.get_ref<const std::string &>()));
        break;
    case Json::value_t::binary: {
        const auto &octets = AValeur.get_binary();
        // The binary values reaching this point are the ones versJson made, so their bytes are a
        // number's text.
        texteDans(Noeud::Type::Nombre,
                  std::string_view(reinterpret_cast<const char *>(octets.data()), octets.size()));
        break;
    }
    case Json::value_t::number_integer:
        n.type = Noeud::Type::Entier;
        n.bits = static_cast<std::uint64_t>(AValeur.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        n.type = Noeud::Type::NonSigne;
        n.bits = AValeur.get<std::uint64_t>();
        break;
    case Json::value_t::boolean:
        n.type = AValeur.get<bool>() ? Noeud::Type::Vrai : Noeud::Type::Faux;
        break;
    // A null, or any other kind, leaves the node in its default state.
    default:
        break;
    }
    m_noeuds[index] = n;
    return index;
}

void JsonDocument::depuisJson(const Json &AValeur)
{
    m_noeuds.clear();
    m_liens.clear();
    m_textes.clear();
    ajouterJson(AValeur);
}

void JsonDocument::updateString(const QString &path, const QString &value)
{
    // Each call converts the whole document to nlohmann, walks or creates the path, sets the
    // string and rebuilds every array, so it costs the document's size. Missing members are
    // created, a non-object on the way becomes an object, a non-array becomes an array, and an
    // array is padded with empty objects up to the index. Example: on {} the path "a[1].b" gives
    // {"a":[{},{"b":value}]}.
    const std::vector<PathStep> &steps = stepsOf(path);
    if (steps.empty())
        return;
    Json racine = versJson(0);
    Json *node = &racine;
    for (const PathStep &step : steps) {
        if (!step.member.empty()) {
            if (!node->is_object())
                *node = Json::object();
            node = &(*node)[step.member];
        }
        if (step.index != PathStep::kNone) {
            const long index = indexOf(step);
            // A negative index can only come from "[i]" with a negative m_i; the document is then
            // left unchanged.
            if (index < 0)
                return;
            if (!node->is_array())
                *node = Json::array();
            while (node->size() <= static_cast<std::size_t>(index))
                node->push_back(Json::object());
            node = &(*node)[static_cast<std::size_t>(index)];
        }
    }
    *node = value.toStdString();
    depuisJson(racine);
}

QByteArray JsonDocument::emitCompact() const
{
    // No budget: the whole document is written, with no spaces or line breaks.
    Ecrivain writer(*this, false, std::string::npos);
    writer.write(0, 0);
    return QByteArray::fromStdString(writer.text());
}

QString JsonDocument::emitIndented(qsizetype maxChars) const
{
    // A character takes at most 4 bytes: this budget always covers maxChars.
    const std::size_t budget = maxChars < 0 ? std::string::npos : static_cast<std::size_t>(maxChars) * 4 + 4;
    Ecrivain writer(*this, true, budget);
    writer.write(0, 0);
    std::string &text = writer.text();
    // When the budget cut the text, a partial UTF-8 sequence left at its end is dropped before
    // conversion.
    if (writer.full())
        trimToUtf8Boundary(text);
    QString result = QString::fromStdString(text);
    // The byte budget can hold more characters than asked, since ASCII takes one byte each, so the
    // result is cut to maxChars UTF-16 units; a negative maxChars sets no limit.
    if (maxChars >= 0 && result.size() > maxChars)
        result.truncate(maxChars);
    return result;
}
