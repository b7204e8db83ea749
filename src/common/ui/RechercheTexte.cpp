/*
 * Splits the user's typed search into normalised words. A list of texts matches only when each
 * word occurs somewhere in the texts, once both sides are normalised the same way.
 */
#include "common/ui/RechercheTexte.h"

RechercheTexte::RechercheTexte(const QString &ASaisie)
{
    for (const QString &mot : ASaisie.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString n = normaliser(mot);
        if (!n.isEmpty())
            m_mots << n;
    }
}

bool RechercheTexte::trouveDans(const QStringList &ATextes) const
{
    if (m_mots.isEmpty())
        return true;
    QString tout;
    for (const QString &t : ATextes)
        tout += normaliser(t) + QLatin1Char('|');
    for (const QString &mot : m_mots) {
        if (!tout.contains(mot))
            return false;
    }
    return true;
}

QString RechercheTexte::normaliser(const QString &ATexte)
{
    // KD decomposition splits é into e plus a combining accent, and the loop below then drops the
    // accent.
    const QString decompose = ATexte.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decompose.size());
    for (const QChar c : decompose) {
        // An IBAN is typed with or without its groups of four.
        if (c.category() == QChar::Mark_NonSpacing || c.isSpace())
            continue;
        out += c;
    }
    return out.toCaseFolded();
}
